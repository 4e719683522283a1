// One Chromium and one browser page per test file, loaded afresh for each test; the page is served by
// the local server with its real policy and talks to the stand-in bridge.
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

import { installStandIn } from './bridge.js';
import { startServer } from './server.js';

const chromiumPath = process.env.CHROMIUM ?? '/usr/bin/chromium';

// With `clock`, the page's timers run on Playwright's installed clock, which the test can
// move ahead (the six-hourly update check).
export function usePage({ clock = false } = {}) {
  let browser;
  let server;
  let context;
  let page;
  let loads = 0;

  before(async () => {
    server = await startServer();
    browser = await chromium.launch({ executablePath: chromiumPath, args: ['--lang=en-US'] });
    context = await browser.newContext({ locale: 'en-US', timezoneId: 'UTC', viewport: { width: 760, height: 700 } });
    page = await context.newPage();
    await page.addInitScript(installStandIn);
    if (clock) await page.clock.install();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  // Loads the page afresh with an answer table; by default waits until the start sequence
  // has asked for updates, which it does last.
  async function open(table, { started = true, clipboard = false, refuseClipboard = false } = {}) {
    await context.clearPermissions();
    if (clipboard) await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    const state = encodeURIComponent(JSON.stringify({ table, refuseClipboard }));
    await page.goto(`${server.url}?load=${++loads}#${state}`);
    const driven = new DrivenPage(page);
    if (started) {
      await driven.waitForCall('check_for_update');
      await driven.settle();
    }
    return driven;
  }

  return { open };
}

export class DrivenPage {
  constructor(page) {
    this.page = page;
  }

  // The commands the page called, in order, without the event subscriptions.
  async calls(...names) {
    const calls = await this.page.evaluate(() => window.__standIn.calls);
    return calls.filter(
      (call) => call.name !== 'event.listen' && (names.length === 0 || names.includes(call.name)),
    );
  }

  async names() {
    return (await this.calls()).map((call) => call.name);
  }

  async waitForCall(name, times = 1) {
    await this.page.waitForFunction(
      ([name, times]) => window.__standIn.calls.filter((call) => call.name === name).length >= times,
      [name, times],
    );
  }

  async waitForHeld(name) {
    await this.page.waitForFunction((name) => window.__standIn.held(name) > 0, name);
  }

  // Waits until every answer given so far has been handled and nothing more is on its
  // way: twice in a row, a later task finds no answer in flight.
  async settle() {
    let quiet = 0;
    while (quiet < 2) {
      const inFlight = await this.page.evaluate(
        () => new Promise((resolve) => setTimeout(() => resolve(window.__standIn.inFlight()), 0)),
      );
      quiet = inFlight === 0 ? quiet + 1 : 0;
    }
  }

  async answer(name, answer) {
    await this.page.evaluate(([name, answer]) => window.__standIn.answer(name, answer), [name, answer]);
  }

  async release(name, answer) {
    await this.page.evaluate(([name, answer]) => window.__standIn.release(name, answer), [name, answer]);
    await this.settle();
  }

  async emit(event, payload) {
    await this.page.evaluate(([event, payload]) => window.__standIn.emit(event, payload), [event, payload]);
    await this.settle();
  }

  async message() {
    return this.page.evaluate(() => {
      const message = document.getElementById('message');
      return { hidden: message.hidden, kind: message.className, html: message.innerHTML, text: message.textContent };
    });
  }

  async problems() {
    return this.page.evaluate(() => window.__problems);
  }

  async click(selector) {
    await this.page.click(selector);
    await this.settle();
  }

  async text(selector) {
    return this.page.locator(selector).innerText();
  }

  async html(selector) {
    return this.page.locator(selector).innerHTML();
  }
}
