// The browser version's figures, measured in headless Chromium (bench/web
// runs this), each beside the same figure of a bare page (bench/bare_page:
// a 640x400 canvas, the game's Emscripten flags and its wait, 16 rows
// changed 15 times a second) measured in the same run, and held to a ratio
// to it: the time from navigation to the first picture, the CPU time of the
// page's renderer process in the title menu; the time from a key's event to
// the canvas showing its effect, its 99th percentile held within a frame.
// The two pages' renderer CPU and keys are measured with both pages open at
// once, over the same seconds. Also the size of what a player downloads,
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
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};
// The mean of the middle half: finer than a median where the browser's
// clock gives times in steps of 0.1 ms, and as deaf to a stray slow one.
const middleMean = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const middle = s.slice(Math.floor(s.length / 4), Math.ceil((s.length * 3) / 4));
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
  console.log(
    `  ${name.padEnd(34)} ${game.toFixed(2)} ${unit}, bare page ${bare.toFixed(2)} ${unit}: ${ratio.toFixed(2)}x` +
      (details ? ` (${details})` : ''),
  );
  goals.push(
    `  ${ratio <= limit ? 'met   ' : 'MISSED'} ${name}: ${ratio.toFixed(2)}x the bare page's, within ${limit.toFixed(2)}x`,
  );
}

// --- sizes ------------------------------------------------------------------------
console.log("browser figures (headless Chromium), each beside a bare page's:");
let gzipped = 0;
// Every file of the site: the program, the page, its service worker, its
// manifest and icon, the world table's script (not the compressed forms the
// build writes beside them, FILE.gz and FILE.br).
for (const name of fs
  .readdirSync(siteDir)
  .filter((n) => !/\.(gz|br)$/.test(n))
  .sort()) {
  const data = fs.readFileSync(path.join(siteDir, name));
  const gz = zlib.gzipSync(data, { level: 9 }).length;
  gzipped += gz;
  figure(name, `${kb(data.length)}, ${kb(gz)} gzipped`);
}
figure('all of the page, gzipped', kb(gzipped));
goals.push(`  ${gzipped < 1024 * 1024 ? 'met   ' : 'MISSED'} all of the page, gzipped: ${kb(gzipped)}, under 1 MB`);

// Each page from a server of its own, as a static web server would give it.
const servers = [await serve(siteDir), await serve(bareDir)];
const urls = {
  game: `http://127.0.0.1:${servers[0].address().port}/`,
  bare: `http://127.0.0.1:${servers[1].address().port}/`,
};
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
    firsts[which].push(
      await page
        .waitForFunction(() => window.kupra2 && window.kupra2.figures.firstPicture, null, { timeout: 20000 })
        .then((h) => h.jsonValue()),
    );
    await context.close();
  }
}
compared(
  'navigation to the first picture',
  median(firsts.game),
  median(firsts.bare),
  'ms',
  1.5,
  `medians of ${firsts.game.length} loads each; at most ${Math.max(...firsts.game).toFixed(0)} and ` +
    `${Math.max(...firsts.bare).toFixed(0)} ms`,
);

