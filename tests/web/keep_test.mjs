// Nothing the player has is lost in the page, in headless Chromium through
// playwright-core: a table of cases, each on a server (an origin, with its
// own storage) of its own, and each either kept or asked about:
//  - a tab opened before another tab saved reads the stored table at its
//    first look (the BEST PLAYERS shown, and the read that decides whether
//    a name is asked for), and a result pushed out of the table by the time
//    its save runs is said to be left out;
//  - two tabs saving a game each, one after the other: both games' logs are
//    kept, in recent/ and best-players/;
//  - a replay link opened in the tab, "Play a replay..." and "Load
//    KUPRA_2.DAT..." during a game and on an unsaved entry ask first; no
//    leaves the game as it was, yes does what was asked;
//  - with the page's storage blocked by the browser, the game plays on a
//    table kept in the page, and says once that it lasts only as long as
//    the page;
//  - an update of the page with a file missing, or one of another build
//    than its list says, is not taken: the old build plays, offline as
//    well; a whole one is taken, and plays offline;
//  - a stored table with no contents, or null, is refused with the
//    reader's reason and left as it is;
//  - a replay asking for more polls than any replay may take is refused;
//  - a phone on its side (844x390): every control and the status line on
//    the screen, a game played to its name entry, whose letters are
//    buttons at least 24 CSS px wide, and a replay paused and sped up by
//    taps on the picture, its state on the status line.
// The last line is "N passed, N failed"; the exit status is 1 on a failure.
//
// usage: node keep_test.mjs SITE_DIR REPLAY_LOG
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  findChromium,
  keyLog,
  serve,
  settle,
  tally,
  textLayer,
  trailingWait,
  waitFor,
  writeBuildList,
} from './web_common.mjs';

const [siteDir, replayFile] = process.argv.slice(2);
if (!siteDir || !replayFile) {
  console.error('usage: node keep_test.mjs SITE_DIR REPLAY_LOG');
  process.exit(2);
}
const { check, end } = tally(8);
const replayLog = fs.readFileSync(replayFile, 'utf8');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const chromiumArgs = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
const browser = await chromium.launch({ executablePath: findChromium(), args: chromiumArgs });
const servers = [];
const errors = [];
const temporary = [];

async function origin(root = siteDir) {
  const server = await serve(root);
  servers.push(server);
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}
function watch(page, expected = () => false) {
  page.on('pageerror', (e) => {
    if (!expected(e.message)) errors.push(`page error: ${e.message}`);
  });
  page.on('console', (m) => {
    if (m.type() === 'error' && !expected(m.text())) errors.push(`console: ${m.text()}`);
  });
  return page;
}
async function open(context, url, expected) {
  const page = watch(await context.newPage(), expected);
  await page.goto(url);
  await waitFor('the page', 10000, () => page.evaluate(() => !!window.kupra2));
  await waitFor('the title menu', 20000, async () => trailingWait(await keyLog(page)) > 0);
  return page;
}
const statusText = (page) => page.evaluate(() => document.getElementById('status').textContent);

const letters = 'ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ';
const atNameEntry = async (page) => (await textLayer(page)).includes(letters) && trailingWait(await keyLog(page)) > 250;
const atTable = async (page) => (await textLayer(page)).includes('ＢＥＳＴ');
// A game's end with `score`, through its name entry where `letter` is
// taken, to the table with the entry lit.
async function toTable(page, score, letter) {
  await page.evaluate((s) => window.kupra2.recordResult(s, 1), score);
  await waitFor('the name entry', 20000, () => atNameEntry(page));
  const keys = [];
  for (let i = 0; i < letters.indexOf(letter); i++) keys.push('ArrowRight');
  keys.push('Enter', 'Escape');
  for (const k of keys) await page.keyboard.press(k);
  await settle(page, keys.length, 250);
}
// Dismisses the table, which saves it; waits for the title again (or the
// run's end).
async function keep(page) {
  await page.keyboard.press('Enter');
  await waitFor('the save', 20000, async () => {
    if ((await page.evaluate(() => window.kupra2.state())) === 'ended') return true;
    if (await page.evaluate(() => window.kupra2.playing())) return false;
    const log = await keyLog(page);
    return /\nenter\n/.test(log) && trailingWait(log) > 0;
  });
}
// A table of ten entries of one score, in the file's bytes.
const tableOf = (score) =>
  Buffer.from(Array.from({ length: 10 }, () => `${score},1,"","1993-01-01"\r\n`).join(''), 'latin1');
