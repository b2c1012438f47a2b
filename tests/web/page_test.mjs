// The page around the game, in headless Chromium through playwright-core,
// each part on a server (and so an origin, with its own storage) of its own:
//  - two tabs saving the BEST PLAYERS table together, and one after the
//    other while the first shows its table: both results are kept, a game
//    that places nothing keeps the other's entry, and a tab shows the other
//    tab's table when it next shows the table;
//  - a save that fails (the storage full, a write transaction broken off): the file error on the page, the table kept the one from
//    before, and the page plays on;
//  - a page that cannot play as usual says why: no IndexedDB (it plays
//    without), a deletion of its storage pending in another tab (it plays
//    without), kupra2.wasm missing, the program aborting;
//  - leaving with a result not yet saved asks first; on the title it does not;
//  - F1's help holds the game, F6/F7/F8 and their buttons set the sound,
//    kept over a reload;
//  - the picture's size by the window's rule at 1366x768 in the page and in
//    full screen, and on a phone on its side; the phone's buttons under the
//    thumbs upright and on its side, no keyboard help there; a tap on a
//    letter of the name entry takes it through the game's own arrow steps;
//  - game controllers as the window maps them;
//  - the service worker: the page plays offline after a first visit, and a
//    new build is taken at the next load.
// The last line is "N passed, N failed"; the exit status is 1 on a failure.
//
// usage: node page_test.mjs SITE_DIR
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  findChromium,
  keyLines,
  keyLog,
  serve,
  settle,
  tally,
  textLayer,
  trailingWait,
  waitFor,
  writeBuildList,
} from './web_common.mjs';

const siteDir = process.argv[2];
if (!siteDir) {
  console.error('usage: node page_test.mjs SITE_DIR');
  process.exit(2);
}
const { check, end } = tally(6);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const browser = await chromium.launch({
  executablePath: findChromium(),
  args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
});
const servers = [];
const errors = [];
// A server of its own: a fresh origin, with storage of its own.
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
    if (m.type() === 'error' && !expected(m.text())) errors.push(`console: ${m.text()} (${m.location().url})`);
  });
  return page;
}

const statusText = (page) => page.evaluate(() => document.getElementById('status').textContent);

async function open(context, url, expected) {
  const page = watch(await context.newPage(), expected);
  await page.goto(url);
  await waitFor('the page', 10000, () => page.evaluate(() => !!window.kupra2));
  await waitFor('the title menu', 20000, async () => trailingWait(await keyLog(page)) > 0);
  return page;
}

const letters = 'ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ';
// Waits for the name entry to take keys: past the polls that throw away
// the keys typed before it.
const nameEntry = (page) =>
  waitFor(
    'the name entry',
    20000,
    async () => (await textLayer(page)).includes(letters) && trailingWait(await keyLog(page)) > 250,
  );
// The end of a game with `score`: the name entry, where `name` (a letter)
// is walked to and taken, then Esc; the table shows the new entry.
async function toTable(page, score, letter) {
  await page.evaluate((s) => window.kupra2.recordResult(s, 1), score);
  await nameEntry(page);
  const keys = [];
  for (let i = 0; i < letters.indexOf(letter); i++) keys.push('ArrowRight');
  keys.push('Enter', 'Escape');
  for (const k of keys) await page.keyboard.press(k);
  await settle(page, keys.length, 250);
  return keys.length;
}
// Dismisses the table, which saves it; waits until the table is kept (the
// page no longer asks before it is left) and the title shows, or the run
// has ended (when the save fails).
async function keep(page) {
  await page.keyboard.press('Enter');
  await waitFor('the save', 20000, async () => {
    if ((await page.evaluate(() => window.kupra2.state())) === 'ended') return true;
    if (await page.evaluate(() => window.kupra2.playing())) return false;
    const log = await keyLog(page);
    return /\nenter\n/.test(log) && trailingWait(log) > 0;
  });
}