// --- the renderer's CPU in the title menu -----------------------------------------
// Each page in a context of its own, and so in a renderer process of its
// own; the two pages open at once and measured over the same seconds, so
// that whatever else the machine does at the time falls on both alike. The
// CPU time of every thread of each renderer from the scheduler's counts
// (nanoseconds, /proc/PID/task/TID/schedstat), the process's own ticks
// (/proc/PID/stat, 10 ms steps) where those are missing.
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
  while (todo.length)
    for (const c of children.get(todo.pop()) || []) {
      out.push(c);
      todo.push(c);
    }
  return out;
}
function kind(pid) {
  try {
    return (fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').match(/--type=([a-z-]+)/) || [])[1] || 'browser';
  } catch {
    return 'gone';
  }
}
// Seconds of CPU the process has used.
function cpuSeconds(pid) {
  try {
    let ns = 0;
    for (const t of fs.readdirSync(`/proc/${pid}/task`))
      ns += Number(fs.readFileSync(`/proc/${pid}/task/${t}/schedstat`, 'utf8').split(' ')[0]);
    if (ns > 0) return ns / 1e9;
  } catch {}
  try {
    const f = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = f.slice(f.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) / 100; // USER_HZ on Linux
  } catch {
    return NaN;
  }
}
// The window is one in which both show the picture sharp at twice its
// size, 1280x800.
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
// The renderer process of an open page: the one that spends most of 0.4 s
// of CPU while the page runs a loop that long, and far more than any other
// (the browser's spare renderers idle, but one may be starting meanwhile:
// then the loop runs again).
async function rendererOf(page) {
  for (let attempt = 0; attempt < 8; attempt++) {
    const renderers = descendants(browserServer.process().pid).filter((p) => kind(p) === 'renderer');
    const before = new Map(renderers.map((p) => [p, cpuSeconds(p)]));
    await page.evaluate(() => {
      const t = performance.now();
      while (performance.now() - t < 400);
    });
    const used = renderers.map((p) => [p, cpuSeconds(p) - before.get(p)]).sort((x, y) => y[1] - x[1]);
    if (used.length && used[0][1] > 0.2 && (used.length < 2 || used[1][1] < used[0][1] / 4)) return used[0][0];
    await page.waitForTimeout(500);
  }
  throw new Error('no one renderer process runs the page');
}
// Each page is left at the title long enough for the browser to have
// compiled the program's busy functions at its top tier (the game's take
// it until about 20 s after the first key, the bare page's tiny one at
// once); those first seconds are measured and shown apart. Then windows of
// 5 s, each pair of pages in two rounds of fresh ones.
const warmSeconds = 25,
  windowSeconds = 5,
  windows = 4,
  rounds = 2;
const warm = { game: 0, bare: 0, seconds: 0 };
const steady = { game: 0, bare: 0, seconds: 0 };
const windowRatios = [];
const keysPerRound = 48;
const delays = { game: [], bare: [] };
for (let round = 0; round < rounds; round++) {
  const pages = {},
    pids = {};
  for (const which of round % 2 ? ['bare', 'game'] : ['game', 'bare']) {
    pages[which] = await openPage(which);
    pids[which] = await rendererOf(pages[which]);
  }
  if (pids.game === pids.bare) throw new Error('the two pages share a renderer');
  const sample = () => ({ at: performance.now() / 1000, game: cpuSeconds(pids.game), bare: cpuSeconds(pids.bare) });
  const add = (into, a, b) => {
    into.game += b.game - a.game;
    into.bare += b.bare - a.bare;
    into.seconds += b.at - a.at;
  };
  let last = sample();
  await pages.game.waitForTimeout(warmSeconds * 1000);
  let now = sample();
  add(warm, last, now);
  for (let w = 0; w < windows; w++) {
    last = now;
    await pages.game.waitForTimeout(windowSeconds * 1000);
    now = sample();
    add(steady, last, now);
    windowRatios.push((now.game - last.game) / (now.bare - last.bare));
  }
  // Key to canvas, on the same pages at the title, warm as above: arrows
  // in the title menu, each moving the highlight (on the bare page,
  // changing rows), from the key's event to the picture that shows it put
  // on the canvas (with a desynchronized canvas, on the screen). The pages
  // take their keys in turn, each first in every other pair.
  const shownBefore = {};
  for (const which of ['game', 'bare'])
    shownBefore[which] = await pages[which].evaluate(() => window.kupra2.figures.keyToCanvas.length);
  for (let i = 0; i < keysPerRound; i++) {
    for (const which of i % 4 < 2 ? ['game', 'bare'] : ['bare', 'game']) {
      await pages[which].keyboard.press(i % 2 ? 'ArrowUp' : 'ArrowDown');
      await pages[which].waitForTimeout(150);
    }
  }
  for (const which of ['game', 'bare'])
    delays[which].push(
      ...(await pages[which].evaluate(() => window.kupra2.figures.keyToCanvas)).slice(shownBefore[which]),
    );
  for (const which of ['game', 'bare']) await pages[which].context().close();
}
windowRatios.sort((a, b) => a - b);
compared(
  'renderer CPU in the title menu',
  (steady.game / steady.seconds) * 100,
  (steady.bare / steady.seconds) * 100,
  '% of a core',
  1.15,
  `both pages at once over the same ${steady.seconds.toFixed(0)} s, after ${warmSeconds} s ` +
    `at the title; the ${windowRatios.length} windows of ${windowSeconds} s from ${windowRatios[0].toFixed(2)}x to ` +
    `${windowRatios[windowRatios.length - 1].toFixed(2)}x`,
);
figure(
  'renderer CPU, first seconds at title',
  `${((warm.game / warm.seconds) * 100).toFixed(2)} % of a core, bare page ` +
    `${((warm.bare / warm.seconds) * 100).toFixed(2)} %: ${(warm.game / warm.bare).toFixed(2)}x ` +
    `(about the first ${warmSeconds} s after the first key, top-tier compiling included; no goal)`,
);
// Key to canvas: most of it is the browser's own dispatch, below the page
// clock's 0.1 ms step, so a ratio of the two pages measures noise; the goal
// is that a key's effect shows within the frame it came in, at the 99th
// percentile. The bare page's beside it.
const p99 = (xs) => {
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(sorted.length * 0.99) - 1)];
};
const frameMs = 1000 / 60;
const keyP99 = p99(delays.game);
figure(
  'key to canvas, 99th percentile',
  `${keyP99.toFixed(2)} ms, bare page ${p99(delays.bare).toFixed(2)} ms (means of the middle half ` +
    `${middleMean(delays.game).toFixed(2)} and ${middleMean(delays.bare).toFixed(2)} ms; ${delays.game.length} and ` +
    `${delays.bare.length} keys, ${keysPerRound} a page in each round above)`,
);
goals.push(
  `  ${keyP99 <= frameMs ? 'met   ' : 'MISSED'} key to canvas: the 99th percentile ${keyP99.toFixed(2)} ms, within a frame ` +
    `(${frameMs.toFixed(1)} ms)`,
);

await browser.close();
await browserServer.close();
for (const s of servers) s.close();
console.log('goals (each a ratio to the bare page measured in this run; key to canvas within a frame):');
for (const g of goals) console.log(g);