async function upload(page, bytes) {
  await page.evaluate((b) => window.kupra2.upload(new Uint8Array(b)), [...bytes]);
  await waitFor('the title', 20000, async () => (await statusText(page)).startsWith('Loaded'));
  await waitFor('the title', 20000, async () => trailingWait(await keyLog(page)) > 0);
}
// The stored records, straight from IndexedDB: key -> contents (as an
// array of bytes; null for a record without contents).
const storedRecords = (page) =>
  page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const request = indexedDB.open('/kupra2');
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
          const db = request.result;
          const store = db.transaction(['FILE_DATA']).objectStore('FILE_DATA');
          const out = {};
          const cursor = store.openCursor();
          cursor.onsuccess = () => {
            const c = cursor.result;
            if (!c) {
              db.close();
              resolve(out);
              return;
            }
            out[c.key] = c.value && c.value.contents ? [...new Uint8Array(c.value.contents)] : null;
            c.continue();
          };
        };
      }),
  );
// One record put as it is: `value` is the stored value itself.
const putRecord = (page, key, value) =>
  page.evaluate(
    ({ key, value }) =>
      new Promise((resolve, reject) => {
        const request = indexedDB.open('/kupra2');
        request.onsuccess = () => {
          const tx = request.result.transaction(['FILE_DATA'], 'readwrite');
          tx.objectStore('FILE_DATA').put(value, key);
          tx.oncomplete = () => {
            request.result.close();
            resolve();
          };
          tx.onerror = () => reject(tx.error);
        };
      }),
    { key, value },
  );

// The page's questions: each dialog's message, answered `answer`.
function answering(page, answer) {
  const asked = [];
  page.on('dialog', (d) => {
    asked.push(d.message());
    (answer() ? d.accept() : d.dismiss()).catch(() => {});
  });
  return asked;
}

// A copy of the site whose files the test may change.
function siteCopy() {
  const copy = fs.mkdtempSync(path.join(os.tmpdir(), 'kupra2-site-'));
  temporary.push(copy);
  for (const f of fs.readdirSync(siteDir)) {
    const from = path.join(siteDir, f);
    if (fs.statSync(from).isFile()) fs.copyFileSync(from, path.join(copy, f));
  }
  return copy;
}

const cases = [];
const test = (name, run) => cases.push({ name, run });

// --- what is shown is what is kept -----------------------------------------------------
test('the stale first look', async () => {
  const { url } = await origin();
  const context = await browser.newContext({ viewport: { width: 900, height: 600 } });
  const a = await open(context, url);
  await upload(a, tableOf(0));
  // Opened now, then another tab saves a table its results cannot enter.
  const b = await open(context, url);
  await upload(a, tableOf(9000));
  await b.keyboard.press('ArrowDown');
  await b.keyboard.press('Enter');
  await waitFor('the table', 20000, () => atTable(b));
  await settle(b, 2, 60);
  const shown = await textLayer(b);
  check(
    "a tab's first BEST PLAYERS shows the table another tab stored since it opened",
    shown.includes('9000'),
    shown.split('\n').slice(8, 19).join(' | '),
  );
  await b.keyboard.press('Enter');
  await settle(b, 3, 100);
  // A result that would have entered the table b opened with.
  await b.evaluate(() => window.kupra2.recordResult(100, 1));
  await waitFor('the table', 20000, () => atTable(b));
  await settle(b, 0, 250);
  check(
    "a game's end reads the stored table: no name is asked for a result that does not place",
    !(await atNameEntry(b)) && !/\b100\b/.test(await textLayer(b)),
    (await textLayer(b)).split('\n').slice(8, 20).join(' | '),
  );
  await keep(b);
  // Shown as entered, then pushed out by another tab's save before its own.
  await upload(a, tableOf(0));
  await toTable(b, 100, 'Ａ');
  await upload(a, tableOf(9000));
  await keep(b);
  const said = await statusText(b);
  const stored = await storedRecords(a);
  const table = Buffer.from(stored['/kupra2/KUPRA_2.DAT'] || []).toString('latin1');
  check(
    "a result the save finds no longer places is said to be left out, and the table kept is the other tab's",
    /not in the BEST PLAYERS table after all/.test(said) && !table.includes('100,'),
    `${said} / ${JSON.stringify(table.slice(0, 60))}`,
  );
  await context.close();
});

