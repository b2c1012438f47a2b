// The browser version's figures, measured in headless Chromium (bench/web
// runs this): the size of what a player downloads, plain and gzipped; the
// time from navigation to the first picture; the CPU time of the page's
// renderer process in the title menu; the time from a key's event to the
// canvas showing its effect. Each beside its goal, met or missed. Not a
// test: it prints figures.
//
// usage: node figures.mjs SITE_DIR
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { findChromium, serve } from './web_common.mjs';

const siteDir = process.argv[2];
if (!siteDir) {
  console.error('usage: node figures.mjs SITE_DIR');
  process.exit(2);
}
const goals = [];
function figure(name, text, goal, met) {
  console.log(`  ${name.padEnd(34)} ${text}`);
  if (goal) goals.push(`  ${(met ? 'met   ' : 'MISSED')} ${name}: ${goal}`);
}
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const kb = (n) => `${(n / 1024).toFixed(1)} KB`;

// --- sizes ------------------------------------------------------------------------
console.log('browser figures (headless Chromium):');
let gzipped = 0;
for (const name of ['kupra2.wasm', 'kupra2.js', 'index.html']) {
  const data = fs.readFileSync(path.join(siteDir, name));
  const gz = zlib.gzipSync(data, { level: 9 }).length;
  gzipped += gz;
  figure(name, `${kb(data.length)}, ${kb(gz)} gzipped`);
}
figure('all of the page, gzipped', kb(gzipped), 'under 1 MB gzipped', gzipped < 1024 * 1024);

const server = await serve(siteDir);
const url = `http://127.0.0.1:${server.address().port}/`;
// A server of its own, so that its processes can be found and measured.
const browserServer = await chromium.launchServer({
  executablePath: findChromium(),
  args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
});
const browser = await chromium.connect(browserServer.wsEndpoint());

// --- navigation to the first picture --------------------------------------------
// Each load in a fresh context: nothing cached.
const firsts = [];
for (let i = 0; i < 7; i++) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(url);
  firsts.push(await page.waitForFunction(() => window.kupra2 && window.kupra2.figures.firstPicture,
    null, { timeout: 10000 }).then((h) => h.jsonValue()));
  await context.close();
}
figure('navigation to the first picture', `median ${median(firsts).toFixed(0)} ms, at most ${Math.max(...firsts).toFixed(0)} ms (${firsts.length} loads)`,
  'under 300 ms', median(firsts) < 300);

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
  const f = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = f.slice(f.lastIndexOf(')') + 2).split(' ');
  return Number(fields[11]) + Number(fields[12]);
}
function kind(pid) {
  try {
    return (fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').match(/--type=([a-z-]+)/) || [])[1] || 'browser';
  } catch {
    return 'gone';
  }
}

const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
const page = await context.newPage();
await page.goto(url);
await page.waitForFunction(() => window.kupra2 && /^wait \d+/.test(window.kupra2.keyLog()), null, { timeout: 20000 });
await page.focus('#screen');
// A first key starts the sound, as a player's would.
await page.keyboard.press('ArrowDown');
await page.keyboard.press('ArrowUp');
await page.waitForTimeout(3000);
const processes = descendants(browserServer.process().pid).filter((p) => ['renderer', 'gpu-process'].includes(kind(p)));
const before = new Map(processes.map((p) => [p, cpuTicks(p)]));
const started = Date.now();
await page.waitForTimeout(20000);
const seconds = (Date.now() - started) / 1000;
const use = processes.map((p) => ({ p, kind: kind(p), share: (cpuTicks(p) - before.get(p)) / ticksPerSecond / seconds * 100 }));
// The page's renderer is the busy one; the others are spare.
const renderer = use.filter((u) => u.kind === 'renderer').sort((a, b) => b.share - a.share)[0];
const gpu = use.find((u) => u.kind === 'gpu-process');
figure('renderer CPU in the title menu', `${renderer.share.toFixed(1)} % of a core over ${seconds.toFixed(0)} s` +
  (gpu ? ` (the GPU process ${gpu.share.toFixed(1)} %)` : ''), 'under 3 % of a core', renderer.share < 3);

// --- key to canvas ------------------------------------------------------------------
// Arrows in the title menu, each moving the highlight: from the key's event
// to the picture that shows it put on the canvas (with a desynchronized
// canvas, on the screen).
const shownBefore = await page.evaluate(() => window.kupra2.figures.keyToCanvas.length);
for (let i = 0; i < 20; i++) {
  await page.keyboard.press(i % 2 ? 'ArrowUp' : 'ArrowDown');
  await page.waitForTimeout(300);
}
const delays = (await page.evaluate(() => window.kupra2.figures.keyToCanvas)).slice(shownBefore);
figure('key to canvas', `median ${median(delays).toFixed(1)} ms, at most ${Math.max(...delays).toFixed(1)} ms (${delays.length} keys)`,
  'within a frame (16.7 ms)', Math.max(...delays) <= 1000 / 60);

await browser.close();
await browserServer.close();
server.close();
console.log('goals:');
for (const g of goals) console.log(g);
