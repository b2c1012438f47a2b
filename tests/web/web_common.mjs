// What the browser tests and the browser figures share: a static server for
// the site folder on 127.0.0.1, the engines' drivers, and a PNG reader for
// the sim tool's pictures.
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import zlib from 'node:zlib';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml',
  '.webmanifest': 'application/manifest+json',
};

// The driver of an engine by its name (drivers/NAME.mjs).
export async function engineDriver(name) {
  if (!['chromium', 'firefox', 'webkit'].includes(name)) throw new Error(`no driver for the engine ${name}`);
  return import(`./drivers/${name}.mjs`);
}

// Serves the folder's files as any static web server would, on a free port
// of 127.0.0.1 (or `port`); resolves to the listening server. With
// `recordErrors` each page starts with listeners that keep its errors for a
// driver that passes on none (drivers/webkit.mjs).
export async function serve(root, { port = 0, recordErrors = false } = {}) {
  const recorder = recordErrors ? `<script>${(await import('./drivers/webkit.mjs')).errorRecorder}</script>` : '';
  const base = path.resolve(root);
  const server = http.createServer((req, res) => {
    let name = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    if (name.endsWith('/')) name += 'index.html';
    const file = path.join(base, path.normalize(name));
    if (!file.startsWith(base + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    fs.readFile(file, (err, data) => {
      if (err) {
        res.writeHead(404).end();
        return;
      }
      if (recorder && file.endsWith('.html'))
        data = Buffer.from(data.toString('utf8').replace('<head>', '<head>' + recorder));
      res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' }).end(data);
    });
  });
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}

// Chromium as installed on the machine, found on PATH.
export function findChromium() {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      } catch {}
    }
  }
  throw new Error('chromium is not on PATH (apt-get install chromium)');
}

// An 8-bit RGB or RGBA PNG without interlacing, as the sim tool writes it:
// { width, height, rgb } with 3 bytes a pixel.
export function decodePng(buffer) {
  if (buffer.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG');
  let pos = 8;
  let width = 0,
    height = 0,
    channels = 0;
  const data = [];
  while (pos < buffer.length) {
    const length = buffer.readUInt32BE(pos);
    const type = buffer.toString('latin1', pos + 4, pos + 8);
    const body = buffer.subarray(pos + 8, pos + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const depth = body[8],
        colour = body[9],
        interlace = body[12];
      if (depth !== 8 || (colour !== 2 && colour !== 6) || interlace !== 0)
        throw new Error('an unexpected kind of PNG');
      channels = colour === 2 ? 3 : 4;
    } else if (type === 'IDAT') {
      data.push(body);
    } else if (type === 'IEND') {
      break;
    }
    pos += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = rows.subarray(y * stride, (y + 1) * stride);
    const prev = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? out[i - channels] : 0;
      const b = prev[i];
      const c = i >= channels ? prev[i - channels] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a),
          pb = Math.abs(p - b),
          pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[i] = v & 0xff;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0, j = 0; i < rows.length; i += channels, j += 3) {
    rgb[j] = rows[i];
    rgb[j + 1] = rows[i + 1];
    rgb[j + 2] = rows[i + 2];
  }
  return { width, height, rgb };
}

// A test's tally: check() prints one line a check ("ok   NAME" or
// "FAIL NAME: DETAIL") and returns ok; end() prints "N passed, N failed" and
// exits, 1 on a failure. However the page behaves, the test ends within
// `minutes`, as a failure. With a `label` (the engine's name) every line
// starts with it, so that tests run side by side can be told apart.
export function tally(minutes, label = '') {
  const said = (line) => console.log(label ? `[${label}] ${line}` : line);
  let passed = 0;
  let failed = 0;
  const check = (name, ok, detail = '') => {
    if (ok) passed++;
    else failed++;
    said(ok ? `ok   ${name}` : `FAIL ${name}${detail ? ': ' + detail : ''}`);
    return ok;
  };
  const end = () => {
    said(`${passed} passed, ${failed} failed`);
    process.exit(failed ? 1 : 0);
  };
  setTimeout(
    () => {
      check(`the test ended within ${minutes} minutes`, false);
      end();
    },
    minutes * 60 * 1000,
  ).unref();
  return { check, end };
}

// --- the game on the page, as the tests read it --------------------------------------

// The canvas's RGBA bytes.
export async function canvasPixels(page) {
  const b64 = await page.evaluate(() => {
    const data = document.getElementById('screen').getContext('2d').getImageData(0, 0, 640, 400).data;
    let s = '';
    for (let i = 0; i < data.length; i += 0x8000) s += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
    return btoa(s);
  });
  return Buffer.from(b64, 'base64');
}

// The polls of the run in the sim's key-script form, and the text layer.
export const keyLog = (page) => page.evaluate(() => window.kupra2.keyLog());
export const textLayer = (page) => page.evaluate(() => window.kupra2.textLayer());

// What `probe` returns once it is truthy; a failure after `timeoutMs`.
export async function waitFor(what, timeoutMs, probe) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await probe();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 40));
  }
}

// The polls after the last key, from the log's last line.
export function trailingWait(log) {
  const lines = log.trimEnd().split('\n');
  const m = /^wait (\d+)$/.exec(lines[lines.length - 1] || '');
  return m ? Number(m[1]) : 0;
}
export function keyLines(log) {
  return log.split('\n').filter((l) => l && !l.startsWith('wait ') && !l.startsWith('#'));
}

// Waits until the game has taken every key sent and polls idly again, at
// least `polls` times since the last key (past a "throw away 200 polls").
export async function settle(page, keysSent, polls = 30, timeoutMs = 30000) {
  return waitFor(`the game to take ${keysSent} keys and wait`, timeoutMs, async () => {
    const log = await keyLog(page);
    return keyLines(log).length >= keysSent && trailingWait(log) >= polls ? log : null;
  });
}

// Keys on a driver's page (drivers/), or on a playwright-core page.
export async function press(page, ...keys) {
  if (!page.keyboard) return page.press(...keys);
  for (const k of keys) await page.keyboard.press(k);
}

// The table the page holds in its file layer, as bytes (run in the page).
export function storedBytes() {
  const t = window.kupra2.storedTable();
  return t && Array.from(t);
}

// The playing field read off the canvas, where the rules read it: the
// cells' centres, and the point that says a column is full.
export function cellCentreX(column) {
  return Math.round(((column + 0.5 + 2.02) * 639) / 10);
}
export function cellCentreY(row) {
  return Math.round(((row + 0.5 + 1.02) * 399) / 7);
}
export const topCellY = Math.round(((0.25 + 1.02) * 399) / 7);

// --- the site as a deploy leaves it ---------------------------------------------------

// The build's list of its files with their hashes (build.json, as
// src/host/web/build_list.cmake writes it) for the files in `dir` now, or
// with `hashes` in place of some, as a half-copied deploy would list them.
export const buildFiles = ['index.html', 'kupra2.js', 'kupra2.wasm', 'world.js', 'manifest.webmanifest', 'icon.svg'];
export function writeBuildList(dir, hashes = {}) {
  const files = {};
  let lines = '';
  for (const f of buildFiles) {
    files[f] =
      hashes[f] ||
      crypto
        .createHash('sha256')
        .update(fs.readFileSync(path.join(dir, f)))
        .digest('hex');
    lines += `${files[f]}  ${f}\n`;
  }
  const version = crypto.createHash('sha256').update(lines).digest('hex');
  fs.writeFileSync(path.join(dir, 'build.json'), JSON.stringify({ version, files }, null, 2) + '\n');
  return version;
}