// --- the logs as carefully as the table -------------------------------------------------
test('the logs of two tabs saving one after the other', async () => {
  const { url } = await origin();
  const context = await browser.newContext({ viewport: { width: 900, height: 600 } });
  const a = await open(context, url);
  await upload(a, tableOf(0));
  const b = await open(context, url);
  await toTable(a, 5000, 'Ａ');
  await keep(a);
  await sleep(1000);
  await toTable(b, 4000, 'Ｂ');
  await keep(b);
  const keys = Object.keys(await storedRecords(a));
  const recent = keys.filter((k) => k.startsWith('/kupra2/recent/'));
  const best = keys.filter((k) => k.startsWith('/kupra2/best-players/'));
  check(
    "a tab's save keeps the logs another tab saved after this one opened",
    recent.length === 2 && best.length === 2,
    JSON.stringify(keys),
  );
  await context.close();
});

// --- ask before anything is lost --------------------------------------------------------
const actions = {
  'a replay link opened in the tab': (page) =>
    page.evaluate(async (data) => {
      // (The address another way first, so that the link is a change.)
      location.hash = '#';
      await new Promise((r) => setTimeout(r, 50));
      location.hash = '#replay=' + data;
    }, Buffer.from(replayLog).toString('base64url')),
  '"Play a replay..."': (page) =>
    page.setInputFiles('#replay-picker', {
      name: 'game.keys',
      mimeType: 'text/plain',
      buffer: Buffer.from(replayLog),
    }),
  '"Load KUPRA_2.DAT..."': (page) =>
    page.setInputFiles('#picker', { name: 'KUPRA_2.DAT', mimeType: 'application/octet-stream', buffer: tableOf(7) }),
};
// What each action did once agreed to.
const done = {
  'a replay link opened in the tab': (page) => page.evaluate(() => window.kupra2.replaying()),
  '"Play a replay..."': (page) => page.evaluate(() => window.kupra2.replaying()),
  '"Load KUPRA_2.DAT..."': async (page) => (await statusText(page)).startsWith('Loaded'),
};
const situations = {
  'during a game': async (page) => {
    await page.keyboard.press('Enter');
    await waitFor('a game', 20000, () => page.evaluate(() => window.kupra2.playing()));
    await settle(page, 1, 100);
  },
  'on an unsaved entry': (page) => toTable(page, 5000, 'Ａ'),
};
for (const [situation, into] of Object.entries(situations)) {
  for (const [action, act] of Object.entries(actions)) {
    test(`${action} ${situation}`, async () => {
      const { url } = await origin();
      const context = await browser.newContext({ viewport: { width: 900, height: 600 } });
      const page = await open(context, url);
      await upload(page, tableOf(0));
      await into(page);
      let yes = false;
      const asked = answering(page, () => yes);
      await act(page);
      await waitFor('the question', 5000, () => asked.length > 0).catch(() => {});
      await sleep(500);
      const kept =
        asked.length === 1 &&
        /in progress/.test(asked[0]) &&
        (await page.evaluate(
          () => window.kupra2.playing() && !window.kupra2.replaying() && window.kupra2.state() === 'running',
        ));
      check(`${action} ${situation} asks first, and no keeps the game`, kept, JSON.stringify(asked));
      yes = true;
      await act(page);
      const went = await waitFor(action, 10000, () => done[action](page)).catch(() => false);
      check(`${action} ${situation}: yes goes on with it`, asked.length === 2 && went, JSON.stringify(asked));
      await context.close();
    });
  }
}

