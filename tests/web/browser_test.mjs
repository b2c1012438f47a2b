// The browser test: the game's page (the browser build's site folder),
// served on 127.0.0.1, in one engine (Chromium, Firefox or WebKit, through
// the drivers in drivers/), and checked against the sim tool:
//  - the title's canvas is the sim's picture pixel for pixel (the menu items
//    aside, whose colour cycles), and so is the playing screen after a few
//    moves: the page keeps a log of its polls in the sim's key-script form,
//    which the sim replays;
//  - the arrows, Enter and Escape reach the game, and the page (taller than
//    the window) does not scroll;
//  - the sounds: each tone lasts its ticks on the Web Audio clock (within
//    2 %), in blocks that follow each other without a gap, one tone after
//    the other (after a silence too, never stacked at one instant), and
//    each sound call returns when its sound has played (allowing for the
//    engine's clock steps); the first key's own sound is heard;
//  - the quit key (Pause, or Ctrl+C) ends with the credits on the canvas
//    (during a game once Enter has answered its question),
//    and the page offers to start again;
//  - KUPRA_2.DAT in the browser's storage: a malformed file is refused with
//    the reader's report and the stored file left as it was; a good one is
//    taken; a played game's result is in the BEST PLAYERS table after a
//    reload, in the very bytes the sim writes for the same play; the
//    download gives those bytes; a malformed stored file ends the run with
//    its one-line report on the page;
//  - no page error at any point.
// The last line is "N passed, N failed"; the exit status is 1 on a failure.
//
// usage: node browser_test.mjs SITE_DIR KUPRA2_SIM [chromium|firefox|webkit]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  storedBytes,
  canvasPixels,
  cellCentreX,
  cellCentreY,
  decodePng,
  engineDriver,
  keyLines,
  keyLog,
  press,
  serve,
  settle,
  tally,
  textLayer,
  topCellY,
  trailingWait,
  waitFor,
} from './web_common.mjs';

const [siteDir, simPath, engine = 'chromium'] = process.argv.slice(2);
if (!siteDir || !simPath) {
  console.error('usage: node browser_test.mjs SITE_DIR KUPRA2_SIM [chromium|firefox|webkit]');
  process.exit(2);
}
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kupra2-web-'));
const { check, end } = tally(12, engine);

const seconds_per_tick = 1 / 18.2;
const W = 640;
const H = 400;

// --- the sim tool ---------------------------------------------------------------

let simRuns = 0;
// Replays a key script; returns the picture, the text layer and the folder
// (with the KUPRA_2.DAT the run leaves).
function simPlay(keys, { table = null, date = null } = {}) {
  const dir = path.join(work, `sim${++simRuns}`);
  fs.mkdirSync(dir);
  if (table) fs.writeFileSync(path.join(dir, 'KUPRA_2.DAT'), table);
  fs.writeFileSync(path.join(dir, 'keys'), keys);
  const args = [
    'play',
    '--dir',
    dir,
    '--keys',
    path.join(dir, 'keys'),
    '--png',
    path.join(dir, 'screen.png'),
    '--text',
    path.join(dir, 'text'),
  ];
  if (date) args.push('--date', date);
  let out;
  try {
    out = execFileSync(simPath, args, { encoding: 'utf8' });
  } catch (e) {
    out = String(e.stdout || '') + String(e.stderr || '');
  }
  return { dir, out, picture: decodePng(fs.readFileSync(path.join(dir, 'screen.png'))) };
}

// Pixels that differ between the canvas (RGBA) and a picture (RGB), outside
// the rows skipped.
function differences(canvas, picture, skipRows = () => false) {
  let count = 0;
  let first = null;
  for (let y = 0; y < H; y++) {
    if (skipRows(y)) continue;
    for (let x = 0; x < W; x++) {
      const c = (y * W + x) * 4;
      const p = (y * W + x) * 3;
      if (
        canvas[c] !== picture.rgb[p] ||
        canvas[c + 1] !== picture.rgb[p + 1] ||
        canvas[c + 2] !== picture.rgb[p + 2]
      ) {
        count++;
        if (!first) first = `(${x}, ${y})`;
      }
    }
  }
  return count === 0 ? '' : `${count} pixels differ, the first at ${first}`;
}

// --- the run --------------------------------------------------------------------------

const browser = await (await engineDriver(engine)).launch();
const server = await serve(siteDir, { recordErrors: browser.needsErrorRecorder });
const url = `http://127.0.0.1:${server.address().port}/`;
const page = await browser.newPage({ width: 900, height: 560 });

