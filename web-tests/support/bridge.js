// A scripted stand-in for the desktop layer's bridge, installed in the page before its own
// script runs. It offers what the real one offers (`window.desktop` with invoke, listen and
// openFolder; answers and failures as JSON values, delivered asynchronously) and lets the
// test drive it through `window.__standIn`.
//
// The test hands over the answer table in the page address's fragment, so one browser page
// serves every test of a file.
//
// The answer table maps a command (or "dialog.open") to an answer or to a list of answers,
// one per call, the last one repeating. An answer is {ok: value}, {error: value} or
// {hold: true}, which leaves the call pending until the test releases it.
export function installStandIn() {
  const { table, refuseClipboard } = JSON.parse(decodeURIComponent(location.hash.slice(1)));
  const copy = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
  const answers = new Map(Object.entries(table));
  const served = new Map();
  const calls = [];
  const held = [];
  const handlers = new Map();
  let lastHandler = 0;
  let inFlight = 0;

  // Answers arrive on a later task, as the real bridge's do.
  const deliver = (answer, resolve, reject) => {
    inFlight++;
    setTimeout(() => {
      inFlight--;
      if ('error' in answer) reject(copy(answer.error));
      else resolve(copy(answer.ok));
    }, 0);
  };
  const settle = (answer) => new Promise((resolve, reject) => deliver(answer, resolve, reject));

  const nextAnswer = (name) => {
    let answer = answers.get(name);
    if (Array.isArray(answer)) {
      const index = served.get(name) ?? 0;
      served.set(name, index + 1);
      answer = answer[Math.min(index, answer.length - 1)];
    }
    return answer;
  };

  const call = (name, args) => {
    calls.push({ name, args: copy(args) });
    const answer = nextAnswer(name);
    if (answer === undefined) return settle({ error: `Command ${name} not found` });
    if (answer.hold) return new Promise((resolve, reject) => held.push({ name, resolve, reject }));
    return settle(answer);
  };

  const listen = async (event, handler) => {
    const id = ++lastHandler;
    handlers.set(id, { event, handler });
    calls.push({ name: 'event.listen', args: { event, handler: id } });
    return () => handlers.delete(id);
  };

  Object.defineProperty(window, 'desktop', {
    value: Object.freeze({
      invoke: (name, args) => call(name, args === undefined ? {} : args),
      listen,
      openFolder: (options) => call('dialog.open', options),
    }),
  });

  Object.defineProperty(window, '__standIn', {
    value: {
      calls,
      inFlight: () => inFlight,
      answer(name, answer) {
        answers.set(name, answer);
        served.delete(name);
      },
      held: (name) => held.filter((entry) => entry.name === name).length,
      release(name, answer) {
        const index = held.findIndex((entry) => entry.name === name);
        if (index === -1) throw new Error(`no held call of ${name}`);
        const [entry] = held.splice(index, 1);
        deliver(answer, entry.resolve, entry.reject);
      },
      emit(event, payload) {
        const text = JSON.stringify(payload);
        for (const [id, listener] of handlers) {
          if (listener.event === event) listener.handler({ event, id, payload: JSON.parse(text) });
        }
      },
    },
  });

  // The web view's clipboard refusing to write, as it does without permission.
  if (refuseClipboard) {
    Object.defineProperty(Clipboard.prototype, 'writeText', {
      value: () => Promise.reject(new DOMException('Write permission denied.', 'NotAllowedError')),
    });
  }

  window.__problems = [];
  document.addEventListener('securitypolicyviolation', (e) =>
    window.__problems.push(`policy: ${e.violatedDirective} ${e.blockedURI}`),
  );
  window.addEventListener('error', (e) => window.__problems.push(`error: ${e.message}`));
  window.addEventListener('unhandledrejection', (e) =>
    window.__problems.push(`rejection: ${e.reason instanceof Error ? e.reason.message : e.reason}`),
  );
}