// --- storage blocked ------------------------------------------------------------------
test('storage blocked', async () => {
  const { url } = await origin();
  // The browser's own setting: no site may keep data.
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kupra2-profile-'));
  temporary.push(profile);
  fs.mkdirSync(path.join(profile, 'Default'));
  fs.writeFileSync(
    path.join(profile, 'Default', 'Preferences'),
    JSON.stringify({ profile: { default_content_setting_values: { cookies: 2 } } }),
  );
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: findChromium(),
    args: chromiumArgs,
    viewport: { width: 900, height: 600 },
  });
  const page = await open(context, url);
  const said = [];
  await page.exposeFunction('kupra2TestSaid', (text) => said.push(text));
  await page.evaluate(() => {
    const status = document.getElementById('status');
    new MutationObserver(() => window.kupra2TestSaid(status.textContent)).observe(status, {
      childList: true,
      characterData: true,
      subtree: true,
    });
  });
  const first = await statusText(page);
  await toTable(page, 5000, 'Ａ');
  await keep(page);
  const state = await page.evaluate(() => window.kupra2.state());
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await waitFor('the table', 20000, () => atTable(page));
  await settle(page, 2, 60);
  const shown = await textLayer(page);
  check(
    'with the storage blocked the game says the table lasts only as long as the page',
    (await page.evaluate(() => window.kupra2.storage())) !== 'ok' && /lasts only as long as this page/.test(first),
    first,
  );
  check(
    'with the storage blocked a placed result is kept in the page and shown, and the run goes on',
    state !== 'ended' && shown.includes('5000'),
    `${state}: ${shown.split('\n').slice(8, 19).join(' | ')}`,
  );
  check(
    'with the storage blocked nothing more is said of the storage',
    !said.some((s) => /storage|stored table|SecurityError/.test(s)),
    JSON.stringify(said),
  );
  await context.close();
});

// --- updates whole or not at all ------------------------------------------------------
test('an update with a file missing', async () => {
  const copy = siteCopy();
  let { server, url } = await origin(copy);
  const port = server.address().port;
  const context = await browser.newContext({ viewport: { width: 900, height: 600 } });
  const expected = (t) => /ERR_CONNECTION_REFUSED|Failed to load resource/.test(t);
  const page = await open(context, url, expected);
  await waitFor('the service worker', 10000, () => page.evaluate(() => navigator.serviceWorker.controller !== null));
  // The build the page loads, once it plays.
  const load = async () => {
    await page.reload();
    const plays = await waitFor(
      'the title menu',
      20000,
      async () => (await page.evaluate(() => !!window.kupra2)) && trailingWait(await keyLog(page)) > 0,
    ).then(
      () => true,
      () => false,
    );
    return `${await page.title()}${plays ? '' : ' (does not play)'}`;
  };
  const offline = async (f) => {
    server.closeAllConnections();
    await new Promise((r) => server.close(r));
    const got = await f();
    server = await serve(copy, { port });
    servers.push(server);
    return got;
  };
  // A new build: its page and loader changed (its program is the same).
  const file = (f) => path.join(copy, f);
  const program = fs.readFileSync(file('kupra2.wasm'));
  for (const f of fs.readdirSync(copy)) if (/\.(gz|br)$/.test(f)) fs.rmSync(file(f));
  fs.writeFileSync(
    file('index.html'),
    fs.readFileSync(file('index.html'), 'utf8').replace('<title>kupra2</title>', '<title>kupra2 (new)</title>'),
  );
  fs.appendFileSync(file('kupra2.js'), '\n// the new build\n');
  const steps = [
    [
      'a new build whose program is missing is not taken',
      () => {
        writeBuildList(copy);
        fs.rmSync(file('kupra2.wasm'));
        return load();
      },
      'kupra2',
    ],
    ['and offline the old build plays, whole', () => offline(load), 'kupra2'],
    [
      'a new build whose program is of another build than its list says is not taken',
      () => {
        fs.writeFileSync(file('kupra2.wasm'), program);
        writeBuildList(copy, { 'kupra2.wasm': 'f'.repeat(64) });
        return load();
      },
      'kupra2',
    ],
    [
      'a new build that arrives whole is taken at the next load',
      () => {
        writeBuildList(copy);
        return load();
      },
      'kupra2 (new)',
    ],
    ['and offline the new build plays', () => offline(load), 'kupra2 (new)'],
  ];
  for (const [what, step, want] of steps) {
    const got = await step();
    check(what, got === want, got);
  }
  await context.close();
});

