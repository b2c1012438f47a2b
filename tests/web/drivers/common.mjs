// What the three engines' drivers share. Each driver (chromium.mjs,
// firefox.mjs, webkit.mjs) exports launch(options) resolving to a browser:
//   browser.engine                      'chromium', 'firefox' or 'webkit'
//   browser.newPage({ width, height, dpr }) a page of its own (a tab, or a
//                                       window where the engine's driver has
//                                       no tabs), that size of viewport
//   browser.close()
// and each page:
//   goto(url), reload(), close(), bringToFront()
//   evaluate(fn, arg)                   fn run in the page with one
//                                       JSON-like argument; its (awaited)
//                                       JSON-like result
//   press(...keys)                      keys by KeyboardEvent.code names,
//                                       'Control+KeyC' for a chord
//   focus(selector), click(selector)
//   setFiles(selector, name, bytes)     a file chosen in an <input type=file>
//   download(selector)                  { name, bytes } of the download the
//                                       click gives
//   setSize(width, height)              the viewport's new size
//   screenshot(file)                    the viewport as a PNG file
//   errors()                            the page errors seen so far
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';

// A downloaded file as the page gives it, for the engines whose drivers do
// not hand downloads over: the page's blob, caught as its link is clicked.
export async function downloadByHook(page, selector) {
  const before = await page.evaluate(() => {
    if (!window.kupra2TestDownloads) {
      window.kupra2TestDownloads = [];
      const blobs = new Map();
      const make = URL.createObjectURL;
      URL.createObjectURL = function (blob) {
        const url = make.call(URL, blob);
        blobs.set(url, blob);
        return url;
      };
      const click = HTMLAnchorElement.prototype.click;
      HTMLAnchorElement.prototype.click = function () {
        const blob = blobs.get(this.href);
        if (!this.download || !blob) return click.call(this);
        const name = this.download;
        const got = { name: name, bytes: null };
        window.kupra2TestDownloads.push(got);
        blob.arrayBuffer().then((b) => {
          got.bytes = Array.from(new Uint8Array(b));
        });
      };
    }
    return window.kupra2TestDownloads.length;
  });
  await page.click(selector);
  const end = Date.now() + 10000;
  for (;;) {
    const got = await page.evaluate((n) => {
      const d = window.kupra2TestDownloads[n];
      return d && d.bytes ? d : null;
    }, before);
    if (got) return { name: got.name, bytes: Buffer.from(got.bytes) };
    if (Date.now() > end) throw new Error(`no download from ${selector}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The bytes as a file of that name in a folder of its own, for drivers that
// choose files by path.
export function asFile(name, bytes) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kupra2-upload-'));
  const file = path.join(dir, name);
  fs.writeFileSync(file, bytes);
  return file;
}

// The first of the names found on PATH (or as given, when a full path).
export function findProgram(...names) {
  for (const name of names) {
    if (path.isAbsolute(name)) {
      if (fs.existsSync(name)) return name;
      continue;
    }
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
      const p = path.join(dir, name);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      } catch {}
    }
  }
  throw new Error(`none of ${names.join(', ')} is installed`);
}

// An X server of its own, for an engine with no headless mode: resolves to
// { display, stop }.
export function startXvfb() {
  return new Promise((resolve, reject) => {
    const x = spawn(findProgram('Xvfb'), ['-displayfd', '1', '-screen', '0', '3840x2160x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    let out = '';
    x.stdout.on('data', (d) => {
      out += d;
      const m = /^(\d+)\n/.exec(out);
      if (m) resolve({ display: `:${m[1]}`, stop: () => x.kill('SIGTERM') });
    });
    x.on('exit', (code) => reject(new Error(`Xvfb ended (${code}) before it started`)));
  });
}

// A free TCP port on 127.0.0.1.
export async function freePort() {
  const net = await import('node:net');
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const port = s.address().port;
      s.close(() => resolve(port));
    });
  });
}

// Polls until `probe` is truthy; its value. A failure after `ms`.
export async function until(what, ms, probe) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await probe();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