async function startPage() {
  await page.goto(url);
  await waitFor('the page', 10000, () => page.evaluate(() => !!window.kupra2));
  await page.focus('#screen');
  // The title is drawn once the menu polls.
  return waitFor('the title menu', 20000, async () => trailingWait(await keyLog(page)) > 0);
}

// Every tone in the list lasts its ticks on the audio clock, its blocks
// cover it without a gap, and its call returned when it had played.
async function checkTones(name, sounds) {
  const blocks = await page.evaluate(() => window.kupra2.blocks.slice());
  // The engine's audio clock as the page measured it: a reading lags what
  // plays by up to its step.
  const clock = await page.evaluate(() => window.kupra2.audioClock());
  const tones = sounds.filter((s) => s.audible && s.what.startsWith('tone '));
  const bad = [];
  // One after the other, never two at one instant (as blips stacked after
  // a silence would be).
  for (let i = 1; i < tones.length; i++) {
    if (tones[i].begin < tones[i - 1].end - 1e-6)
      bad.push(
        `${tones[i].what} begins at ${tones[i].begin.toFixed(4)}, before ${tones[i - 1].what} ends at ${tones[i - 1].end.toFixed(4)}`,
      );
  }
  for (const s of tones) {
    const ticks = Number(s.what.split(' ')[2]);
    const want = ticks * seconds_per_tick;
    const length = s.end - s.begin;
    if (Math.abs(length - want) > 0.02 * want)
      bad.push(`${s.what} lasts ${length.toFixed(5)} s, not ${want.toFixed(5)}`);
    // The blocks that cover the tone, end to end.
    // (The first may begin before the tone: with the end of the one before.)
    let at = null;
    for (const b of blocks
      .filter((b) => !b.calledBack && b.when + b.samples / b.rate > s.begin + 1e-6 && b.when < s.end - 1e-6)
      .sort((a, b) => a.when - b.when)) {
      const from = at === null ? Math.min(b.when, s.begin) : at;
      if (b.when > from + 1e-6) bad.push(`${s.what}: a gap of ${(b.when - from).toFixed(6)} s on the clock`);
      if (b.when < from - 1e-6) bad.push(`${s.what}: two blocks overlap by ${(from - b.when).toFixed(6)} s`);
      at = b.when + b.samples / b.rate;
    }
    if (at === null) at = s.begin;
    if (at < s.end - 1e-6) bad.push(`${s.what}: no sound after ${at}`);
    // It returns in time for the next sound to follow on, when (about) its
    // sound has played, not before.
    if (s.returned < s.end - 0.03 - 2 * clock.step || s.returned > s.end + 0.05)
      bad.push(`${s.what} returned at ${s.returned.toFixed(4)}, its sound ends at ${s.end.toFixed(4)}`);
  }
  check(name, tones.length > 0 && bad.length === 0, tones.length ? bad.slice(0, 3).join('; ') : 'no tone was heard');
  console.log(
    `     the audio clock: steps of ${(clock.step * 1000).toFixed(1)} ms, started or woken within ${clock.wake.toFixed(0)} ms`,
  );
}

