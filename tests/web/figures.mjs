// The browser version's figures, measured in headless Chromium (bench/web
// runs this), each beside the same figure of a bare page (bench/bare_page:
// a 640x400 canvas, the game's Emscripten flags and its wait, 16 rows
// changed 15 times a second) measured in the same run, and held to a ratio
// to it: the time from navigation to the first picture, the CPU time of the
// page's renderer process in the title menu, the time from a key's event to
// the canvas showing its effect. Also the size of what a player downloads,
// plain and gzipped. Not a test: it prints figures.
//
// usage: node figures.mjs SITE_DIR BARE_PAGE_DIR
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { findChromium, serve } from './web_common.mjs';

const [siteDir, bareDir] = process.argv.slice(2);
if (!siteDir || !bareDir) {
  console.error('usage: node figures.mjs SITE_DIR BARE_PAGE_DIR');
  process.exit(2);
}
const goals = [];
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
// The mean of the middle half: finer than a median where the browser's
// clock gives times in steps of 0.1 ms, and as deaf to a stray slow one.
const middleMean = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const middle = s.slice(Math.floor(s.length / 4), Math.ceil(s.length * 3 / 4));
  return middle.reduce((a, b) => a + b, 0) / middle.length;
};
const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
function figure(name, text) {
  console.log(`  ${name.padEnd(34)} ${text}`);
}
// A figure of the game's page beside the bare page's, and its goal: the
// ratio of the two within `limit`.
function compared(name, game, bare, unit, limit, details) {
  const ratio = game / bare;
  console.log(`  ${name.padEnd(34)} ${game.toFixed(2)} ${unit}, bare page ${bare.toFixed(2)} ${unit}: ${ratio.toFixed(2)}x` +
    (details ? ` (${details})` : ''));
  goals.push(`  ${(ratio <= limit ? 'met   ' : 'MISSED')} ${name}: ${ratio.toFixed(2)}x the bare page's, within ${limit.toFixed(2)}x`);
}

// --- sizes ------------------------------------------------------------------------
console.log('browser figures (headless Chromium), each beside a bare page\'s:');
let gzipped = 0;
// Every file of the site: the program, the page, its service worker, its
// manifest and icon, the world table's script.
for (const name of fs.readdirSync(siteDir).sort()) {
  const data = fs.readFileSync(path.join(siteDir, name));
  const gz = zlib.gzipSync(data, { level: 9 }).length;
  gzipped += gz;
  figure(name, `${kb(data.length)}, ${kb(gz)} gzipped`);
}
figure('all of the page, gzipped', kb(gzipped));
goals.push(`  ${gzipped < 1024 * 1024 ? 'met   ' : 'MISSED'} all of the page, gzipped: ${kb(gzipped)}, under 1 MB`);

// Each page from a server of its own, as a static web server would give it.
const servers = [await serve(siteDir), await serve(bareDir)];
const urls = { game: `http://127.0.0.1:${servers[0].address().port}/`, bare: `http://127.0.0.1:${servers[1].address().port}/` };
// A browser server of its own, so that its processes can be found and
// measured.
const browserServer = await chromium.launchServer({
  executablePath: findChromium(),
  args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
});
const browser = await chromium.connect(browserServer.wsEndpoint());
const ready = () => window.kupra2 && /^wait \d+/.test(window.kupra2.keyLog());

// --- navigation to the first picture --------------------------------------------
// Each load in a fresh context, nothing cached; the two pages in turn, so
// that a busy spell of the machine falls on both.
const firsts = { game: [], bare: [] };
for (let i = 0; i < 7; i++) {
  for (const which of ['game', 'bare']) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(urls[which]);
    firsts[which].push(await page.waitForFunction(() => window.kupra2 && window.kupra2.figures.firstPicture,
      null, { timeout: 20000 }).then((h) => h.jsonValue()));
    await context.close();
  }
}
compared('navigation to the first picture', median(firsts.game), median(firsts.bare), 'ms', 1.5,
  `medians of ${firsts.game.length} loads each; at most ${Math.max(...firsts.game).toFixed(0)} and ` +
  `${Math.max(...firsts.bare).toFixed(0)} ms`);

