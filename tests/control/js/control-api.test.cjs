'use strict';
// The control API as an outside program sees it: the real application, started headless
// (offscreen, virtual audio device, test patterns) with a settings file of its own that
// enables the API on a free port, driven over WebSockets with the ws package.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const WebSocket = require('ws');
const { TOKEN, sleep, startProgram } = require('./program.cjs');

const NOT_AUTHENTICATED = 'Not authenticated \u2013 send {"command":"auth","token":"..."} first';
let port = 0;
let folder = '';
let program = null;

// One client: every message kept (text and parsed) with its arrival time.
class Client {
  constructor(options = {}) {
    this.messages = [];
    this.waiters = [];
    this.closed = new Promise((resolve) => {
      this.ws = new WebSocket(`ws://127.0.0.1:${port}/control`, options);
      this.ws.on('close', (code) => resolve(code));
    });
    this.ws.on('message', (data) => {
      const text = data.toString();
      this.messages.push({ text, json: JSON.parse(text), at: performance.now() });
      this.waiters = this.waiters.filter((check) => !check());
    });
    this.opened = new Promise((resolve, reject) => {
      this.ws.once('open', resolve);
      this.ws.once('error', reject);
    });
  }

  of(kind) {
    return this.messages.filter((m) => (kind === 'reply' ? !('event' in m.json) : m.json.event === kind));
  }

  // The message of `kind` ("reply" for replies) after the first `skip` of that kind.
  next(kind, skip, timeoutMs = 10000) {
    return this.waitFor(kind, () => true, skip, timeoutMs);
  }

  // The first message of `kind` after the first `skip` of that kind that `wanted` accepts.
  waitFor(kind, wanted, skip = 0, timeoutMs = 10000) {
    return new Promise((resolve, reject) => {
      const check = () => {
        const found = this.of(kind).slice(skip).find(wanted);
        if (found) {
          clearTimeout(timer);
          resolve(found);
          return true;
        }
        return false;
      };
      const timer = setTimeout(() => reject(new Error(`no ${kind} #${skip + 1} within ${timeoutMs} ms`)), timeoutMs);
      if (!check())
        this.waiters.push(check);
    });
  }

  async request(command) {
    const skip = this.of('reply').length;
    this.ws.send(typeof command === 'string' ? command : JSON.stringify(command));
    return (await this.next('reply', skip)).text;
  }

  close() {
    this.ws.close();
    return this.closed;
  }
}

async function connected(options) {
  const client = new Client(options);
  await client.opened;
  return client;
}

function keysAreSorted(value) {
  if (Array.isArray(value))
    return value.every(keysAreSorted);
  if (value === null || typeof value !== 'object')
    return true;
  const keys = Object.keys(value);
  const sorted = [...keys].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return keys.every((key, i) => key === sorted[i]) && keys.every((key) => keysAreSorted(value[key]));
}

before(async () => {
  program = await startProgram({ args: ['--tilfoej-testmoenster'] });
  ({ port, folder } = program);
  // The launch option adds the third test pattern once the window is up.
  const probe = await connected();
  for (let seen = 0; ; ++seen) {
    const status = (await probe.next('status', seen, 30000)).json;
    if (status.sources.length === 3 && status.sources.every((s) => s.hasSignal))
      break;
  }
  await probe.close();
});

after(async () => {
  if (program)
    await program.stop();
});

test('a local client is greeted, trusted and shown the studio', async () => {
  const client = await connected();
  const status = await client.next('status', 0);
  const hello = client.messages[0];
  assert.equal(hello.json.event, 'hello');
  assert.deepEqual(Object.keys(hello.json), ['app', 'event', 'protocol', 'version']);
  assert.equal(hello.json.app, 'Kestrelbloom');
  assert.equal(hello.json.protocol, 1);
  assert.match(hello.json.version, /^\d+\.\d+\.\d+$/);
  assert.ok(keysAreSorted(status.json), status.text);
  assert.equal(status.json.recording, false);
  assert.equal(status.json.sources.length, 3);
  assert.deepEqual(status.json.sources.map((s) => s.index), [1, 2, 3]);
  assert.equal(status.json.sources.filter((s) => s.onProgram).length, 1);
  assert.deepEqual(status.json.markers.map((m) => m.color), ['green', 'yellow', 'red', 'orange']);
  assert.ok(status.json.tracks.length >= 1);
  assert.ok(!('soundboard' in status.json));
  assert.deepEqual(status.json.transition, { fadeDuration: 0.5, style: 'cut' });
  const pong = new Promise((resolve) => client.ws.once('pong', resolve));
  client.ws.ping();
  await pong;
  await client.close();
});