// The table in the browser's storage, straight from IndexedDB: the scores
// and the names (in UTF-8) of its lines.
async function storedTable(page) {
  const bytes = await page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const request = indexedDB.open('/kupra2');
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
          const db = request.result;
          const get = db.transaction(['FILE_DATA']).objectStore('FILE_DATA').get('/kupra2/KUPRA_2.DAT');
          get.onsuccess = () => {
            db.close();
            resolve(get.result ? [...get.result.contents] : null);
          };
          get.onerror = () => reject(get.error);
        };
      }),
  );
  if (!bytes) return null;
  const text = Buffer.from(bytes).toString('latin1');
  return text
    .split('\r\n')
    .filter(Boolean)
    .map((line) => {
      const [score, , name] = line.split(',');
      const raw = Buffer.from(name.replace(/"/g, ''), 'latin1');
      let shown = '';
      for (let i = 0; i + 1 < raw.length; i += 2) {
        const c = (raw[i] << 8) | raw[i + 1];
        shown += c >= 0x8260 && c <= 0x8279 ? letters[c - 0x8260] : '?';
      }
      return `${Number(score)} ${shown}`;
    });
}

const zeros = Buffer.from(Array.from({ length: 10 }, () => '0,0,"","1993-01-01"\r\n').join(''), 'latin1');

try {
  // --- two tabs ------------------------------------------------------------------------
  {
    const { url } = await origin();
    const context = await browser.newContext({ viewport: { width: 900, height: 600 } });
    // A table of ten zero scores: every result below places.
    const a = await open(context, url);
    await a.evaluate((z) => window.kupra2.upload(new Uint8Array(z)), [...zeros]);
    await waitFor(
      'the title',
      20000,
      async () => (await statusText(a)).startsWith('Loaded') && trailingWait(await keyLog(a)) > 0,
    );
    const b = await open(context, url);
    // Both at their tables with a new entry, then both dismissed at once.
    await toTable(a, 5000, 'Ａ');
    await toTable(b, 4000, 'Ｂ');
    await Promise.all([keep(a), keep(b)]);
    let table = await storedTable(a);
    check(
      'two tabs saving together keep both results',
      table && table.includes('5000 Ａ') && table.includes('4000 Ｂ'),
      JSON.stringify(table),
    );
    // One tab shows its table while the other saves, and saves later.
    await toTable(a, 3000, 'Ｃ');
    await toTable(b, 2000, 'Ｄ');
    await keep(b);
    await sleep(1500);
    await keep(a);
    table = await storedTable(a);
    check(
      "a tab saving after another's save keeps the other's result",
      table && ['5000 Ａ', '4000 Ｂ', '3000 Ｃ', '2000 Ｄ'].every((e) => table.includes(e)),
      JSON.stringify(table),
    );
    // A result that places nothing: its save keeps the other's new entry.
    await a.evaluate(() => window.kupra2.recordResult(-1, 0));
    await waitFor('the table', 20000, async () => (await textLayer(a)).includes('ＢＥＳＴ'));
    await settle(a, 0, 250);
    await toTable(b, 2500, 'Ｅ');
    await keep(b);
    await keep(a);
    table = await storedTable(a);
    check(
      "a game that places nothing keeps the other tab's new entry",
      table && table.includes('2500 Ｅ'),
      JSON.stringify(table),
    );
    // The other tab's table, the next time this one shows the table.
    await a.keyboard.press('ArrowDown');
    await a.keyboard.press('Enter');
    await waitFor('the table', 20000, async () => (await textLayer(a)).includes('ＢＥＳＴ'));
    const shown = await textLayer(a);
    check(
      'a tab shows the table another tab saved the next time it shows the table',
      shown.includes('2500'),
      shown.split('\n').slice(8, 19).join(' | '),
    );
    // Nothing of a save is left behind in storage.
    const keys = await a.evaluate(
      () =>
        new Promise((resolve) => {
          const request = indexedDB.open('/kupra2');
          request.onsuccess = () => {
            const db = request.result;
            const all = db.transaction(['FILE_DATA']).objectStore('FILE_DATA').getAllKeys();
            all.onsuccess = () => {
              db.close();
              resolve(all.result);
            };
          };
        }),
    );
    // The table and the games' logs, nothing else: no lock, no temporary file.
    const leftovers = keys.filter(
      (k) => k !== '/kupra2/KUPRA_2.DAT' && !/^\/kupra2\/(last-game\.keys|(recent|best-players)\/[^/]+\.keys)$/.test(k),
    );
    check(
      "the storage holds the table and the games' logs alone",
      keys.includes('/kupra2/KUPRA_2.DAT') && leftovers.length === 0,
      JSON.stringify(keys),
    );
    await context.close();
  }

  // --- storage slow to open ------------------------------------------------------------
  {
    const { url } = await origin();
    const context = await browser.newContext({ viewport: { width: 900, height: 600 } });
    // On the page opened with #slow, every open of the storage is held
    // until the game has shown its first picture, or for two seconds at
    // most (less than the page waits before it gives up on the storage):
    // a page that waited for its storage before it started its game shows
    // no picture until then.
    await context.addInitScript(() => {
      if (location.hash !== '#slow') return;
      const open = IDBFactory.prototype.open;
      const held = [];
      window.kupra2Released = null;
      const release = () => {
        if (window.kupra2Released !== null) return;
        window.kupra2Released = performance.now();
        for (const go of held) go();
      };
      const poll = setInterval(() => {
        if (window.kupra2 && window.kupra2.figures.firstPicture) {
          clearInterval(poll);
          release();
        }
      }, 5);
      setTimeout(release, 2000);
      IDBFactory.prototype.open = function (...args) {
        const request = {};
        const go = () => {
          const real = open.apply(this, args);
          for (const on of ['onupgradeneeded', 'onsuccess', 'onerror', 'onblocked'])
            if (request[on]) real[on] = request[on];
          Object.defineProperty(request, 'result', { get: () => real.result });
          Object.defineProperty(request, 'error', { get: () => real.error });
        };
        // Once let open, every open is the browser's own.
        if (window.kupra2Released !== null) return open.apply(this, args);
        held.push(go);
        return request;
      };
    });
    const first = await open(context, url);
    const table = Buffer.from(
      '7777,3,"","1993-01-01"\r\n' + zeros.toString('latin1').split('\r\n').slice(1).join('\r\n'),
      'latin1',
    );
    await first.evaluate((t) => window.kupra2.upload(new Uint8Array(t)), [...table]);
    await waitFor('the upload', 20000, async () => (await statusText(first)).startsWith('Loaded'));
    await first.close();
    const page = watch(await context.newPage());
    await page.goto(url + '#slow');
    await waitFor(
      'the title menu',
      20000,
      async () => (await page.evaluate(() => !!window.kupra2)) && trailingWait(await keyLog(page)) > 0,
    );
    const times = await page.evaluate(() => [window.kupra2.figures.firstPicture, window.kupra2Released]);
    check(
      'the first picture shows before the storage has opened',
      times[1] !== null && times[0] <= times[1],
      `first picture at ${times[0]} ms, storage let open at ${times[1]} ms`,
    );
    // The BEST PLAYERS item at once: the game's read waits for the stored table.
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await waitFor('the table', 20000, async () => (await textLayer(page)).includes('ＢＥＳＴ'));
    await settle(page, 2, 60);
    const shown = await textLayer(page);
    check(
      'the table chosen before the storage has opened is the stored one',
      shown.includes('7777'),
      shown.split('\n').slice(8, 19).join(' | '),
    );
    await context.close();
  }

  // --- a failing save -----------------------------------------------------------------
  for (const how of ['quota', 'abort']) {
    const { url } = await origin();
    const context = await browser.newContext({ viewport: { width: 900, height: 600 } });
    // Once asked to, the storage refuses a write as full (Chromium here
    // takes DevTools' Storage.overrideQuotaForOrigin and goes on writing,
    // so the test gives the browser's QuotaExceededError itself), or the
    // browser breaks the write transaction off.
    await context.addInitScript(() => {
      const put = IDBObjectStore.prototype.put;
      IDBObjectStore.prototype.put = function (...args) {
        if (window.kupra2BreakWrites === 'quota')
          throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
        const r = put.apply(this, args);
        if (window.kupra2BreakWrites === 'abort') this.transaction.abort();
        return r;
      };
    });
    const page = await open(context, url);
    await page.evaluate((z) => window.kupra2.upload(new Uint8Array(z)), [...zeros]);
    await waitFor(
      'the title',
      20000,
      async () => (await statusText(page)).startsWith('Loaded') && trailingWait(await keyLog(page)) > 0,
    );
    const before = await storedTable(page);
    await page.evaluate((h) => {
      window.kupra2BreakWrites = h;
    }, how);
    const sent = await toTable(page, 5000, 'Ａ');
    const barTop = () => page.evaluate(() => document.getElementById('bar').getBoundingClientRect().top);
    const barBefore = await barTop();
    await page.keyboard.press('Enter');
    const ended = await waitFor('the end of the run', 15000, () =>
      page.evaluate(() => window.kupra2.state() === 'ended'),
    ).then(
      () => true,
      () => false,
    );
    const report = await page.evaluate(() => document.getElementById('end-text').textContent);
    const said = await statusText(page);
    const why = how === 'quota' ? 'full' : 'broke off';
    check(
      `a save that fails (${how}) ends the run with the file error on the page`,
      ended && report.startsWith('KUPRA_2.DAT: the browser did not keep it') && report.includes(why),
      report,
    );
    check(`the page says the table kept is the one from before (${how})`, said.includes('the one from before'), said);
    const barAfter = await barTop();
    check(
      `the end box moves none of the page's buttons (${how})`,
      barAfter === barBefore,
      `${barBefore} / ${barAfter}`,
    );
    const after = await storedTable(page);
    check(`the stored table is the one from before (${how})`, JSON.stringify(after) === JSON.stringify(before));
    // The page plays on: again, and the quit key ends with the credits.
    await page.click('#again');
    await waitFor('the title again', 20000, async () => trailingWait(await keyLog(page)) > 0);
    await page.keyboard.press('Pause');
    const quit = await waitFor('the credits', 10000, () => page.evaluate(() => window.kupra2.state() === 'ended')).then(
      () => true,
      () => false,
    );
    check(`after the failed save the page plays on and takes Pause (${how})`, quit && sent > 0);
    await context.close();
  }

  // --- a page that cannot play as usual ---------------------------------------------------------
  {
    const { url } = await origin();
    const context = await browser.newContext();
    await context.addInitScript(() => {
      Object.defineProperty(window, 'indexedDB', { value: undefined });
    });
    const page = await open(context, url);
    const said = await waitFor('the sentence', 10000, async () => {
      const t = await statusText(page);
      return /no storage/.test(t) && t;
    }).catch(() => statusText(page));
    check(
      'without IndexedDB the game plays and the page says the table lasts only as long as the page',
      /no storage/.test(said) && /lasts only as long as this page/.test(said),
      said,
    );
    await context.close();
  }
  {
    const { url } = await origin();
    const context = await browser.newContext();
    // Another tab holds the storage open and asks for its deletion, which
    // waits for that tab to let go.
    // (A page without an icon of its own asks for /favicon.ico.)
    const holder = watch(await context.newPage(), (text) => /404/.test(text));
    await holder.goto(url + 'manifest.webmanifest');
    await holder.evaluate(
      () =>
        new Promise((resolve) => {
          const request = indexedDB.open('/kupra2');
          request.onsuccess = () => {
            window.held = request.result;
            window.deletion = indexedDB.deleteDatabase('/kupra2');
            resolve();
          };
        }),
    );
    const page = await open(context, url);
    // The game plays at once; the page says why the table is not kept as
    // soon as it has given up waiting for the storage.
    const said = await waitFor('the sentence', 10000, async () => {
      const t = await statusText(page);
      return /deleting its storage/.test(t) && t;
    }).catch(() => statusText(page));
    check(
      'with a deletion of the storage pending the game plays and the page says why',
      /deleting its storage/.test(said),
      said,
    );
    await context.close();
  }
  {
    const { url } = await origin();
    const context = await browser.newContext();
    const page = watch(await context.newPage(), () => true);
    await page.route('**/kupra2.wasm', (route) => route.fulfill({ status: 404, body: '' }));
    await page.goto(url);
    const notice = await waitFor('the sentence', 10000, () =>
      page.evaluate(() => {
        const n = document.getElementById('notice');
        return !n.hidden && /could not be loaded/.test(n.textContent) && n.textContent;
      }),
    ).catch(() => '');
    check('a missing kupra2.wasm gives a sentence on the page', /kupra2\.wasm/.test(notice), notice);
    await page.unroute('**/kupra2.wasm');
    // The program's code under another type than application/wasm, as a
    // plain server may give it: compiling while fetching fails, and the page
    // compiles it from its bytes and plays.
    const wasm = fs.readFileSync(path.join(siteDir, 'kupra2.wasm'));
    await page.route('**/kupra2.wasm', (route) =>
      route.fulfill({ status: 200, contentType: 'application/octet-stream', body: wasm }),
    );
    await page.goto(url);
    const plays = await waitFor('the title', 20000, async () =>
      page.evaluate(
        () => !!window.kupra2 && window.kupra2.state() === 'running' && /^wait \d+/m.test(window.kupra2.keyLog()),
      ),
    ).catch(() => false);
    check('kupra2.wasm given as application/octet-stream: the game starts', plays === true, String(plays));
    await page.unroute('**/kupra2.wasm');
    await page.goto(url);
    await waitFor('the title', 20000, async () => page.evaluate(() => !!window.kupra2));
    await page.evaluate(() => {
      try {
        window.abort('a test');
      } catch (e) {}
    });
    const stopped = await page.evaluate(
      () => !document.getElementById('notice').hidden && document.getElementById('notice').textContent,
    );
    check(
      'a program that aborts gives a sentence on the page',
      /stopped on an error/.test(stopped || ''),
      String(stopped),
    );
    await context.close();
  }
  {
    // The code is fetched once, by the page's head, which compiles it as it
    // arrives; the loader takes that module and fetches nothing again.
    const { url } = await origin();
    const context = await browser.newContext();
    const page = watch(await context.newPage());
    const fetched = [];
    page.on('request', (r) => {
      if (/kupra2\.wasm$/.test(r.url())) fetched.push(r.url());
    });
    await page.goto(url);
    await waitFor('the title', 20000, async () =>
      page.evaluate(() => !!window.kupra2 && window.kupra2.figures.firstPicture),
    );
    check('kupra2.wasm is fetched once', fetched.length === 1, `${fetched.length} fetches`);
    await context.close();
  }

  // --- leaving, help, sound ---------------------------------------------------------------------
  {
    const { url } = await origin();
    const context = await browser.newContext({ viewport: { width: 1366, height: 768 } });
    let page = await open(context, url);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowUp');
    let asked = false;
    page.on('dialog', (d) => {
      if (d.type() === 'beforeunload') asked = true;
      d.dismiss().catch(() => {});
    });
    // On the title nothing is lost.
    await page.close({ runBeforeUnload: true });
    await sleep(300);
    check('leaving from the title asks nothing', !asked && page.isClosed());

    page = await open(context, url);
    await page.keyboard.press('ArrowDown');
    await toTable(page, 5000, 'Ａ');
    asked = false;
    page.on('dialog', (d) => {
      if (d.type() === 'beforeunload') asked = true;
      d.dismiss().catch(() => {});
    });
    await page.close({ runBeforeUnload: true });
    await waitFor('the question', 5000, () => asked).catch(() => {});
    check('leaving the table with a new entry not yet saved asks first', asked && !page.isClosed());

    // F1: the help over the picture; the game waits, and the key that
    // closes it does nothing else.
    await page.keyboard.press('F1');
    const help = await page.evaluate(() => !document.getElementById('help-box').hidden && window.kupra2.held());
    // (A poll under way as F1 came may still be counted.)
    await sleep(100);
    const log = await keyLog(page);
    await sleep(300);
    const heldLog = await keyLog(page);
    await page.keyboard.press('ArrowLeft');
    await sleep(200);
    const closed = await page.evaluate(() => document.getElementById('help-box').hidden && !window.kupra2.held());
    check(
      'F1 shows the help, and the game waits while it shows',
      help && heldLog === log,
      `${help} ${heldLog.length - log.length}`,
    );
    check(
      'a key closes the help and does nothing else',
      closed && keyLines(await keyLog(page)).length === keyLines(log).length,
    );
    // The sound: F8 mute, F6 and F7 volume, and their buttons.
    await page.keyboard.press('F8');
    let s = await page.evaluate(() => [window.kupra2.settings(), window.kupra2.audioLevel()]);
    check('F8 turns the sound off', s[0].muted === true && s[1] === 0, JSON.stringify(s));
    await page.keyboard.press('F8');
    await page.keyboard.press('F6');
    await page.keyboard.press('F6');
    await page.keyboard.press('F7');
    s = await page.evaluate(() => [window.kupra2.settings(), window.kupra2.audioLevel()]);
    check(
      'F6 and F7 step the volume by ten',
      s[0].volume === 90 && !s[0].muted && Math.abs(s[1] - 0.9) < 1e-6,
      JSON.stringify(s),
    );
    await page.click('#softer');
    await page.click('#mute');
    s = await page.evaluate(() => [window.kupra2.settings(), document.getElementById('volume').textContent]);
    check('the buttons set them too', s[0].volume === 80 && s[0].muted && s[1] === '80 %', JSON.stringify(s));
    const page2 = await open(context, url);
    s = await page2.evaluate(() => window.kupra2.settings());
    check('the sound settings are kept over a reload', s.volume === 80 && s.muted, JSON.stringify(s));

    // The picture at 1366x768 in the page: the window's rule in the space
    // the page leaves it.
    const inPage = await page2.evaluate(() => window.kupra2.layout());
    const rule = (w, h) => {
      const fw = w * 400 <= h * 640 ? w : Math.floor((h * 640 + 200) / 400);
      const fh = w * 400 <= h * 640 ? Math.floor((w * 400 + 320) / 640) : h;
      const s = Math.min(Math.floor(w / 640), Math.floor(h / 400));
      return s >= 1 && 640 * s * 10 >= fw * 9 ? [640 * s, 400 * s] : [fw, fh];
    };
    const want = rule(Math.floor(inPage.spaceWidth), Math.floor(inPage.spaceHeight));
    check(
      "at 1366x768 the picture in the page is the window's rule for its space (the largest 16:10)",
      inPage.width === want[0] &&
        inPage.height === want[1] &&
        !inPage.sharp &&
        inPage.width > 1000 &&
        inPage.prescale === 2,
      JSON.stringify(inPage),
    );
    const box = await page2.evaluate(() => {
      const r = document.getElementById('view').getBoundingClientRect();
      return [r.width, r.height];
    });
    check(
      'the picture shows at that size',
      Math.abs(box[0] - inPage.width) < 1 && Math.abs(box[1] - inPage.height) < 1,
      JSON.stringify(box),
    );
    await page2.screenshot({ path: path.join(os.tmpdir(), 'kupra2-page-1366x768.png') });
    await context.close();
  }
  {
    const { url } = await origin();
    const context = await browser.newContext({
      viewport: { width: 1366, height: 768 },
      screen: { width: 1366, height: 768 },
    });
    const page = await open(context, url);
    await page.click('#full');
    const full = await waitFor('the full screen', 5000, () =>
      page.evaluate(() => {
        const l = window.kupra2.layout();
        return l && l.fullscreen && l;
      }),
    ).catch(() => null);
    check(
      'at 1366x768 in full screen the picture is 1229x768',
      full && full.width === 1229 && full.height === 768,
      JSON.stringify(full),
    );
    await page.screenshot({ path: path.join(os.tmpdir(), 'kupra2-page-1366x768-full.png') });
    await context.close();
  }

  // --- phones -----------------------------------------------------------------------------------
  for (const [w, h, name] of [
    [844, 390, 'on its side'],
    [390, 844, 'upright'],
  ]) {
    const { url } = await origin();
    const context = await browser.newContext({
      viewport: { width: w, height: h },
      deviceScaleFactor: 3,
      isMobile: true,
      hasTouch: true,
    });
    const page = await open(context, url);
    const at = await page.evaluate(() => {
      const r = (id) => {
        const b = document.getElementById(id).getBoundingClientRect();
        return { l: b.left, r: b.right, t: b.top, b: b.bottom };
      };
      const shown = (sel) => [...document.querySelectorAll(sel)].some((e) => e.offsetParent !== null);
      return {
        frame: r('frame'),
        bar: r('bar'),
        left: r('pad-left'),
        right: r('pad-right'),
        keysHelp: shown('#help .for-keys'),
        layout: window.kupra2.layout(),
        arrows: r('pad-left'),
        enter: document.querySelector('#pad-right [data-code=Enter]') !== null,
      };
    });
    const thumbs =
      at.left.r <= w / 2 &&
      at.right.l >= w / 2 &&
      at.left.b <= h &&
      at.right.b <= h &&
      at.left.b > h * 0.6 &&
      at.right.b > h * 0.6;
    const placed =
      w > h ? at.left.r <= at.frame.l && at.right.l >= at.frame.r : at.left.t >= at.frame.b && at.right.t >= at.frame.b;
    check(
      `a phone ${name}: the arrows under the left thumb, Enter and Esc under the right`,
      thumbs && placed && at.enter,
      JSON.stringify(at),
    );
    check(`a phone ${name}: no keyboard help`, !at.keysHelp);
    if (w > h) {
      check(
        "a phone on its side: the picture fills the height the page's bar leaves below it",
        at.frame.b >= at.bar.t - 12 && at.bar.b <= h && Math.abs(at.layout.width / at.layout.height - 1.6) < 0.01,
        JSON.stringify(at.layout),
      );
      // A tap on a letter of the name entry takes it, by the game's arrows.
      await toTable(page, 0, 'Ａ').catch(() => {});
      await page.evaluate(() => window.kupra2.recordResult(5000, 1));
      await nameEntry(page);
      const tap = async (letter) => {
        const i = letters.indexOf(letter);
        const box = await page.evaluate(() => {
          const b = document.getElementById('view').getBoundingClientRect();
          return [b.left, b.top, b.width, b.height];
        });
        await page.touchscreen.tap(
          box[0] + (((11 + 2 * i) * 8 + 8) * box[2]) / 640,
          box[1] + ((17 * 16 + 8) * box[3]) / 400,
        );
      };
      await tap('Ｄ');
      await tap('Ｂ');
      const log = await settle(page, 6, 30);
      const name = (await textLayer(page)).split('\n')[13];
      check(
        "taps on letters of the name entry take them through the game's arrow steps",
        name.includes('ＤＢ') && keyLines(log).join(' ') === 'right right right enter left left enter',
        `${name.trim()} / ${keyLines(log).join(' ')}`,
      );
    }
    await page.screenshot({ path: path.join(os.tmpdir(), `kupra2-phone-${w}x${h}.png`) });
    await context.close();
  }

  // --- a loaded file of forty entries ----------------------------------------------------------
  {
    const { url } = await origin();
    const context = await browser.newContext();
    const page = await open(context, url);
    const forty = Buffer.from(
      Array.from({ length: 40 }, (_, k) => `${4000 - k * 100},1,"","1993-01-01"\r\n`).join(''),
      'latin1',
    );
    await page.evaluate((b) => window.kupra2.upload(new Uint8Array(b)), [...forty]);
    const said = await waitFor('the load', 10000, async () => {
      const t = await statusText(page);
      return t.startsWith('Loaded') && t;
    });
    const kept = await storedTable(page);
    check(
      'a loaded file of forty entries keeps the ten the game reads and says the rest was dropped',
      kept &&
        kept.length === 10 &&
        kept[9] === '3100 ' &&
        /the rest of the file \(30 entries more\) was dropped/.test(said),
      `${JSON.stringify(kept)} / ${said}`,
    );
    await context.close();
  }

  // --- game controllers ---------------------------------------------------------------------------
  {
    const { url } = await origin();
    const context = await browser.newContext();
    // A controller with the standard mapping, its buttons set by the test.
    await context.addInitScript(() => {
      const buttons = Array.from({ length: 17 }, () => ({ pressed: false, value: 0 }));
      const pad = { index: 0, id: 'test pad', connected: true, mapping: 'standard', buttons, axes: [0, 0, 0, 0] };
      navigator.getGamepads = () => [pad];
      window.setPadButtons = (down) => {
        buttons.forEach((b, i) => {
          b.pressed = down.includes(i);
        });
      };
    });
    const page = await open(context, url);
    await page.evaluate(() => window.dispatchEvent(new Event('gamepadconnected')));
    for (const down of [[13], [], [12], [], [15], [], [14], [], [1], [], [8], [8, 9]]) {
      await page.evaluate((d) => window.setPadButtons(d), down);
      await sleep(80);
    }
    await waitFor('the end', 5000, () => page.evaluate(() => window.kupra2.state() === 'ended')).catch(() => {});
    const log = await keyLog(page);
    check(
      "a controller: the d-pad's arrows, B for Esc, Start with Back the quit key",
      keyLines(log).join(' ') === 'down up right left esc quit',
      keyLines(log).join(' '),
    );
    await context.close();
  }

  // --- offline ---------------------------------------------------------------------------------------
  {
    // A copy of the site, so that a new build can be put in its place.
    const copy = fs.mkdtempSync(path.join(os.tmpdir(), 'kupra2-site-'));
    for (const f of fs.readdirSync(siteDir)) fs.copyFileSync(path.join(siteDir, f), path.join(copy, f));
    const { server, url } = await origin(copy);
    const context = await browser.newContext();
    // Offline, the worker's try of the network fails, as it should.
    const page = await open(context, url, (text) => /ERR_CONNECTION_REFUSED/.test(text));
    await waitFor('the service worker', 10000, () => page.evaluate(() => navigator.serviceWorker.controller !== null));
    const html = fs.readFileSync(path.join(copy, 'index.html'), 'utf8');
    fs.writeFileSync(
      path.join(copy, 'index.html'),
      html.replace('<title>kupra2</title>', '<title>kupra2 (new)</title>'),
    );
    // A whole new build: its list names its files as they are.
    writeBuildList(copy);
    await page.reload();
    check('a new build is taken at the next load', (await page.title()) === 'kupra2 (new)', await page.title());
    await waitFor('the title', 20000, async () => page.evaluate(() => !!window.kupra2));
    await sleep(300);
    server.closeAllConnections();
    await new Promise((r) => server.close(r));
    await page.reload();
    const offline = await waitFor(
      'the title offline',
      20000,
      async () => (await page.evaluate(() => !!window.kupra2)) && trailingWait(await keyLog(page)) > 0,
    ).then(
      () => true,
      () => false,
    );
    check('the page plays offline after a visit', offline && (await page.title()) === 'kupra2 (new)');
    await context.close();
    fs.rmSync(copy, { recursive: true, force: true });
  }
} catch (e) {
  check('the run went to its end', false, e.stack || e.message);
}

check('no page error at any point', errors.length === 0, errors.slice(0, 3).join('; '));
await browser.close();
for (const s of servers) {
  s.closeAllConnections();
  s.close();
}
end();
