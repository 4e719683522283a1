// One Chromium per test file, one fresh browser context per page; the page is served by
// the local server with its real policy and talks to the stand-in bridge.
import { after, afterEach, before } from 'node:test';
import { chromium } from 'playwright-core';

import { installStandIn } from './bridge.js';
import { startServer } from './server.js';

const chromiumPath = process.env.CHROMIUM ?? '/usr/bin/chromium';

export function usePage() {
  let browser;
  let server;
  const contexts = [];

  before(async () => {
    server = await startServer();
    browser = await chromium.launch({ executablePath: chromiumPath, args: ['--lang=en-US'] });
  });
  afterEach(async () => {
    await Promise.all(contexts.splice(0).map((context) => context.close()));
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  // Opens the page with an answer table; by default waits until the start sequence has
  // asked for updates, which it does last.
  async function open(table, { started = true, permissions = [], before: prepare } = {}) {
    const context = await browser.newContext({
      locale: 'en-US',
      timezoneId: 'UTC',
      viewport: { width: 760, height: 700 },
      permissions,
    });
    contexts.push(context);
    const page = await context.newPage();
    await page.addInitScript(installStandIn, table);
    if (prepare) await page.addInitScript(prepare);
    await page.goto(server.url);
    const driven = new DrivenPage(page);
    if (started) await driven.waitForCall('check_for_update');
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

  // Waits until every answer given so far has been handled: the stand-in answers after a
  // zero timeout, so two rounds of timeouts and animation frames leave nothing in flight.
  async settle() {
    for (let round = 0; round < 3; round++) {
      await this.page.evaluate(
        () => new Promise((resolve) => setTimeout(() => requestAnimationFrame(() => resolve()), 0)),
      );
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
