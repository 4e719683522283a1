// The account area and signing in through the browser.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { usePage } from './support/harness.js';
import { answers, signedIn, signedOut } from './support/records.js';

const { open } = usePage();

const link = 'https://orvane.gg/uploader/authorize?state=a&b="c"&d=<e>';
const panelText =
  'Your browser opened the Orvane site. Sign in with Battle.net there and press Approve.\n\n' +
  'Waiting for the browser…\n\n' +
  "Browser didn't open? Copy the link and open it in your browser on this computer.\n\nCancel";

test('the account area shows the name, or "Signed in", and whether the site was reachable', async () => {
  const cases = [
    [{ signedIn: true, battletag: 'Player#1234', offline: false }, 'Player#1234'],
    [{ signedIn: true, battletag: null, offline: false }, 'Signed in'],
    [{ signedIn: true, battletag: '', offline: true }, 'Signed in (site unreachable)'],
    [{ signedIn: true, battletag: '<b>Ä&"x\'</b>', offline: true }, '<b>Ä&"x\'</b> (site unreachable)'],
  ];
  for (const [account, name] of cases) {
    const page = await open(answers({ get_account: { ok: account } }));
    assert.deepEqual(
      await page.page.$$eval('#account > *', (items) => items.map((e) => [e.tagName, e.id, e.className, e.textContent])),
      [['SPAN', '', '', name], ['BUTTON', 'open-my-data', 'quiet', 'My data'], ['BUTTON', 'sign-out', 'quiet', 'Sign out']],
    );
  }
  const page = await open(answers({ get_account: { ok: signedOut } }));
  assert.equal(await page.html('#account'), '<button id="sign-in-button">Sign in with Battle.net</button>');
});

test('signing in: the panel waits for the browser, copies the link, and success shows the name', async () => {
  const offline = { signedIn: true, battletag: null, offline: true };
  const page = await open(
    answers({
      get_account: [{ ok: signedOut }, { ok: offline }],
      sign_in_start: { ok: link },
      sign_in_finish: { hold: true },
    }),
    { clipboard: true },
  );
  await page.page.click('#sign-in-button');
  await page.waitForHeld('sign_in_finish');
  await page.settle();
  assert.equal(await page.page.locator('#sign-in-button').isDisabled(), true);
  assert.equal(await page.page.locator('#sign-in').isVisible(), true);
  assert.equal(await page.text('#sign-in'), panelText);

  await page.click('#sign-in-copy');
  assert.equal(await page.text('#sign-in-copy'), 'Copied');
  assert.equal(await page.page.evaluate(() => navigator.clipboard.readText()), link);
  await page.click('#sign-in-copy');
  assert.equal(await page.text('#sign-in-copy'), 'Copied');

  await page.release('sign_in_finish', { ok: '<Thrall & "Jaina">' });
  assert.deepEqual(await page.message(), {
    hidden: false, kind: 'good',
    html: 'Signed in as <strong>&lt;Thrall &amp; "Jaina"&gt;</strong>.',
    text: 'Signed in as <Thrall & "Jaina">.',
  });
  assert.equal(await page.text('#account span'), 'Signed in (site unreachable)');
  assert.equal(await page.page.locator('#sign-in').isVisible(), false);
  const names = await page.names();
  assert.deepEqual(names.slice(names.indexOf('sign_in_start')), ['sign_in_start', 'sign_in_finish', 'get_account', 'preview']);
  assert.deepEqual(await page.problems(), []);
});

test('a refused clipboard turns the copy button into the link as selectable text', async () => {
  const page = await open(
    answers({ get_account: { ok: signedOut }, sign_in_start: { ok: link }, sign_in_finish: { hold: true } }),
    { refuseClipboard: true },
  );
  await page.page.click('#sign-in-button');
  await page.waitForHeld('sign_in_finish');
  await page.click('#sign-in-copy');
  assert.equal(await page.page.locator('#sign-in-copy').count(), 0);
  assert.equal(await page.page.locator('#sign-in p:nth-child(3) > code.selectable').textContent(), link);
  assert.deepEqual(await page.page.$$eval('#sign-in > *', (parts) => parts.map((part) => part.textContent)), [
    'Your browser opened the Orvane site. Sign in with Battle.net there and press Approve.',
    'Waiting for the browser…',
    `Browser didn't open? ${link} and open it in your browser on this computer.`,
    'Cancel',
  ]);
});

test('a sign-in that fails to start, fails in the browser or is cancelled puts the sign-in button back', async () => {
  const cases = [
    // [start, finish, whether Cancel is pressed, message html or null]
    [{ error: "Couldn't listen for the browser: <denied> & more" }, null, false, 'Couldn\'t listen for the browser: &lt;denied&gt; &amp; more'],
    [{ ok: link }, { error: 'Sign-in was denied in the browser.' }, false, 'Sign-in was denied in the browser.'],
    [{ ok: link }, { error: 'Sign-in cancelled.' }, true, null],
  ];
  for (const [start, finish, cancel, html] of cases) {
    const page = await open(
      answers({ get_account: { ok: signedOut }, sign_in_start: start, sign_in_finish: { hold: true }, sign_in_cancel: { ok: null } }),
    );
    await page.click('#sign-in-button');
    if (finish) {
      assert.equal(await page.page.locator('#sign-in').isVisible(), true);
      if (cancel) {
        await page.click('#sign-in-cancel');
        assert.deepEqual(await page.calls('sign_in_cancel'), [{ name: 'sign_in_cancel', args: {} }]);
        assert.equal(await page.page.locator('#sign-in-cancel').isEnabled(), true);
      }
      await page.release('sign_in_finish', finish);
    } else {
      assert.equal((await page.calls('sign_in_finish')).length, 0);
    }
    const message = await page.message();
    assert.deepEqual(message.hidden ? null : [message.kind, message.html], html && ['bad', html]);
    assert.equal(await page.page.locator('#sign-in').isVisible(), false);
    assert.equal(await page.page.locator('#sign-in-button').isEnabled(), true);
  }
});

test('a cancelled sign-in does not silence the next one', async () => {
  const page = await open(
    answers({
      get_account: { ok: signedOut },
      sign_in_start: { ok: link },
      sign_in_finish: [{ hold: true }, { error: 'Sign-in timed out. Try again.' }],
      sign_in_cancel: { ok: null },
    }),
  );
  await page.click('#sign-in-button');
  await page.click('#sign-in-cancel');
  await page.release('sign_in_finish', { error: 'Sign-in cancelled.' });
  assert.equal((await page.message()).hidden, true);
  await page.click('#sign-in-button');
  assert.deepEqual([(await page.message()).kind, (await page.message()).text], ['bad', 'Sign-in timed out. Try again.']);
});

test('signing out reads the account again; My data opens the site and shows a failure', async () => {
  const page = await open(
    answers({
      get_account: [{ ok: signedIn }, { ok: signedOut }],
      sign_out: { ok: null },
      open_my_data: [{ ok: null }, { error: "Couldn't open the browser: <no handler>" }],
    }),
  );
  await page.click('#open-my-data');
  assert.equal((await page.message()).hidden, true);
  await page.click('#open-my-data');
  assert.deepEqual([(await page.message()).kind, (await page.message()).html], ['bad', "Couldn't open the browser: &lt;no handler&gt;"]);

  await page.click('#sign-out');
  const names = await page.names();
  assert.deepEqual(names.slice(-2), ['sign_out', 'get_account']);
  assert.equal(await page.text('#account'), 'Sign in with Battle.net');
});
