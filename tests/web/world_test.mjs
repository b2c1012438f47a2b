// The world table in the browser: the game's page served by kupra2-server
// itself (its own SQLite file, 127.0.0.1, a free port), in headless
// Chromium through playwright-core:
//  - a placing game played on the page, then its "Send to the world table":
//    the page shows the rank, and the entry is the result the sim tool
//    makes of the same polls from the same table;
//  - the entry on /world, and under the picture in the world's top ten;
//  - its Watch link opens the game page on that very replay, which plays
//    to the picture the sim ends the same replay on;
//  - with the server gone, a send keeps the replay in the browser, and the
//    page offers it again once the server is back;
//  - no page error at any point.
// The last line is "N passed, N failed"; the exit status is 1 on a failure.
//
// usage: node world_test.mjs SITE_DIR KUPRA2_SIM KUPRA2_SERVER
import { chromium } from 'playwright-core';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  canvasPixels,
  cellCentreX,
  cellCentreY,
  decodePng,
  findChromium,
  keyLog,
  press,
  settle,
  tally,
  textLayer,
  topCellY,
  trailingWait,
  waitFor,
} from './web_common.mjs';

const [siteDir, simPath, serverPath] = process.argv.slice(2);
if (!siteDir || !simPath || !serverPath) {
  console.error('usage: node world_test.mjs SITE_DIR KUPRA2_SIM KUPRA2_SERVER');
  process.exit(2);
}
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kupra2-world-web-'));
const { check, end } = tally(10);

const W = 640;

// --- the server -----------------------------------------------------------------------
let server = null;
// Starts kupra2-server on `port` (0: a free one); resolves to its port.
function startServer(port) {
  return new Promise((resolve, reject) => {
    server = spawn(
      serverPath,
      ['serve', '--db', path.join(work, 'world.db'), '--port', String(port), '--site', siteDir],
      { stdio: ['ignore', 'pipe', 'inherit'] },
    );
    let out = '';
    server.stdout.on('data', (d) => {
      out += d;
      const m = /listening on http:\/\/127\.0\.0\.1:(\d+)\n/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    server.on('exit', (code) => reject(new Error(`kupra2-server ended (${code}) before it listened`)));
  });
}
function stopServer() {
  return new Promise((resolve) => {
    if (!server || server.exitCode !== null) return resolve();
    server.removeAllListeners('exit');
    server.on('exit', () => resolve());
    server.kill('SIGTERM');
  });
}

// --- the page -------------------------------------------------------------------------
const text = (page, id) => page.evaluate((id) => document.getElementById(id).textContent, id);
const shown = (page, id) =>
  page.evaluate((id) => {
    for (let e = document.getElementById(id); e; e = e.parentElement) if (e.hidden) return false;
    return true;
  }, id);

// The sim tool on the same polls from the same table: the table it writes.
// The table the sim leaves after the polls `keys`, from the world table's
// start `start` (its random state and day).
function simTable(keys, table, start) {
  const dir = path.join(work, 'sim');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'KUPRA_2.DAT'), table);
  fs.writeFileSync(path.join(dir, 'keys'), keys);
  fs.writeFileSync(path.join(dir, 'start'), start + '\n');
  execFileSync(simPath, ['play', '--dir', dir, '--keys', path.join(dir, 'keys'), '--start', path.join(dir, 'start')]);
  return fs.readFileSync(path.join(dir, 'KUPRA_2.DAT'));
}

const browser = await chromium.launch({
  executablePath: findChromium(),
  args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
});
const errors = [];
const context = await browser.newContext({ viewport: { width: 900, height: 700 } });
const page = await context.newPage();
page.on('pageerror', (e) => errors.push(`page error: ${e.message}`));
page.on('console', (m) => {
  // A send to a server that is gone is the case under test, not a fault.
  if (m.type() === 'error' && !/Failed to load resource|ERR_CONNECTION_REFUSED/.test(m.text()))
    errors.push(`console: ${m.text()}`);
});
page.on('crash', () => errors.push('the page crashed'));