// --- the renderer's CPU in the title menu -----------------------------------------
const ticksPerSecond = 100;  // USER_HZ of /proc/PID/stat on Linux
function descendants(pid) {
  const children = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(d));
    } catch {}
  }
  const out = [];
  const todo = [pid];
  while (todo.length) for (const c of children.get(todo.pop()) || []) { out.push(c); todo.push(c); }
  return out;
}
function cpuTicks(pid) {
  try {
    const f = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = f.slice(f.lastIndexOf(')') + 2).split(' ');
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return NaN;
  }
}
function kind(pid) {
  try {
    return (fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').match(/--type=([a-z-]+)/) || [])[1] || 'browser';
  } catch {
    return 'gone';
  }
}
// One page at a time, each in a context of its own, the two in turn twice,
// 10 s each: the page's renderer is the busy one of the browser's renderers
// (the others are spare). The window is one in which both show the picture
// sharp at twice its size, 1280x800.
async function openPage(which) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 1000 } });
  const page = await context.newPage();
  await page.goto(urls[which]);
  await page.waitForFunction(ready, null, { timeout: 20000 });
  await page.focus('#screen');
  // A first key starts the sound, as a player's would (the bare page only
  // changes its picture).
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowUp');
  return page;
}
const used = { game: 0, bare: 0 };
const measured = { game: 0, bare: 0 };
for (let round = 0; round < 2; round++) {
  for (const which of ['game', 'bare']) {
    const page = await openPage(which);
    await page.waitForTimeout(3000);
    const processes = descendants(browserServer.process().pid).filter((p) => kind(p) === 'renderer');
    const before = new Map(processes.map((p) => [p, cpuTicks(p)]));
    const started = Date.now();
    await page.waitForTimeout(10000);
    const seconds = (Date.now() - started) / 1000;
    const busiest = Math.max(...processes.map((p) => cpuTicks(p) - before.get(p)).filter((t) => t >= 0));
    used[which] += busiest / ticksPerSecond;
    measured[which] += seconds;
    await page.context().close();
  }
}
compared('renderer CPU in the title menu', used.game / measured.game * 100, used.bare / measured.bare * 100,
  '% of a core', 1.15, `${measured.game.toFixed(0)} s each, in turns of 10 s`);

// --- key to canvas ------------------------------------------------------------------
const pages = { game: await openPage('game'), bare: await openPage('bare') };
// Arrows in the title menu, each moving the highlight (on the bare page,
// changing rows): from the key's event to the picture that shows it put on
// the canvas (with a desynchronized canvas, on the screen). The pages take
// their keys in turn.
const shownBefore = {};
for (const which of ['game', 'bare'])
  shownBefore[which] = await pages[which].evaluate(() => window.kupra2.figures.keyToCanvas.length);
for (let i = 0; i < 32; i++) {
  for (const which of ['game', 'bare']) {
    await pages[which].keyboard.press(i % 2 ? 'ArrowUp' : 'ArrowDown');
    await pages[which].waitForTimeout(150);
  }
}
const delays = {};
for (const which of ['game', 'bare'])
  delays[which] = (await pages[which].evaluate(() => window.kupra2.figures.keyToCanvas)).slice(shownBefore[which]);
compared('key to canvas', middleMean(delays.game), middleMean(delays.bare), 'ms', 1.1,
  `means of the middle half of ${delays.game.length} and ${delays.bare.length} keys; at most ` +
  `${Math.max(...delays.game).toFixed(1)} and ` +
  `${Math.max(...delays.bare).toFixed(1)} ms`);

await browser.close();
await browserServer.close();
for (const s of servers) s.close();
console.log('goals (each a ratio to the bare page measured in this run):');
for (const g of goals) console.log(g);
