// The update banner: the check at start and every six hours, and installing.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { usePage } from './support/harness.js';
import { answers } from './support/records.js';

const { open } = usePage({ clock: true });
const sixHours = 6 * 60 * 60 * 1000;

async function banner(page) {
  return page.page.evaluate(() => {
    const section = document.getElementById('update');
    return section.hidden ? null : [...section.querySelectorAll('strong, .muted, button')].map((e) => e.textContent);
  });
}

test('the banner shows the first update found and keeps it through later checks', async () => {
  const page = await open(
    answers({
      check_for_update: [
        { ok: { version: '0.4.0<b>&"', notes: 'Faster <uploads> & "fixes"' } },
        { ok: { version: '0.5.0', notes: null } },
        { ok: null },
        { error: "Couldn't check for updates: <offline>" },
      ],
    }),
  );
  const warnings = [];
  page.page.on('console', (message) => message.type() === 'warning' && warnings.push(message.text()));
  const expected = ['Version 0.4.0<b>&" is available.', 'Faster <uploads> & "fixes"', 'Update and restart'];
  assert.deepEqual(await banner(page), expected);
  for (let check = 2; check <= 4; check++) {
    await page.page.clock.fastForward(sixHours);
    await page.waitForCall('check_for_update', check);
    await page.settle();
    assert.deepEqual(await banner(page), expected, `check ${check}`);
  }
  assert.deepEqual(warnings, ["Couldn't check for updates: <offline>"]);
  assert.equal((await page.message()).hidden, true);
  assert.equal(await page.page.locator('#update b').count(), 0);
});

test('an update without notes, or with empty notes, has no notes line; none found shows no banner', async () => {
  for (const notes of [null, '']) {
    const page = await open(answers({ check_for_update: { ok: { version: '1.0.0', notes } } }));
    assert.deepEqual(await banner(page), ['Version 1.0.0 is available.', 'Update and restart']);
  }
  const page = await open(answers());
  assert.equal(await banner(page), null);
});

test('installing disables the button; a refusal restores it and shows the message', async () => {
  const page = await open(
    answers({ check_for_update: { ok: { version: '1.0.0', notes: 'n' } }, install_update: { hold: true } }),
  );
  await page.page.click('#install-update');
  await page.waitForHeld('install_update');
  const button = page.page.locator('#install-update');
  assert.deepEqual([await button.textContent(), await button.isDisabled()], ['Updating…', true]);
  for (const refusal of ['Wait for the upload to finish, then update.', "There's no update to install."]) {
    await page.release('install_update', { error: refusal });
    assert.deepEqual([await button.textContent(), await button.isDisabled()], ['Update and restart', false]);
    assert.deepEqual([(await page.message()).kind, (await page.message()).text], ['bad', refusal]);
    await page.page.click('#install-update');
    await page.waitForHeld('install_update');
  }
  assert.deepEqual((await page.calls('install_update')).map((call) => call.args), [{}, {}, {}]);
});
