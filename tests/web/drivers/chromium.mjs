// Debian's Chromium, headless, through playwright-core (the interface:
// common.mjs).
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import { findProgram } from './common.mjs';

export async function launch() {
  const browser = await chromium.launch({
    executablePath: findProgram('chromium', 'chromium-browser'),
    args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
  });
  return {
    engine: 'chromium',
    playwright: browser,
    async newPage({ width = 900, height = 560, dpr = 1 } = {}) {
      const context = await browser.newContext({
        viewport: { width, height },
        deviceScaleFactor: dpr,
        acceptDownloads: true,
      });
      const page = await context.newPage();
      return wrap(page, context);
    },
    close: () => browser.close(),
  };
}

function wrap(page, context) {
  const errors = [];
  page.on('pageerror', (e) => errors.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(`console: ${m.text()}`);
  });
  page.on('crash', () => errors.push('the page crashed'));
  return {
    playwright: page,
    goto: (url) => page.goto(url),
    reload: () => page.reload(),
    async close() {
      await page.close();
      await context.close();
    },
    bringToFront: () => page.bringToFront(),
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    async press(...keys) {
      for (const k of keys) await page.keyboard.press(k);
    },
    focus: (selector) => page.focus(selector),
    click: (selector) => page.click(selector),
    setFiles: (selector, name, bytes) =>
      page.setInputFiles(selector, { name, mimeType: 'application/octet-stream', buffer: Buffer.from(bytes) }),
    async download(selector) {
      const [d] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
      return { name: d.suggestedFilename(), bytes: fs.readFileSync(await d.path()) };
    },
    setSize: (width, height) => page.setViewportSize({ width, height }),
    screenshot: (file) => page.screenshot({ path: file }),
    errors: async () => errors.slice(),
  };
}