test('a cut is answered and every client sees the new program', async () => {
  const client = await connected();
  const watcher = await connected();
  await client.next('status', 0);
  await watcher.next('status', 0);
  await sleep(600); // the first push after joining
  for (const source of [2, 3, 1]) {
    const skip = watcher.of('status').length;
    const sent = performance.now();
    assert.equal(await client.request({ command: 'cut', source }), '{"command":"cut","ok":true}');
    const status = await watcher.waitFor('status', (m) => m.json.sources[source - 1].onProgram, skip);
    assert.ok(status.at - sent < 1000, `pushed after ${status.at - sent} ms`);
    assert.deepEqual(status.json.sources.map((s) => s.onProgram), [1, 2, 3].map((i) => i === source));
  }
  await client.close();
  await watcher.close();
});

// A control surface opens a connection per page or button set, and scripts open their own:
// all of them get in at once, trusted (the token they send changes nothing), and each sees
// a change within half a second.
for (const count of [20, 100]) {
  test(`${count} local clients connecting at once all get in and see a change`, async () => {
    const clients = Array.from({ length: count }, () => new Client());
    await Promise.all(clients.map((client) => client.opened));
    const replies = await Promise.all(clients.map((client) => client.request({ command: 'auth', token: TOKEN })));
    for (const reply of replies)
      assert.equal(reply, '{"command":"auth","ok":true}');
    await Promise.all(clients.map((client) => client.next('status', 0)));
    const shown = clients[0].of('status').at(-1).json.sources.findIndex((s) => s.onProgram) + 1;
    const source = shown === 1 ? 2 : 1;
    const skips = clients.map((client) => client.of('status').length);
    const sent = performance.now();
    assert.equal(await clients[0].request({ command: 'cut', source }), '{"command":"cut","ok":true}');
    const seen = await Promise.all(clients.map((client, i) =>
      client.waitFor('status', (m) => m.json.sources[source - 1].onProgram, skips[i])));
    const last = Math.max(...seen.map((m) => m.at - sent));
    assert.ok(last <= 500, `the last of ${count} clients saw the change after ${last} ms`);
    await Promise.all(clients.map((client) => client.close()));
  });
}

test('refusals are answered in so many words', async () => {
  const client = await connected();
  const cases = [
    ['{"command":"source"}', '{"command":"source","error":"Unknown command","ok":false}'],
    ['{"command":"cut","source":4}', '{"command":"cut","error":"source must be 1-3","ok":false}'],
    ['{"command":"marker","index":1}', '{"command":"marker","error":"Not recording","ok":false}'],
    ['{"command":"transition","style":"dissolve","duration":2}',
      '{"command":"transition","error":"style must be \\"cut\\" or \\"fade\\"","ok":false}'],
    ['{"command":"volume","track":99}', null],
    ['{"command":"soundPlay","index":1}', '{"command":"soundPlay","error":"No soundboard track","ok":false}'],
    ['{"command":"assignOutput","output":"ndi","target":"program"}',
      '{"command":"assignOutput","error":"NDI is not available on this machine","ok":false}'],
    ['{"command":3}', '{"command":"?","error":"Invalid JSON: \\"command\\" must be a string","ok":false}'],
  ];
  for (const [message, expected] of cases) {
    const reply = await client.request(message);
    if (expected)
      assert.equal(reply, expected, message);
    else
      assert.match(reply, /^\{"command":"volume","error":"track must be 1-\d+","ok":false\}$/);
  }
  assert.match(await client.request('this is not json'), /^\{"command":"\?","error":"Invalid JSON: .+","ok":false\}$/);
  await client.close();
});

test('a browser page must authenticate, and a wrong token ends its connection with 1008', async () => {
  const page = await connected({ origin: 'http://localhost:3000' });
  await page.next('hello', 0);
  assert.equal(await page.request({ command: 'status' }),
    JSON.stringify({ command: 'status', error: NOT_AUTHENTICATED, ok: false }));
  assert.equal(await page.request({ command: 'auth', token: TOKEN }), '{"command":"auth","ok":true}');
  assert.ok((await page.next('status', 0)).json.sources);
  await page.close();

  const intruder = await connected({ origin: 'https://evil.example' });
  assert.equal(await intruder.request({ command: 'auth', token: 'ABCDEFGHJKMNPQRSTUVX' }),
    '{"command":"auth","error":"Invalid token","ok":false}');
  assert.equal(await intruder.closed, 1008);
  assert.equal(intruder.of('status').length, 0);
});

