// The page in every window, in one engine (drivers/): started in each size
// of a table from 320x240 to 3840x2160, upright and on its side, at device
// pixel ratios 1, 2 and 3 (where the engine's driver sets one), it shows
// the picture by the window's rule: a whole-number scale, or the largest
// 16:10 picture of the space the page leaves it, that picture being the
// game's canvas pixel for pixel; and the game answers keys. Then one game
// is played through a walk of resizes from each size of the table to
// others, the picture kept and the keys answered after each. No page error
// at any point. Pictures of the page at 320x240, 1366x768 and 3840x2160
// are left in the temporary folder, for a look.
// The last line is "N passed, N failed"; the exit status is 1 on a failure.
//
// usage: node windows_test.mjs SITE_DIR [chromium|firefox|webkit]
import os from 'node:os';
import path from 'node:path';
import { engineDriver, keyLines, keyLog, press, serve, settle, tally, trailingWait, waitFor } from './web_common.mjs';

const [siteDir, engine = 'chromium'] = process.argv.slice(2);
if (!siteDir) {
  console.error('usage: node windows_test.mjs SITE_DIR [chromium|firefox|webkit]');
  process.exit(2);
}
const { check, end } = tally(15, engine);

const browser = await (await engineDriver(engine)).launch();
const server = await serve(siteDir, { recordErrors: browser.needsErrorRecorder });
const url = `http://127.0.0.1:${server.address().port}/`;

// On its side, and upright.
const sides = [
  [320, 240],
  [480, 320],
  [640, 400],
  [640, 480],
  [700, 520],
  [800, 500],
  [1024, 768],
  [1366, 768],
  [1920, 1080],
  [2560, 1440],
  [3840, 2160],
];
const sizes = [...sides, ...sides.map(([w, h]) => [h, w])];
// WebKit's driver sets no device pixel ratio.
const ratios = browser.engine === 'webkit' ? [1] : [1, 2, 3];

// What the page shows, read in the page: the picture's element and its
// box, the space the page leaves it, and whether the element shows the
// game's canvas pixel for pixel (the fill view at its whole-number step,
// sampled at each canvas pixel's centre, unsmoothed).
function shown() {
  const l = window.kupra2.layout();
  const screen = document.getElementById('screen');
  const view = document.getElementById('view');
  const el = l.sharp ? screen : view;
  const box = el.getBoundingClientRect();
  let same = true;
  let first = '';
  if (!l.sharp) {
    const p = l.prescale;
    if (view.width !== 640 * p || view.height !== 400 * p) {
      same = false;
      first = `the view is ${view.width}x${view.height}, not ${640 * p}x${400 * p}`;
    } else {
      const a = screen.getContext('2d').getImageData(0, 0, 640, 400).data;
      const b = view.getContext('2d').getImageData(0, 0, view.width, view.height).data;
      for (let y = 0; y < 400 && same; y += 3) {
        for (let x = 0; x < 640; x += 3) {
          const i = (y * 640 + x) * 4;
          const j = ((y * p + (p >> 1)) * view.width + x * p + (p >> 1)) * 4;
          if (a[i] !== b[j] || a[i + 1] !== b[j + 1] || a[i + 2] !== b[j + 2]) {
            same = false;
            first = `the view differs from the canvas at (${x}, ${y})`;
            break;
          }
        }
      }
    }
  }
  return {
    layout: l,
    hidden: el.hidden || getComputedStyle(el).display === 'none',
    other: (l.sharp ? view : screen).hidden,
    box: { left: box.left, top: box.top, width: box.width, height: box.height },
    window: [window.innerWidth, window.innerHeight, window.devicePixelRatio],
    same,
    first,
  };
}

// The window's rule, checked on what shows: a 16:10 picture inside the
// window, either a whole-number scale of 640x400 in device pixels or
// filling the width or the height of its space; the picture's element at
// that size, the other hidden; the fill view the canvas's very pixels.
function byTheRule(s) {
  const l = s.layout;
  const dpr = s.window[2];
  const wDev = Math.round(l.width * dpr),
    hDev = Math.round(l.height * dpr);
  const bad = [];
  if (Math.abs(wDev * 400 - hDev * 640) > 640) bad.push(`not 16:10: ${wDev}x${hDev} device pixels`);
  const space = [Math.floor(l.spaceWidth * dpr), Math.floor(l.spaceHeight * dpr)];
  if (wDev > Math.max(space[0], 1) + 1 || hDev > Math.max(space[1], 1) + 1) bad.push(`larger than its space ${space}`);
  if (l.sharp) {
    if (wDev % 640 !== 0 || hDev !== (wDev * 400) / 640)
      bad.push(`sharp but not a whole-number scale: ${wDev}x${hDev}`);
  } else if (Math.abs(wDev - space[0]) > 1 && Math.abs(hDev - space[1]) > 1) {
    bad.push(`neither a whole-number scale nor filling its space ${space}: ${wDev}x${hDev}`);
  }
  if (s.hidden || !s.other) bad.push("the picture's element hidden, or the other one shown");
  if (Math.abs(s.box.width - l.width) > 0.5 || Math.abs(s.box.height - l.height) > 0.5)
    bad.push(`shows at ${s.box.width}x${s.box.height}, not ${l.width}x${l.height}`);
  if (s.box.left < -0.5 || s.box.top < -0.5 || s.box.left + s.box.width > s.window[0] + 0.5)
    bad.push(`outside the window at ${s.box.left},${s.box.top}`);
  if (!s.same) bad.push(s.first);
  return bad.join('; ');
}

