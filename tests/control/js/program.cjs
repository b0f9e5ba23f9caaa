'use strict';
// The real program for the outside client suites: started headless (offscreen, virtual
// audio device, no speed tests) with a settings file of its own in a folder of its own,
// the control API enabled on a free port with a known token, and ended again.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const TOKEN = 'ABCDEFGHJKMNPQRSTUVW';

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port: picked } = server.address();
      server.close(() => resolve(picked));
    });
  });
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Starts the program and resolves once its control API listens. `settings` are added to
// those that enable the API; `openFiles` starts it under that open-file limit (soft and
// hard, so the program cannot raise it).
async function startProgram({ settings = {}, args = [], openFiles = 0 } = {}) {
  const binary = process.env.KESTRELBLOOM_BINARY;
  if (!binary)
    throw new Error('KESTRELBLOOM_BINARY names the program');
  const port = await freePort();
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrelbloom-control-'));
  fs.mkdirSync(path.join(folder, 'home'));
  fs.writeFileSync(path.join(folder, 'settings.json'), JSON.stringify({
    storagePath: path.join(folder, 'Recordings'),
    onboardingShown: true,
    useDemoSources: true,
    controlAPIEnabled: true,
    controlAPIPort: port,
    controlAPIAllowLAN: false,
    controlAPIToken: TOKEN,
    ...settings,
  }));
  const command = openFiles > 0 ? '/bin/sh' : binary;
  const commandArgs = openFiles > 0 ? ['-c', `ulimit -n ${openFiles} && exec "$0" "$@"`, binary, ...args] : args;
  const child = spawn(command, commandArgs, {
    env: {
      ...process.env,
      QT_QPA_PLATFORM: 'offscreen',
      KESTRELBLOOM_AUDIO_BACKEND: 'virtual',
      KESTRELBLOOM_SETTINGS_PATH: path.join(folder, 'settings.json'),
      XDG_DATA_HOME: path.join(folder, 'data'),
      HOME: path.join(folder, 'home'),
      // The disk and encoder speed tests would load the machine while replies are timed.
      KESTRELBLOOM_SPEED_TESTS: 'off',
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  const program = {
    port,
    folder,
    child,
    log: '',
    recordings: path.join(folder, 'Recordings'),
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        const ended = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        const killer = setTimeout(() => child.kill('SIGKILL'), 30000);
        await ended;
        clearTimeout(killer);
      }
      fs.rmSync(folder, { recursive: true, force: true });
    },
  };
  const listening = `Control-API lytter på port ${port}`;
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the program did not listen:\n${program.log}`)), 60000);
    child.stderr.on('data', (chunk) => {
      program.log += chunk.toString();
      if (program.log.includes(listening)) {
        clearTimeout(timer);
        resolve();
      }
    });
    child.once('exit', (code) => reject(new Error(`the program ended (${code}):\n${program.log}`)));
  });
  return program;
}

module.exports = { TOKEN, freePort, sleep, startProgram };
