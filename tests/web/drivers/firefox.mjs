// Debian's Firefox ESR, headless, through puppeteer-core over WebDriver
// BiDi (the interface: common.mjs). Firefox plays no sound, and runs no
// audio clock, without a sound server: the driver starts a PulseAudio of
// its own with a sink that goes nowhere.
import puppeteer from 'puppeteer-core';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { asFile, downloadByHook, findProgram, until } from './common.mjs';

// A PulseAudio daemon of its own, a null sink its one output; resolves to
// { server, stop }.
async function startPulse() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kupra2-pulse-'));
  const socket = path.join(dir, 'native');
  const env = { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir, XDG_CONFIG_HOME: dir };
  const daemon = spawn(
    findProgram('pulseaudio'),
    [
      '-n',
      '--daemonize=no',
      '--use-pid-file=no',
      '--exit-idle-time=-1',
      '--load=module-null-sink sink_name=kupra2_null',
      `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`,
    ],
    { env, stdio: 'ignore' },
  );
  await until('the sound server', 10000, () => fs.existsSync(socket));
  return {
    server: `unix:${socket}`,
    stop() {
      daemon.kill('SIGTERM');
      setTimeout(() => fs.rmSync(dir, { recursive: true, force: true }), 500).unref();
    },
  };
}

// Puppeteer's Enter is WebDriver's keypad Enter: the main one is Return.
const keyNames = { Space: ' ', Enter: '\uE006' };

export async function launch() {
  const pulse = await startPulse();
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: findProgram('firefox-esr', 'firefox'),
    headless: true,
    env: { ...process.env, PULSE_SERVER: pulse.server },
    extraPrefsFirefox: {
      // Sound after the first key, as a player's first key allows it.
      'media.autoplay.default': 0,
      'media.autoplay.blocking_policy': 0,
    },
  });
  return {
    engine: 'firefox',
    async newPage({ width = 900, height = 560, dpr = 1 } = {}) {
      const page = await browser.newPage();
      await page.setViewport({ width, height, deviceScaleFactor: dpr });
      return wrap(page, dpr);
    },
    async close() {
      await browser.close().catch(() => {});
      pulse.stop();
    },
  };
}

function wrap(page, dpr) {
  const errors = [];
  page.on('pageerror', (e) => errors.push(`page error: ${e.message || e}`));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(`console: ${m.text()}`);
  });
  const self = {
    puppeteer: page,
    goto: (url) => page.goto(url),
    reload: () => page.reload(),
    close: () => page.close(),
    bringToFront: () => page.bringToFront(),
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    async press(...keys) {
      for (const k of keys) {
        const parts = k.split('+').map((p) => keyNames[p] || p);
        const last = parts.pop();
        for (const m of parts) await page.keyboard.down(m);
        await page.keyboard.press(last);
        for (const m of parts.reverse()) await page.keyboard.up(m);
      }
    },
    focus: (selector) => page.focus(selector),
    click: (selector) => page.click(selector),
    async setFiles(selector, name, bytes) {
      const input = await page.$(selector);
      await input.uploadFile(asFile(name, bytes));
    },
    download: (selector) => downloadByHook(self, selector),
    setSize: (width, height) => page.setViewport({ width, height, deviceScaleFactor: dpr }),
    screenshot: (file) => page.screenshot({ path: file }),
    errors: async () => errors.slice(),
  };
  return self;
}