try {
  // --- the title --------------------------------------------------------------------
  await startPage();
  let log = await keyLog(page);
  const title = await canvasPixels(page);
  const menuRows = (y) => y >= 15 * 16 && y < 18 * 16; // text rows 16-18
  check(
    "the title is the sim's picture (the menu items aside)",
    !differences(title, simPlay(log).picture, menuRows),
    differences(title, simPlay(log).picture, menuRows),
  );
  const figures = await page.evaluate(() => window.kupra2.figures);
  console.log(`     first picture ${figures.firstPicture.toFixed(0)} ms after navigation`);

  // --- keys ----------------------------------------------------------------------------
  const scrollable = await page.evaluate(() => document.scrollingElement.scrollHeight > window.innerHeight);
  check('the page is taller than the window (so that keys could scroll it)', scrollable);
  await press(
    page,
    'ArrowDown',
    'ArrowUp',
    'ArrowRight',
    'ArrowLeft',
    'Escape',
    'Numpad2',
    'Numpad8',
    'Space',
    'PageDown',
    'End',
  );
  log = await settle(page, 8);
  const scrolled = await page.evaluate(() => window.scrollY);
  check(
    'arrows, Escape and the keypad reach the game',
    keyLines(log).join(' ') === 'down up right left esc down up char  ',
    keyLines(log).join(' '),
  );
  check('keys on the canvas do not scroll the page', scrolled === 0, `scrolled to ${scrolled}`);
  // Running, or already asleep after two seconds without a sound.
  const audioState = await page.evaluate(() => window.kupra2.audioState());
  check('the first key starts the sound', audioState === 'running' || audioState === 'asleep', audioState);

  // --- the table and the title's sounds ------------------------------------------------
  let sent = keyLines(log).length;
  await press(page, 'ArrowDown', 'Enter');
  sent += 2;
  log = await settle(page, sent, 250);
  let text = await textLayer(page);
  check(
    'Enter on the table item shows BEST PLAYERS as shipped',
    text.includes('ＢＥＳＴ　ＰＬＡＹＥＲＳ') && text.includes('ＨＩＲＯＳＨＩ'),
  );
  const soundsBefore = await page.evaluate(() => window.kupra2.sounds.length);
  await press(page, 'Enter');
  sent += 1;
  log = await settle(page, sent);
  const titleSounds = await page.evaluate((n) => window.kupra2.sounds.slice(n), soundsBefore);
  await checkTones("the title's blips last their ticks on the Web Audio clock", titleSounds);
  const fanfare = titleSounds.find((s) => s.what.startsWith('music '));
  const fanfareLength = (7 * 60) / 255;
  const took = fanfare ? fanfare.returned - fanfare.called : 0;
  check(
    "the fanfare's call lasts its tune on the Web Audio clock (within 2 %)",
    fanfare &&
      fanfare.audible &&
      Math.abs(took - fanfareLength) < 0.02 * fanfareLength &&
      fanfare.end - fanfare.begin > 0.99 * fanfareLength,
    fanfare ? `the call took ${took.toFixed(4)} s for ${fanfareLength.toFixed(4)} s` : 'no fanfare',
  );

  // --- the playing screen after a few moves ---------------------------------------------
  const soundsBeforePlay = await page.evaluate(() => window.kupra2.sounds.length);
  await press(page, 'Enter'); // the title starts again on its first item
  sent += 1;
  log = await settle(page, sent);
  await press(page, 'ArrowRight', 'ArrowRight', 'Enter');
  sent += 3;
  log = await settle(page, sent, 60);
  await press(page, 'ArrowLeft', 'Enter');
  sent += 2;
  log = await settle(page, sent, 60);
  const playing = await canvasPixels(page);
  log = await keyLog(page);
  const simPlaying = simPlay(log);
  check(
    "the playing screen after a few moves is the sim's picture of the same polls",
    !differences(playing, simPlaying.picture),
    differences(playing, simPlaying.picture),
  );
  const playSounds = await page.evaluate((n) => window.kupra2.sounds.slice(n), soundsBeforePlay);
  await checkTones("the moves' tones last their ticks on the Web Audio clock, without gaps", playSounds);

  // --- the quit key ----------------------------------------------------------------------
  // During a game it first asks, over the held game; any key but Enter goes
  // on with the very same picture, Enter quits.
  await press(page, 'Pause');
  await new Promise((r) => setTimeout(r, 500));
  const asked = await canvasPixels(page);
  check(
    'the quit key during a game asks first, over the picture',
    differences(asked, simPlaying.picture) && (await page.evaluate(() => window.kupra2.state() !== 'ended')),
  );
  await press(page, 'Escape');
  await new Promise((r) => setTimeout(r, 500));
  const goneOn = await canvasPixels(page);
  check(
    'any other key goes on with the same picture',
    !differences(goneOn, simPlaying.picture),
    differences(goneOn, simPlaying.picture),
  );
  await press(page, 'Pause');
  await new Promise((r) => setTimeout(r, 300));
  await press(page, 'Enter');
  await waitFor('the end of the run', 10000, () => page.evaluate(() => window.kupra2.state() === 'ended'));
  const credits = await canvasPixels(page);
  log = await keyLog(page);
  const simCredits = simPlay(log);
  check(
    'the quit key ends with the credits on the canvas',
    log.split('\n').includes('quit') &&
      simCredits.out.includes('end: credits') &&
      !differences(credits, simCredits.picture),
    differences(credits, simCredits.picture) || simCredits.out.trim(),
  );
  const offer = await page.evaluate(
    () => !document.getElementById('end').hidden && document.getElementById('again').textContent,
  );
  check('the page then offers to start again', offer === 'Start again', String(offer));
  await page.click('#again');
  await page.focus('#screen');
  await waitFor('the title again', 20000, async () => trailingWait(await keyLog(page)) > 0);
  check('starting again plays from the title, with a new log', (await keyLog(page)).startsWith('wait '));
  await press(page, 'Control+KeyC');
  const byCtrlC = await waitFor('the end of the run', 10000, () =>
    page.evaluate(() => window.kupra2.state() === 'ended'),
  ).then(
    () => true,
    () => false,
  );
  check('Ctrl+C is the quit key as well', byCtrlC && (await keyLog(page)).split('\n').includes('quit'));
  await page.click('#again');
  await page.focus('#screen');
  await waitFor('the title again', 20000, async () => trailingWait(await keyLog(page)) > 0);

  // --- the BEST PLAYERS file -----------------------------------------------------------------
  const stored = await page.evaluate(storedBytes);
  const malformed = Buffer.from('13600,10,"A","1993-11-23"\r\nnot a number,9,"B","1993-11-03"\r\n', 'latin1');
  await page.setFiles('#picker', 'KUPRA_2.DAT', malformed);
  const refusal = await waitFor('the refusal', 5000, () =>
    page.evaluate(() => document.getElementById('status').textContent),
  );
  const storedAfter = await page.evaluate(storedBytes);
  check(
    "a malformed file is refused with the reader's report",
    refusal === 'Not loaded: KUPRA_2.DAT: field 5 is not a number',
    refusal,
  );
  check('the refused file leaves the stored one as it was', JSON.stringify(storedAfter) === JSON.stringify(stored));

  // A table of ten zero scores: any result takes the first place.
  const sjisX = Buffer.from([0x82, 0x77, 0x82, 0x77]); // "ＸＸ"
  const zeros = Buffer.concat(
    Array.from({ length: 10 }, () => Buffer.concat([Buffer.from('0,0,"'), sjisX, Buffer.from('","1993-01-01"\r\n')])),
  );
  await page.setFiles('#picker', 'KUPRA_2.DAT', zeros);
  await waitFor('the new run', 20000, async () => {
    const s = await page.evaluate(() => document.getElementById('status').textContent);
    return s.startsWith('Loaded') && trailingWait(await keyLog(page)) > 0;
  });
  const taken = Buffer.from(await page.evaluate(storedBytes));
  check('a good file is taken as it is', taken.equals(zeros));
  await page.focus('#screen');

  // A whole game: drop a piece in the fullest column with room, which
  // loses a round sooner than most ways of playing, until the game asks for
  // a name. The selector is walked there from the first column: its mark is
  // not always on the screen (the computer choosing the column it stands
  // over blanks it). When the computer keeps choosing a full column, a
  // piece dropped in a column with room lets the game go on.
  await press(page, 'Enter');
  sent = 1;
  log = await settle(page, sent);
  let empty = null;
  const deadline = Date.now() + 300000;
  const gameStarted = Date.now();
  for (;;) {
    if (Date.now() > deadline) throw new Error('the game did not end within 5 minutes');
    text = await textLayer(page);
    if (text.includes('ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ')) break;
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
    log = await settle(page, sent, 10, 120000);
  }
  // The name: one letter, then Esc; then the table, then the title.
  log = await settle(page, sent, 250);
  await press(page, 'Enter');
  sent += 1;
  await waitFor('the letter', 10000, async () => (await textLayer(page)).split('\n')[13].includes('Ａ'));
  await press(page, 'Escape');
  sent += 1;
  log = await settle(page, sent, 250);
  text = await textLayer(page);
  check(
    'the table shows the new result in the first place',
    /^\s*1\s+\d{4}-\d\d-\d\d\s+Ａ\s/.test(text.split('\n')[8]),
    text.split('\n')[8],
  );
  // The picture the game ends on, for its replays.
  const tablePicture = await canvasPixels(page);
  const gameSeconds = (Date.now() - gameStarted) / 1000;
  await press(page, 'Enter');
  sent += 1;
  log = await settle(page, sent);
  const saved = Buffer.from(await page.evaluate(storedBytes));

  // The same polls through the sim from the same table write the same bytes.
  const date = /"(\d{4}-\d\d-\d\d)"/.exec(saved.toString('latin1'))[1];
  const simGame = simPlay(await keyLog(page), { table: zeros, date });
  const simFile = fs.readFileSync(path.join(simGame.dir, 'KUPRA_2.DAT'));
  check(
    'the saved table is byte for byte what the sim writes for the same play',
    saved.equals(simFile),
    `${saved.toString('latin1').split('\r\n')[0]} / ${simFile.toString('latin1').split('\r\n')[0]}`,
  );

  await startPage();
  await press(page, 'ArrowDown', 'Enter');
  await settle(page, 2, 250);
  const afterReload = (await textLayer(page)).split('\n')[8];
  check(
    "after a reload the BEST PLAYERS table holds the played game's result",
    afterReload === text.split('\n')[8],
    `${afterReload.trim()} / ${text.split('\n')[8].trim()}`,
  );
  const download = await page.download('#download');
  check(
    "the download button gives the stored file's bytes",
    download.name === 'KUPRA_2.DAT' && download.bytes.equals(saved),
  );

  // The last game's replay: downloaded, played headless by the sim to the
  // picture the game ended on; then played in the page from its address,
  // paused and at x8, to the same picture, the player's table untouched.
  const replayDownload = await page.download('#download-replay');
  const replayLog = replayDownload.bytes;
  check(
    "the last game's replay downloads as last-game.keys with its outcome",
    replayDownload.name === 'last-game.keys' && replayLog.includes('\n#: end score '),
  );
  const replayFile = path.join(work, 'last-game.keys');
  const replayPng = path.join(work, 'replay.png');
  fs.writeFileSync(replayFile, replayLog);
  let replayOut;
  try {
    replayOut = execFileSync(simPath, ['play', '--replay', replayFile, '--png', replayPng], { encoding: 'utf8' });
  } catch (e) {
    replayOut = String(e.stdout || '') + String(e.stderr || '');
  }
  const simReplayed = fs.existsSync(replayPng) ? decodePng(fs.readFileSync(replayPng)) : null;
  check(
    'the sim plays the downloaded replay to the picture the game ended on',
    replayOut.includes('replay: ends as the log recorded') && simReplayed && !differences(tablePicture, simReplayed),
    replayOut.trim().split('\n').join('; '),
  );

  const status = () => page.evaluate(() => document.getElementById('status').textContent);
  // A new page at the replay's address, as a link to it opens.
  await page.goto('about:blank');
  await page.goto(url + '#replay=' + replayLog.toString('base64url'));
  await waitFor('the page', 10000, () => page.evaluate(() => !!window.kupra2));
  await page.focus('#screen');
  await waitFor('the replay', 20000, () => page.evaluate(() => window.kupra2.replaying()));
  await waitFor("the replay's first polls", 20000, async () => trailingWait(await keyLog(page)) > 0);
  await new Promise((r) => setTimeout(r, 1000));
  await page.focus('#screen');
  const replayStarted = Date.now();
  await press(page, 'Space');
  await waitFor('the pause', 5000, async () => (await status()).startsWith('Replay paused')).catch(async (e) => {
    throw new Error(
      `${e.message} (the status: ${await status()}; the focus on ${await page.evaluate(() => document.activeElement && document.activeElement.id)}; the polls: ${(await keyLog(page)).slice(-200).replace(/\n/g, ' ')})`,
    );
  });
  const held = await canvasPixels(page);
  await new Promise((r) => setTimeout(r, 1500));
  check('Space pauses the replay: the canvas holds still', held.equals(await canvasPixels(page)));
  await press(page, 'Space', 'Digit8');
  await waitFor('x8', 5000, async () => (await status()) === 'Replay at x8');
  const endSaid = await waitFor("the replay's end", 240000, async () => {
    const s = await status();
    return s.startsWith('The replay is over') ? s : null;
  });
  const replaySeconds = (Date.now() - replayStarted) / 1000;
  check(
    "the replay from the page address ends as its log recorded, on the sim's picture",
    endSaid.includes('ended as its log recorded') && simReplayed && !differences(await canvasPixels(page), simReplayed),
    endSaid,
  );
  // The page's verdict is the sim tool's verify's, line for line.
  let verified;
  try {
    verified = execFileSync(simPath, ['verify', replayFile], { encoding: 'utf8' });
  } catch (e) {
    verified = String(e.stdout || '') + String(e.stderr || '');
  }
  const verdictLines = verified
    .split('\n')
    .filter((l) => /^(recorded|reproduced|verdict|differs):/.test(l))
    .join('\n');
  const pageVerdict = await page.evaluate(() => window.kupra2.replayVerdict());
  check(
    "the page's verdict on the replay is the sim tool's verify's",
    pageVerdict !== null && pageVerdict.trim() === verdictLines && endSaid.includes('(verdict: agree: '),
    `${JSON.stringify(pageVerdict)} against ${JSON.stringify(verdictLines)}`,
  );
  check(
    'at x8 the replay takes less than half the time the game took',
    replaySeconds < gameSeconds / 2,
    `${replaySeconds.toFixed(1)} s against ${gameSeconds.toFixed(1)} s`,
  );
  const tableAfterReplay = Buffer.from(await page.evaluate(storedBytes));
  check("the replay leaves the player's table as it was", tableAfterReplay.equals(saved));
  await startPage();

  // A malformed file in the browser's storage: the run ends with its
  // report on the page.
  const storeTable = (bytes) =>
    page.evaluate(
      (b) =>
        new Promise((resolve, reject) => {
          const open = indexedDB.open('/kupra2');
          open.onerror = () => reject(open.error);
          open.onsuccess = () => {
            const tx = open.result.transaction(['FILE_DATA'], 'readwrite');
            tx.objectStore('FILE_DATA').put(
              { timestamp: new Date(), mode: 0o100644, contents: new Uint8Array(b) },
              '/kupra2/KUPRA_2.DAT',
            );
            tx.oncomplete = () => {
              open.result.close();
              resolve();
            };
            tx.onerror = () => reject(tx.error);
          };
        }),
      [...bytes],
    );
  await storeTable(Buffer.from('1,2,"A"\r\n'));
  await startPage();
  await press(page, 'ArrowDown', 'Enter');
  await waitFor('the end of the run', 10000, () => page.evaluate(() => window.kupra2.state() === 'ended'));
  const report = await page.evaluate(() => document.getElementById('end-text').textContent);
  check(
    'a malformed stored file ends the run with its one-line report on the page',
    report === 'KUPRA_2.DAT: ends before field 4 (a text)',
    report,
  );

  // --- the first key's own sound ----------------------------------------------------------
  // A fresh page, Enter its first key: the audio is made by that very key,
  // and the sound the game asks for at once is heard all the same, its
  // blocks covering its whole length on the audio clock.
  // The name entry of a placing result, where Enter takes a letter with a
  // sweep of tones. (The title's opening plays before any key, and so in
  // silence.)
  await storeTable(saved);
  await startPage();
  await page.evaluate(() => window.kupra2.recordResult(5000, 1));
  await waitFor(
    'the name entry',
    20000,
    async () =>
      (await textLayer(page)).includes('ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ') &&
      trailingWait(await keyLog(page)) > 250,
  );
  const opening = await page.evaluate(() => window.kupra2.sounds.length);
  await press(page, 'Enter');
  const firstSound = await waitFor('the first sound', 20000, () =>
    page.evaluate((n) => window.kupra2.sounds[n] || null, opening),
  ).catch(() => null);
  const firstBlocks = await page.evaluate(() => window.kupra2.blocks.filter((b) => !b.calledBack));
  let covered = 0;
  if (firstSound) {
    for (const b of firstBlocks) {
      const from = Math.max(b.when, firstSound.begin),
        to = Math.min(b.when + b.samples / b.rate, firstSound.end);
      if (to > from) covered += to - from;
    }
  }
  check(
    "the first key's own sound (Enter on a letter) is heard, all of it on the audio clock",
    firstSound &&
      firstSound.audible &&
      firstSound.end > firstSound.begin &&
      covered > 0.999 * (firstSound.end - firstSound.begin),
    firstSound
      ? `${firstSound.what}: ${firstSound.audible ? 'heard' : 'silent'}, ${covered.toFixed(4)} s of ` +
          `${(firstSound.end - firstSound.begin).toFixed(4)} s on the clock`
      : 'no sound',
  );
} catch (e) {
  check('the run went to its end', false, e.message);
  // What the page showed, for finding out why.
  try {
    console.log('the text layer:\n' + (await textLayer(page)).trimEnd());
    console.log('the last polls: ' + (await keyLog(page)).trimEnd().split('\n').slice(-6).join(', '));
  } catch {}
}

const errors = await page.errors().catch((e) => [`the page's errors could not be read: ${e.message}`]);
check('no page error at any point', errors.length === 0, errors.slice(0, 3).join('; '));
await browser.close();
server.close();
fs.rmSync(work, { recursive: true, force: true });
end();