const ready = (page) =>
  waitFor(
    'the title menu',
    20000,
    async () => (await page.evaluate(() => !!window.kupra2)) && trailingWait(await keyLog(page)) > 0,
  );

let errorsSeen = [];
const shots = {
  '320x240': 'kupra2-page-320x240',
  '1366x768': 'kupra2-page-1366x768',
  '3840x2160': 'kupra2-page-3840x2160',
};

try {
  // --- started in each size ------------------------------------------------------------
  for (const dpr of ratios) {
    const page = await browser.newPage({ width: 900, height: 600, dpr });
    const bad = [];
    const skipped = [];
    for (const [w, h] of sizes) {
      await page.setSize(w, h);
      await page.goto(url);
      const got = await page.evaluate(() => [window.innerWidth, window.innerHeight]);
      if (got[0] !== w || got[1] !== h) {
        // A window the engine's driver cannot make (WebKit's has a least
        // width): tried all the same, at the size it has.
        skipped.push(`${w}x${h} (${got[0]}x${got[1]})`);
      }
      try {
        await ready(page);
        const s = await page.evaluate(shown);
        const wrong = byTheRule(s);
        // A key reaches the game: the title's menu moves.
        await page.focus('#screen');
        await press(page, 'ArrowDown');
        const log = await settle(page, 1, 5, 10000).catch(() => '');
        if (wrong) bad.push(`${w}x${h}: ${wrong}`);
        if (keyLines(log).join(' ') !== 'down')
          bad.push(`${w}x${h}: the key did not reach the game (${keyLines(log).join(' ')})`);
        const shot = shots[`${w}x${h}`];
        if (shot && dpr === 1) await page.screenshot(path.join(os.tmpdir(), `${shot}-${browser.engine}.png`));
      } catch (e) {
        bad.push(`${w}x${h}: ${e.message}`);
      }
    }
    errorsSeen.push(...(await page.errors()));
    check(
      `started in each size at device pixel ratio ${dpr}, the picture by the window's rule and the game taking keys` +
        (skipped.length ? ` (the engine's least window in place of ${skipped.join(', ')})` : ''),
      bad.length === 0,
      bad.slice(0, 12).join(' | '),
    );
    await page.close();
  }

  // --- resized during a game -----------------------------------------------------------
  // From each size to the next of a walk that goes from small to large and
  // back, and from on its side to upright.
  // The game starts where the picture is a whole-number scale, so that the
  // first fill comes with a resize.
  for (const dpr of ratios) {
    const page = await browser.newPage({ width: 660, height: 600, dpr });
    await page.goto(url);
    await ready(page);
    await page.focus('#screen');
    await press(page, 'Enter'); // a game
    let sent = 1;
    await settle(page, sent, 30);
    const walk = [];
    for (let i = 0; i < sizes.length; i++) walk.push(sizes[i], sizes[(i * 7 + 3) % sizes.length]);
    const bad = [];
    for (const [w, h] of walk) {
      await page.setSize(w, h);
      await new Promise((r) => setTimeout(r, 60));
      const key = sent % 2 ? 'ArrowRight' : 'ArrowLeft';
      await press(page, key);
      sent += 1;
      const log = await settle(page, sent, 3, 10000).catch(() => null);
      if (!log) {
        bad.push(`after ${w}x${h} the game did not take the key`);
        break;
      }
      // (The engine may fire its resize a moment after the window took
      // its new size.)
      let wrong = '';
      const until = Date.now() + 2000;
      do {
        wrong = byTheRule(await page.evaluate(shown));
        if (wrong) await new Promise((r) => setTimeout(r, 50));
      } while (wrong && Date.now() < until);
      if (wrong) bad.push(`after ${w}x${h}: ${wrong}`);
    }
    errorsSeen.push(...(await page.errors()));
    check(
      `resized during a game at device pixel ratio ${dpr}, from each size to others: the picture kept by the rule and every key taken`,
      bad.length === 0,
      bad.slice(0, 12).join(' | '),
    );
    await page.close();
  }
} catch (e) {
  check('the run went to its end', false, e.stack || e.message);
}

check('no page error at any point', errorsSeen.length === 0, errorsSeen.slice(0, 3).join('; '));
await browser.close();
server.close();
end();