try {
  const port = await startServer(0);
  const url = `http://127.0.0.1:${port}/`;
  await page.goto(url);
  await waitFor('the page', 10000, () => page.evaluate(() => !!window.kupra2));
  await waitFor('the title menu', 20000, async () => trailingWait(await keyLog(page)) > 0);
  check("the page shows the world's top ten, empty", await shown(page, 'world-empty'));
  check('nothing is offered before a game', !(await shown(page, 'world-offer')));

  // A table of ten zero scores: any result takes the first place.
  const sjisX = Buffer.from([0x82, 0x77, 0x82, 0x77]); // "ＸＸ"
  const zeros = Buffer.concat(
    Array.from({ length: 10 }, () => Buffer.concat([Buffer.from('0,0,"'), sjisX, Buffer.from('","1993-01-01"\r\n')])),
  );
  await page.setInputFiles('#picker', { name: 'KUPRA_2.DAT', mimeType: 'application/octet-stream', buffer: zeros });
  await waitFor('the new run', 20000, async () => {
    const s = await text(page, 'status');
    return s.startsWith('Loaded') && trailingWait(await keyLog(page)) > 0;
  });
  await page.focus('#screen');

  // A whole game, dropping into the fullest column with room (as the
  // browser test plays it), then one letter for the name.
  await press(page, 'Enter');
  let sent = 1;
  await settle(page, sent);
  let empty = null;
  const deadline = Date.now() + 300000;
  for (;;) {
    if (Date.now() > deadline) throw new Error('the game did not end within 5 minutes');
    if ((await textLayer(page)).includes('ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ')) break;
    const pixels = await canvasPixels(page);
    const at = (x, y) => pixels.readUInt32BE((y * W + x) * 4);
    if (empty === null) empty = at(cellCentreX(0), topCellY);
    const free = [0, 1, 2, 3, 4, 5].filter((c) => at(cellCentreX(c), topCellY) === empty);
    const filled = (c) => [0, 1, 2, 3, 4, 5].filter((j) => at(cellCentreX(c), cellCentreY(j)) !== empty).length;
    const keys = ['ArrowLeft', 'ArrowLeft', 'ArrowLeft', 'ArrowLeft', 'ArrowLeft'];
    if (free.length) {
      const target = free.reduce((a, c) => (filled(c) > filled(a) ? c : a), free[0]);
      for (let c = 0; c < target; c++) keys.push('ArrowRight');
    }
    keys.push('Enter');
    await press(page, ...keys);
    sent += keys.length;
    await settle(page, sent, 10, 120000);
  }
  await settle(page, sent, 250);
  await press(page, 'Enter');
  sent += 1;
  await waitFor('the letter', 10000, async () => (await textLayer(page)).split('\n')[13].includes('Ａ'));
  await press(page, 'Escape');
  sent += 1;
  await settle(page, sent, 250);
  await press(page, 'Enter');
  sent += 1;
  await waitFor('the offer to send', 30000, () => shown(page, 'world-send'));
  check(
    'after the placed game the page offers to send it',
    (await text(page, 'world-send')) === 'Send to the world table',
  );

  const before = Buffer.from(Object.values(await page.evaluate(() => window.kupra2.storedTable())));
  await page.click('#world-send');
  const said = await waitFor('the rank', 30000, async () => {
    const s = await text(page, 'world-status');
    return s.startsWith('Entered') || s.startsWith('Not') || s.startsWith('The world') ? s : null;
  });
  check(
    'the page shows the rank the server gave',
    /^Entered the world table at rank 1 with \d+ points\.$/.test(said),
    said,
  );

  // The entry is the sim's result for the same polls, from the start the
  // world table dealt the page's game.
  const entries = (await (await fetch(`${url}api/entries?top=10`)).json()).entries;
  check('the server has one entry', entries.length === 1, JSON.stringify(entries));
  const e = entries[0] || {};
  check(
    "the entry began from the table's start, on its day",
    e.started === true && e.day === e.date,
    JSON.stringify(e),
  );
  const date = /"(\d{4}-\d\d-\d\d)"/.exec(before.toString('latin1'))[1];
  const kept = (await (await fetch(`${url}api/entries/${e.id}/replay`)).json()).log;
  const dealt = (/\n#: start (.*)\n/.exec(kept) || [])[1] || '';
  check('the kept log carries its start', dealt.startsWith('id='), kept.slice(0, 300));
  const sim = simTable(await keyLog(page), zeros, dealt)
    .toString('latin1')
    .split('\r\n')[0];
  const [simScore, simRounds] = sim.split(',');
  check(
    'the entry is the result the sim makes of the same polls',
    e.score === Number(simScore) && e.rounds === Number(simRounds) && e.name === 'Ａ' && e.date === date,
    `${JSON.stringify(e)} / ${sim}`,
  );
  await waitFor('the top ten', 10000, async () => (await text(page, 'world-list')).includes(String(e.score)));
  check('the top ten under the picture shows it', (await text(page, 'world-list')).includes('Ａ'));

  // The world page, and its Watch link.
  const world = await context.newPage();
  world.on('pageerror', (err) => errors.push(`page error on /world: ${err.message}`));
  await world.goto(`${url}world`);
  const row = await world.evaluate(() => document.querySelector('tbody tr')?.textContent || '');
  check('/world lists the entry', row.includes('Ａ') && row.includes(String(e.score)), row);
  const replay = (await (await fetch(`${url}api/entries/${e.id}/replay`)).json()).log;
  await Promise.all([world.waitForURL(/#replay=/), world.click('text=Watch')]);
  const watched = new URL(world.url());
  const data = watched.hash.slice('#replay='.length);
  check(
    "Watch opens the game page on the entry's replay",
    watched.pathname === '/' && Buffer.from(data, 'base64url').toString('utf8') === replay,
    world.url().slice(0, 120),
  );
  // Watched at x8 to its end: the picture the sim ends the same replay on.
  await waitFor('the replay', 20000, () => world.evaluate(() => !!window.kupra2 && window.kupra2.replaying()));
  await world.focus('#screen');
  await world.keyboard.press('Digit8');
  const over = await waitFor("the replay's end", 240000, async () => {
    const s = await text(world, 'status');
    return s.startsWith('The replay is over') ? s : null;
  });
  const replayFile = path.join(work, 'entry.keys');
  const replayPng = path.join(work, 'entry.png');
  fs.writeFileSync(replayFile, replay);
  execFileSync(simPath, ['play', '--replay', replayFile, '--png', replayPng]);
  const simPicture = decodePng(fs.readFileSync(replayPng));
  const watchedPixels = await canvasPixels(world);
  let differing = 0;
  for (let i = 0, j = 0; i < watchedPixels.length; i += 4, j += 3)
    if (
      watchedPixels[i] !== simPicture.rgb[j] ||
      watchedPixels[i + 1] !== simPicture.rgb[j + 1] ||
      watchedPixels[i + 2] !== simPicture.rgb[j + 2]
    )
      differing++;
  check(
    "watched to its end, the replay is on the sim's last picture",
    over.includes('ended as its log recorded') && differing === 0,
    `${over}; ${differing} pixels differ`,
  );
  await world.close();

  // The server gone: the replay is kept, and offered again once it is back.
  await stopServer();
  await page.evaluate((log) => window.kupra2World.offer(log), replay);
  await page.click('#world-send');
  const gone = await waitFor('the failure', 30000, async () => {
    const s = await text(page, 'world-status');
    return s.startsWith('Not sent') ? s : null;
  });
  check('with no server the page says the replay is kept', gone.includes('kept in this browser'), gone);
  const keptLogs = await page.evaluate(() => window.kupra2World.kept().map((k) => k.log));
  check("the replay is in the browser's storage", keptLogs.length === 1 && keptLogs[0] === replay);
  await startServer(port);
  await page.reload();
  await waitFor('the page', 10000, () => page.evaluate(() => !!window.kupra2World));
  await waitFor('the kept game offered', 10000, () => shown(page, 'world-send'));
  check(
    'after a reload the kept game is offered again',
    (await text(page, 'world-status')).includes('kept from before'),
    await text(page, 'world-status'),
  );
  await page.click('#world-send');
  const again = await waitFor('the answer', 30000, async () => {
    const s = await text(page, 'world-status');
    return s.startsWith('Already') || s.startsWith('Entered') || s.startsWith('Not') ? s : null;
  });
  check('sent again, it is the same entry', again.startsWith('Already in the world table at rank 1'), again);
  check('and no longer kept', (await page.evaluate(() => window.kupra2World.kept().length)) === 0);

  // The Daily game: a new run whose title begins from the day's start
  // (the status says so only when the title took it).
  await page.click('#world-daily');
  const dailyTitle = await waitFor("the day's game", 20000, async () => {
    const s = await text(page, 'world-status');
    return s.startsWith("The day's game") && trailingWait(await keyLog(page)) > 0 ? s : null;
  });
  check(
    "the Daily game button starts a run from the day's start",
    dailyTitle.includes('for everyone today'),
    dailyTitle,
  );
} catch (err) {
  check('the run went to its end', false, err.message);
  try {
    console.log('the text layer:\n' + (await textLayer(page)).trimEnd());
  } catch {}
}

check('no page error at any point', errors.length === 0, errors.slice(0, 3).join('; '));
await browser.close();
await stopServer();
fs.rmSync(work, { recursive: true, force: true });
end();
