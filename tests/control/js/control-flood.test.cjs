'use strict';
// Crowds that never authenticate, against the real program with the local network
// allowed: 1,104 connections from 127.0.0.2 … 127.0.0.70 (16 from each), each opened again
// 100 ms after the program closed it. A controller from an address of its own that sends
// the token gets in every time, and so does a trusted controller on this machine; under an
// open-file limit of 150 a recording made meanwhile loses no file to the crowd.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const WebSocket = require('ws');
const { TOKEN, sleep, startProgram } = require('./program.cjs');

const TRIAL_GAP_MS = 3000;
const TRIAL_TIMEOUT_MS = 2500;

// Starts the crowd; resolves once it has opened its first connections.
async function startCrowd(port, mode) {
  // Over a thousand sockets: more than a default soft limit of 1024 allows.
  const crowd = spawn('/bin/sh', ['-c', 'ulimit -n 4096 2>/dev/null; exec "$0" "$@"', process.execPath,
    path.join(__dirname, 'flooder.cjs'), String(port), mode, '2', '70', '16'],
  { stdio: ['ignore', 'pipe', 'inherit'] });
  crowd.figures = { opened: 0, closed: 0 };
  crowd.stdout.on('data', (chunk) => {
    const lines = chunk.toString().trim().split('\n');
    crowd.figures = JSON.parse(lines[lines.length - 1]);
  });
  await new Promise((resolve) => crowd.stdout.once('data', resolve));
  await sleep(1000);
  return crowd;
}

function stopCrowd(crowd) {
  const ended = new Promise((resolve) => crowd.once('exit', resolve));
  crowd.kill('SIGTERM');
  return ended;
}

// One controller from `address`: connects, sends the token when `token`, asks for the
// status. Resolves with how it went.
function trial(port, address, token) {
  return new Promise((resolve) => {
    const started = performance.now();
    const ws = new WebSocket(`ws://127.0.0.1:${port}/`, { localAddress: address });
    let settled = false;
    const end = (inside, how) => {
      if (settled)
        return;
      settled = true;
      clearTimeout(timer);
      ws.terminate();
      resolve({ inside, how, ms: Math.round(performance.now() - started) });
    };
    const timer = setTimeout(() => end(false, 'no status in time'), TRIAL_TIMEOUT_MS);
    ws.on('open', () => ws.send(JSON.stringify(token ? { command: 'auth', token } : { command: 'status' })));
    ws.on('message', (data) => {
      const message = JSON.parse(data.toString());
      if (message.command === 'auth' && message.ok)
        ws.send('{"command":"status"}');
      else if (message.command === 'auth')
        end(false, data.toString());
      if (message.event === 'status' && (!token || message.sources))
        end(true, 'status');
    });
    ws.on('error', (error) => end(false, error.message));
    ws.on('close', (code) => end(false, `closed (${code})`));
  });
}

// `count` trials, one every three seconds, from each of `addresses` (with the token).
async function trials(port, addresses, count) {
  const results = Object.fromEntries(addresses.map((a) => [a, []]));
  for (let i = 0; i < count; ++i) {
    const round = await Promise.all(addresses.map((a) => trial(port, a, TOKEN)));
    round.forEach((result, j) => results[addresses[j]].push(result));
    if (i + 1 < count)
      await sleep(TRIAL_GAP_MS);
  }
  return results;
}

function report(name, results, crowd) {
  for (const [address, list] of Object.entries(results)) {
    const inside = list.filter((r) => r.inside).length;
    const each = list.map((r) => (r.inside ? `${r.ms} ms` : `${r.how} after ${r.ms} ms`));
    console.log(`${name}: ${address} got in ${inside} of ${list.length} (${each.join(', ')}); ` +
      `the crowd opened ${crowd.figures.opened} connections and saw ${crowd.figures.closed} closed`);
  }
}

for (const mode of ['ws', 'tcp']) {
  test(`a controller with the token gets in during a ${mode === 'ws' ? 'WebSocket' : 'raw TCP'} flood`, async () => {
    const program = await startProgram({ settings: { controlAPIAllowLAN: true } });
    let crowd = null;
    try {
      crowd = await startCrowd(program.port, mode);
      const results = await trials(program.port, ['127.0.1.200'], 10);
      report(mode, results, crowd);
      assert.ok(crowd.figures.closed > 1000, 'the crowd kept coming back');
      for (const result of results['127.0.1.200'])
        assert.ok(result.inside, `${result.how} after ${result.ms} ms`);
    } finally {
      if (crowd)
        await stopCrowd(crowd);
      await program.stop();
    }
  });
}

test('under an open-file limit of 150 a recording and the local controller keep their descriptors', async () => {
  const program = await startProgram({ settings: { controlAPIAllowLAN: true }, openFiles: 150 });
  let crowd = null;
  try {
    const start = await trial(program.port, '127.0.0.1', null);
    assert.ok(start.inside, start.how);
    const recorder = new WebSocket(`ws://127.0.0.1:${program.port}/`);
    const replies = [];
    recorder.on('message', (data) => {
      const message = JSON.parse(data.toString());
      if (!('event' in message))
        replies.push(message);
    });
    await new Promise((resolve) => recorder.once('open', resolve));
    recorder.send('{"command":"record","action":"start"}');
    crowd = await startCrowd(program.port, 'ws');
    const results = await trials(program.port, ['127.0.0.1', '127.0.1.200'], 5);
    report('open-file limit 150', results, crowd);
    await stopCrowd(crowd);
    crowd = null;
    recorder.send('{"command":"record","action":"stop"}');
    for (let i = 0; i < 600 && !(fs.existsSync(program.recordings) && fs.readdirSync(program.recordings).some((name) =>
      fs.existsSync(path.join(program.recordings, name, 'SESSION-INFO.txt')))); ++i)
      await sleep(100);
    recorder.close();
    assert.deepEqual(replies.map((r) => r.ok), [true, true], JSON.stringify(replies));
    for (const result of results['127.0.0.1'])
      assert.ok(result.inside, `the local controller: ${result.how} after ${result.ms} ms`);
    const [session] = fs.readdirSync(program.recordings);
    const folder = path.join(program.recordings, session);
    const record = JSON.parse(fs.readFileSync(path.join(folder, 'session.json'), 'utf8'));
    assert.ok(record.videoTracks.length >= 1 && record.audioTracks.length >= 1, JSON.stringify(record));
    for (const sub of ['Video ISO', 'Program', 'Audio ISO']) {
      const files = fs.readdirSync(path.join(folder, sub));
      assert.ok(files.length >= 1, sub);
      for (const file of files)
        assert.ok(fs.statSync(path.join(folder, sub, file)).size > 0, `${sub}/${file}`);
    }
    assert.doesNotMatch(program.log, /Too many open files|ingen ledige fildeskriptorer/);
  } finally {
    if (crowd)
      await stopCrowd(crowd);
    await program.stop();
  }
});
