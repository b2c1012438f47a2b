// Debian's WebKitGTK: its MiniBrowser, which has no headless mode, under
// an X server of its own, through WebKitWebDriver and selenium-webdriver
// (the interface: common.mjs). The driver holds one session; a second page
// is a window of its own. It passes on no console, so each page's errors
// are caught in the page, by listeners set as it loads (web_common's
// server puts them first in the page it serves when asked to).
import { Builder, By, Key } from 'selenium-webdriver';
import { spawn } from 'node:child_process';
import { asFile, downloadByHook, findProgram, freePort, startXvfb, until } from './common.mjs';

const keyNames = {
  ArrowDown: Key.ARROW_DOWN,
  ArrowUp: Key.ARROW_UP,
  ArrowLeft: Key.ARROW_LEFT,
  ArrowRight: Key.ARROW_RIGHT,
  Enter: Key.ENTER,
  Escape: Key.ESCAPE,
  Space: ' ',
  PageDown: Key.PAGE_DOWN,
  PageUp: Key.PAGE_UP,
  End: Key.END,
  Home: Key.HOME,
  Pause: Key.PAUSE,
  Control: Key.CONTROL,
  Shift: Key.SHIFT,
  Alt: Key.ALT,
  Tab: Key.TAB,
  Backspace: Key.BACK_SPACE,
};
for (let i = 0; i <= 9; i++) {
  keyNames[`Numpad${i}`] = Key[`NUMPAD${i}`];
  keyNames[`Digit${i}`] = String(i);
}
for (let i = 1; i <= 12; i++) keyNames[`F${i}`] = Key[`F${i}`];
for (let c = 65; c <= 90; c++) keyNames[`Key${String.fromCharCode(c)}`] = String.fromCharCode(c + 32);
const key = (name) => {
  if (!(name in keyNames)) throw new Error(`no WebDriver key for ${name}`);
  return keyNames[name];
};

// The listeners that keep a page's errors where the test can read them.
export const errorRecorder = `(function () {
  if (window.kupra2TestErrors) return;
  window.kupra2TestErrors = [];
  window.addEventListener('error', function (e) { window.kupra2TestErrors.push('page error: ' + e.message); });
  window.addEventListener('unhandledrejection', function (e) {
    window.kupra2TestErrors.push('page error: ' + (e.reason && e.reason.message || e.reason));
  });
})();`;

export async function launch() {
  const x = await startXvfb();
  const port = await freePort();
  const driverProcess = spawn(findProgram('WebKitWebDriver'), [`--port=${port}`], {
    env: { ...process.env, DISPLAY: x.display },
    stdio: 'ignore',
  });
  const stop = () => {
    driverProcess.kill('SIGTERM');
    x.stop();
  };
  let driver;
  try {
    driver = await until('WebKitWebDriver', 15000, async () => {
      try {
        return await new Builder()
          .usingServer(`http://127.0.0.1:${port}`)
          .withCapabilities({
            browserName: 'MiniBrowser',
            'webkitgtk:browserOptions': {
              binary: findProgram(
                'MiniBrowser',
                '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser',
                '/usr/libexec/webkit2gtk-4.1/MiniBrowser',
              ),
              args: ['--automation'],
            },
          })
          .build();
      } catch {
        return null;
      }
    });
  } catch (e) {
    stop();
    throw e;
  }
  await driver.manage().setTimeouts({ script: 120000, pageLoad: 60000 });
  // The session's first window, and one closed while it was the last
  // (which would end the session): a blank window the next page takes.
  let free = await driver.getWindowHandle();
  let open = 1;
  let current = free;
  const switchTo = async (handle) => {
    if (handle !== current) {
      await driver.switchTo().window(handle);
      current = handle;
    }
  };
  return {
    engine: 'webkit',
    needsErrorRecorder: true,
    async newPage({ width = 900, height = 560 } = {}) {
      let handle;
      if (free) {
        handle = free;
        free = null;
        await switchTo(handle);
      } else {
        await driver.switchTo().newWindow('window');
        handle = await driver.getWindowHandle();
        current = handle;
        open += 1;
      }
      const closed = async () => {
        if (open > 1) {
          await driver.close();
          open -= 1;
          current = null;
          return;
        }
        await driver.get('about:blank');
        free = handle;
      };
      const page = wrap(driver, handle, switchTo, closed);
      await page.setSize(width, height);
      return page;
    },
    async close() {
      await driver.quit().catch(() => {});
      stop();
    },
  };
}

function wrap(driver, handle, switchTo, closed) {
  const before = []; // errors of the documents left
  const on = async () => switchTo(handle);
  const run = async (fn, arg) => {
    await on();
    // The result comes back as JSON text: WebKitWebDriver now and then
    // fails to parse a result of its own making.
    const text = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
      const fail = (e) => done(JSON.stringify({ error: String(e && (e.stack || e.message) || e) }));
      try {
        Promise.resolve((${fn})(arguments[0])).then((v) => done(JSON.stringify({ value: v === undefined ? null : v })), fail);
      } catch (e) { fail(e); }`,
      arg === undefined ? null : arg,
    );
    const r = JSON.parse(text);
    if ('error' in r) throw new Error(`in the page: ${r.error}`);
    return r.value;
  };
  const listen = () => driver.executeScript(errorRecorder);
  const keep = async () => {
    try {
      before.push(...(await driver.executeScript('return window.kupra2TestErrors || []')));
    } catch {}
  };
  const self = {
    driver,
    async goto(url) {
      await on();
      await keep();
      await driver.get(url);
      await listen();
    },
    async reload() {
      await on();
      await keep();
      await driver.navigate().refresh();
      await listen();
    },
    async close() {
      await on();
      await closed();
    },
    bringToFront: on,
    evaluate: run,
    async press(...keys) {
      await on();
      for (const k of keys) {
        const parts = k.split('+').map(key);
        const last = parts.pop();
        let a = driver.actions();
        for (const m of parts) a = a.keyDown(m);
        a = a.keyDown(last).keyUp(last);
        for (const m of parts.reverse()) a = a.keyUp(m);
        await a.perform();
      }
    },
    async focus(selector) {
      await run((s) => document.querySelector(s).focus(), selector);
    },
    async click(selector) {
      await on();
      await driver.findElement(By.css(selector)).click();
    },
    async setFiles(selector, name, bytes) {
      await on();
      await driver.findElement(By.css(selector)).sendKeys(asFile(name, bytes));
    },
    download: (selector) => downloadByHook(self, selector),
    async setSize(width, height) {
      await on();
      // The window's outer size, with what its frame takes on top (a window
      // narrower than it can be stays at its least width).
      await driver.manage().window().setRect({ width, height });
      const outer = await driver.manage().window().getRect();
      const inner = await driver.executeScript('return [window.innerWidth, window.innerHeight]');
      const frame = [Math.max(0, outer.width - inner[0]), Math.max(0, outer.height - inner[1])];
      if (frame[0] || frame[1])
        await driver
          .manage()
          .window()
          .setRect({ width: width + frame[0], height: height + frame[1] });
    },
    async screenshot(file) {
      await on();
      const fs = await import('node:fs');
      fs.writeFileSync(file, Buffer.from(await driver.takeScreenshot(), 'base64'));
    },
    async errors() {
      await on();
      let now = [];
      try {
        now = await driver.executeScript('return window.kupra2TestErrors || []');
      } catch {}
      return [...before, ...now];
    },
  };
  return self;
}
