// Works the shell's command channel the way the interface does, then hands everything it saw
// to the native side through the `report` command.
const ipc = window.tindlemarshIpc;

const outcome = (promise) =>
  promise.then(
    (value) => ({ resolved: value }),
    (reason) => ({ rejected: reason, type: typeof reason, isError: reason instanceof Error }),
  );

async function check() {
  const seen = {};
  seen.defined = ipc !== undefined;
  seen.frozen = Object.isFrozen(ipc);
  try {
    window.tindlemarshIpc = { invoke: () => Promise.resolve('forged') };
  } catch {
    // Strict-mode modules throw on a read-only global; either way it must stay.
  }
  seen.kept = window.tindlemarshIpc === ipc;

  // A pool command that waits for a later main-thread command: it only comes back if the
  // main-thread command was answered while the pool command was still running.
  const order = [];
  const waiting = ipc.invoke('wait_for_echo', {}).then((value) => {
    order.push('pool');
    return value;
  });
  const echoed = ipc.invoke('echo', { text: 'Dock 4 – night shift', list: [1, { a: null }] }).then(
    (value) => {
      order.push('main');
      return value;
    },
  );
  seen.echoed = await echoed;
  seen.waited = await outcome(waiting);
  seen.order = order;

  seen.together = await Promise.all([1, 2, 3].map((n) => ipc.invoke('gather', { n })));
  seen.unknown = await outcome(ipc.invoke('Echo', {}));
  seen.refused = await outcome(ipc.invoke('refuse', {}));
  seen.poolRefused = await outcome(ipc.invoke('pool_refuse', {}));
  seen.notObject = await outcome(ipc.invoke('echo', [1, 2]));
  seen.noArguments = await outcome(ipc.invoke('echo'));
  seen.unsendable = await outcome(ipc.invoke('echo', { big: 1n }));
  seen.rawNumber = await outcome(window.webkit.messageHandlers.tindlemarsh.postMessage(42));
  seen.rawText = await outcome(window.webkit.messageHandlers.tindlemarsh.postMessage('{"args":{}}'));

  // Long answers: the first whole, the later ones as changes to it, two of them at once.
  const older = (await ipc.invoke('history', { newest: 'first' })).older;
  const seenHistory = (answer) => ({
    newest: answer.newest,
    older: JSON.stringify(answer.older) === JSON.stringify(older),
  });
  seen.histories = [];
  for (const newest of ['Dock 4', 'Café 😀', 'Über €']) {
    seen.histories.push(seenHistory(await ipc.invoke('history', { newest })));
  }
  const both = await Promise.all([
    ipc.invoke('history', { newest: 'main' }),
    ipc.invoke('pool_history', { newest: 'pool' }),
  ]);
  seen.histories.push(...both.map(seenHistory));
  seen.histories.push(seenHistory(await ipc.invoke('history', { newest: 'last' })));

  // The replies themselves, past the frozen object.
  const raw = (message) => window.webkit.messageHandlers.tindlemarsh.postMessage(JSON.stringify(message));
  const header = (text) => JSON.parse(text.slice(0, text.indexOf('\n')));
  const whole = header(await raw({ command: 'history', args: { newest: 'raw' } }));
  const changeText = await raw({ command: 'history', args: { newest: 'raw 2' }, holds: whole.id });
  seen.raw = { whole, change: header(changeText), changeLength: changeText.length };

  // A list that grows at its front: its held items are kept, the new ones read.
  seen.logs = [];
  const seenLog = (answer, entry, before) => ({
    entry: answer.items[0].text,
    rest:
      answer.items.length === answer.count &&
      answer.items[0].n === answer.count - 1 &&
      JSON.stringify(answer.items.slice(answer.count - before.count)) === JSON.stringify(before.items) &&
      entry === answer.items[0].text,
    kept: answer.items[answer.count - before.count] === before.items[0],
  });
  let previous = await ipc.invoke('log', { entry: 'first' });
  const logged = async (args, before = previous) => {
    const answer = await ipc.invoke('log', args);
    seen.logs.push(seenLog(answer, args.entry, before));
    previous = answer;
  };
  await logged({ entry: 'Dock 4' });
  await logged({ entry: 'Café 😀' });
  // Two at once, named against the same held answer: the one framed first is its change, the
  // other comes whole.
  const atOnce = await Promise.all([
    ipc.invoke('log', { entry: 'main' }),
    ipc.invoke('pool_log', { entry: 'pool' }),
  ]);
  const pair = atOnce.map((answer, index) => seenLog(answer, ['main', 'pool'][index], previous));
  seen.logPair = { rest: pair.every((one) => one.rest), kept: pair.filter((one) => one.kept).length };
  previous = await ipc.invoke('log', { entry: 'after both' });
  // What a caller does to the list it was given changes nothing the channel keeps.
  const given = { count: previous.count, items: [...previous.items] };
  previous.items.length = 0;
  await logged({ entry: 'after a change of the list given' }, given);
  await logged({ entry: 'rewritten', rewrite: true });
  await logged({ entry: 'last' });
  const plain = header(await raw({ command: 'log', args: { entry: 'raw' } }));
  const keptText = await raw({ command: 'log', args: { entry: 'raw 2' }, holds: plain.id });
  seen.logHeaders = { plain, kept: header(keptText), keptLength: keptText.length };

  // An answer too long for a message, fetched from where its message says, then as a change.
  const long = await ipc.invoke('long', { newest: 'Lager Süd' });
  const again = await ipc.invoke('long', { newest: 'Lager Süd' });
  seen.long = {
    newest: long.newest,
    count: long.older.length,
    last: long.older[long.older.length - 1],
    again: JSON.stringify(again) === JSON.stringify(long),
  };
  seen.longMessage = (await raw({ command: 'long', args: { newest: 'raw' } })).slice(0, 'fetch:/answer/'.length);

  await ipc.invoke('report', seen);
}

check().catch((failure) => ipc.invoke('report', { crashed: String(failure) }));