// --- records the reader refuses ---------------------------------------------------------
const records = {
  'a record with empty contents': { timestamp: 0, mode: 33188, contents: [] },
  'a record with null contents': { timestamp: 0, mode: 33188, contents: null },
  'a null record': null,
};
for (const [what, value] of Object.entries(records)) {
  test(what, async () => {
    const { url } = await origin();
    const context = await browser.newContext({ viewport: { width: 900, height: 600 } });
    let page = await open(context, url);
    await putRecord(
      page,
      '/kupra2/KUPRA_2.DAT',
      value && value.contents ? { ...value, contents: new Uint8Array(value.contents) } : value,
    );
    await page.close();
    page = await open(context, url);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await waitFor('the end of the run', 10000, () => page.evaluate(() => window.kupra2.state() === 'ended')).catch(
      () => {},
    );
    const report = await page.evaluate(() => document.getElementById('end-text').textContent);
    const stored = (await storedRecords(page))['/kupra2/KUPRA_2.DAT'];
    check(
      `${what} is refused with the reader's reason and left as it is`,
      (await page.evaluate(() => window.kupra2.state())) === 'ended' &&
        /^KUPRA_2\.DAT: /.test(report) &&
        (stored === null || stored.length === 0),
      `${report} / ${JSON.stringify(stored)}`,
    );
    await context.close();
  });
}

// --- a replay past the polls any replay may take ----------------------------------------
test('a replay of wait 2000000000', async () => {
  const { url } = await origin();
  const context = await browser.newContext({ viewport: { width: 900, height: 600 } });
  const page = await open(context, url);
  const lines = replayLog.split('\n');
  const first = lines.findIndex((l) => !l.startsWith('#') && l.trim());
  lines.splice(first, 0, 'wait 2000000000');
  await page.goto(url + '#replay=' + Buffer.from(lines.join('\n')).toString('base64url'));
  await waitFor('the end of the run', 20000, () =>
    page.evaluate(() => !!window.kupra2 && window.kupra2.state() === 'ended'),
  );
  const report = await page.evaluate(() => window.kupra2.endMessage());
  check(
    'a replay asking for more polls than any replay may take is refused, with the limit',
    report === 'The replay cannot be played: the replay takes more than 20000000 polls',
    report,
  );
  await context.close();
});

