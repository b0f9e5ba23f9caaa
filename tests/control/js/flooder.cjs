'use strict';
// A crowd that never authenticates, run as a process of its own so that its load does not
// slow the client that is timed:
//   flooder.cjs PORT ws|tcp FIRST LAST PER_ADDRESS
// PER_ADDRESS connections from each of 127.0.0.FIRST … 127.0.0.LAST to 127.0.0.1:PORT,
// each opened again 100 ms after it closed: "ws" shakes hands and then says nothing, "tcp"
// connects and sends nothing. Prints {"opened":N,"closed":N} once a second.

const net = require('node:net');
const WebSocket = require('ws');

const [port, mode, first, last, perAddress] = process.argv.slice(2).map((a, i) => (i === 1 ? a : Number(a)));
let opened = 0;
let closed = 0;

function connect(address) {
  const again = () => {
    ++closed;
    setTimeout(() => connect(address), 100);
  };
  if (mode === 'tcp') {
    const socket = net.connect({ host: '127.0.0.1', port, localAddress: address });
    socket.on('connect', () => ++opened);
    socket.on('error', () => {});
    socket.on('close', again);
  } else {
    const ws = new WebSocket(`ws://127.0.0.1:${port}/`, { localAddress: address });
    ws.on('open', () => ++opened);
    ws.on('error', () => {});
    ws.on('close', again);
  }
}

for (let host = first; host <= last; ++host) {
  for (let i = 0; i < perAddress; ++i)
    connect(`127.0.0.${host}`);
}
setInterval(() => process.stdout.write(`${JSON.stringify({ opened, closed })}\n`), 1000);