test('a message over 64 KiB ends the connection with 1009', async () => {
  const client = await connected();
  client.ws.send(JSON.stringify({ command: 'status', padding: 'x'.repeat(65 * 1024) }));
  assert.equal(await client.closed, 1009);
});

test('a binary message is a command like a text one, answered when it cannot be read', async () => {
  const client = await connected();
  const unreadable = [Buffer.from([0xff, 0xfe, 0x41]), Buffer.from([0]), Buffer.from('{"command":"x\xff"}', 'latin1'),
    Buffer.from([0x7b, 0x80, 0x22])];
  for (const bytes of unreadable) {
    const skip = client.of('reply').length;
    client.ws.send(bytes);
    assert.match((await client.next('reply', skip)).text, /^\{"command":"\?","error":"Invalid JSON: .+","ok":false\}$/,
      bytes.toString('hex'));
  }
  // An empty message is passed over; the next one is answered.
  const skip = client.of('reply').length;
  client.ws.send(Buffer.alloc(0));
  client.ws.send(Buffer.from('{"command":"monitorVolume","delta":0}'));
  assert.equal((await client.next('reply', skip)).text, '{"command":"monitorVolume","ok":true}');
  assert.equal(client.of('reply').length, skip + 1);
  await client.close();
});

test('levels come ten times a second to a subscriber', async () => {
  const client = await connected();
  assert.equal(await client.request({ command: 'subscribe' }), '{"command":"subscribe","ok":true}');
  await client.next('levels', 25, 20000);
  const levels = client.of('levels');
  const gaps = levels.slice(1).map((m, i) => m.at - levels[i].at).sort((a, b) => a - b);
  const median = gaps[Math.floor(gaps.length / 2)];
  assert.ok(median >= 1000 / 11 && median <= 1000 / 9, `median gap ${median} ms`);
  for (const m of levels)
    assert.ok(m.json.db.every((db) => db >= -60), m.text);
  await client.close();
});

test('a recording runs with ticks, a marker and a sync slate', async () => {
  const client = await connected();
  assert.equal(await client.request({ command: 'record', action: 'start' }), '{"command":"record","ok":true}');
  const tick = await client.next('tick', 1, 15000);
  assert.match(tick.json.timecode, /^\d{2,}:\d{2}:\d{2}:\d{2}$/);
  assert.ok(tick.json.elapsed >= 0);
  assert.ok(Number.isInteger(tick.json.droppedFrames));
  assert.deepEqual(Object.keys(tick.json), ['droppedFrames', 'elapsed', 'event', 'timecode']);
  assert.equal(await client.request({ command: 'marker', index: 1 }), '{"command":"marker","ok":true}');
  assert.equal(await client.request({ command: 'syncSlate' }), '{"command":"syncSlate","ok":true}');
  assert.ok(client.of('status').some((m) => m.json.recording === true));
  assert.equal(await client.request({ command: 'record', action: 'stop' }), '{"command":"record","ok":true}');
  const sessions = path.join(folder, 'Recordings');
  for (let i = 0; i < 600 && !(fs.existsSync(sessions) && fs.readdirSync(sessions).some((name) =>
    fs.existsSync(path.join(sessions, name, 'SESSION-INFO.txt')))); ++i)
    await sleep(100);
  const [session] = fs.readdirSync(sessions);
  const record = JSON.parse(fs.readFileSync(path.join(sessions, session, 'session.json'), 'utf8'));
  assert.equal(record.markers.length, 1);
  assert.equal(record.markers[0].name, 'Highlight');
  assert.equal(record.syncMarkers.length, 1);
  await client.close();
});

test('every message has its keys in ascending order', async () => {
  const client = await connected();
  await client.request({ command: 'subscribe' });
  await client.next('levels', 2);
  await client.request({ command: 'volume', track: 1, deltaDb: 0 });
  for (const m of client.messages)
    assert.ok(keysAreSorted(m.json), m.text);
  await client.close();
});