// --- a phone on its side ----------------------------------------------------------------
test('a phone on its side', async () => {
  const { url } = await origin();
  const context = await browser.newContext({
    viewport: { width: 844, height: 390 },
    deviceScaleFactor: 3,
    isMobile: true,
    hasTouch: true,
  });
  const page = await open(context, url);
  const shot = (name) => page.screenshot({ path: path.join(os.tmpdir(), `kupra2-side-${name}.png`) });
  const tapOn = async (selector) => {
    const b = await page.locator(selector).boundingBox();
    await page.touchscreen.tap(b.x + b.width / 2, b.y + b.height / 2);
  };
  await tapOn('#louder');
  await waitFor('the status line', 5000, async () => (await statusText(page)).startsWith('Volume'));
  await shot('title');
  // Every control the page shows, and the status line, inside the screen.
  const outside = await page.evaluate(() =>
    [...document.querySelectorAll('button, #status, #volume')]
      .filter((e) => e.offsetParent !== null && !e.closest('#letters'))
      .map((e) => [e.id || e.textContent.trim(), e.getBoundingClientRect()])
      .filter(([, r]) => r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight)
      .map(
        ([name, r]) =>
          `${name} at ${Math.round(r.left)},${Math.round(r.top)}-${Math.round(r.right)},${Math.round(r.bottom)}`,
      ),
  );
  check(
    'a phone on its side: every control and the status line are on the screen',
    outside.length === 0,
    outside.join('; '),
  );
  // A game's end: the name entry's letters as buttons a finger can take.
  await upload(page, tableOf(0));
  await page.evaluate(() => window.kupra2.recordResult(5000, 1));
  await waitFor('the name entry', 20000, () => atNameEntry(page));
  await waitFor('the letters', 5000, () => page.evaluate(() => !document.getElementById('letters').hidden));
  await shot('name-entry');
  const widths = await page.evaluate(() =>
    [...document.querySelectorAll('#letters button')].map((b) => b.getBoundingClientRect().width),
  );
  check(
    'a phone on its side: the name entry has its 28 letters as buttons at least 24 CSS px wide',
    widths.length === 28 && widths.every((w) => w >= 24),
    JSON.stringify(widths.map(Math.round)),
  );
  await tapOn('#letters button:nth-child(4)');
  await tapOn('#letters button:nth-child(2)');
  await settle(page, 6, 30);
  const name = (await textLayer(page)).split('\n')[13];
  check('a phone on its side: taps on the letters take them', name.includes('ＤＢ'), name.trim());
  await tapOn('#pad-right [data-code=Escape]');
  await settle(page, 7, 250);
  await tapOn('#pad-right [data-code=Enter]');
  await waitFor('the save', 20000, async () => !(await page.evaluate(() => window.kupra2.playing())));
  // A replay, paused and sped up by taps on the picture.
  await page.goto(url + '#replay=' + Buffer.from(replayLog).toString('base64url'));
  await waitFor('the replay', 20000, () => page.evaluate(() => !!window.kupra2 && window.kupra2.replaying()));
  await waitFor("the replay's first polls", 20000, async () => trailingWait(await keyLog(page)) > 0);
  const picture = async (x) => {
    const b = await page.locator('#frame').boundingBox();
    await page.touchscreen.tap(b.x + b.width * x, b.y + b.height / 2);
  };
  const said = [];
  for (const [x, want] of [
    [0.25, /^Replay paused/],
    [0.75, /^Replay at x2/],
    [0.75, /^Replay at x4/],
  ]) {
    await picture(x);
    said.push(
      await waitFor(String(want), 5000, async () => want.test(await statusText(page)) && statusText(page)).catch(() =>
        statusText(page),
      ),
    );
  }
  await shot('replay');
  const statusBox = await page.locator('#status').boundingBox();
  check(
    'a phone on its side: a tap pauses the replay and taps speed it, its state on the status line on the screen',
    /^Replay paused/.test(said[0]) && /x2/.test(said[1]) && /x4/.test(said[2]) && statusBox.y + statusBox.height <= 390,
    JSON.stringify(said),
  );
  await context.close();
});

const only = process.env.KUPRA2_KEEP_TEST ? new RegExp(process.env.KUPRA2_KEEP_TEST) : null;
for (const c of cases) {
  if (only && !only.test(c.name)) continue;
  try {
    await c.run();
  } catch (e) {
    check(`${c.name} went to its end`, false, e.stack || e.message);
  }
}

check('no page error at any point', errors.length === 0, errors.slice(0, 3).join('; '));
await browser.close();
for (const s of servers) {
  s.closeAllConnections();
  s.close();
}
for (const t of temporary) fs.rmSync(t, { recursive: true, force: true });
end();
