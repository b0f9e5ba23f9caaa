#!/bin/sh
# Runs one of the control API's external client suites against the built program:
#   run-suite.sh /path/to/kestrelbloom [suite.test.cjs]
# Needs Node.js (with its built-in test runner) and the ws package, from the Debian
# packages nodejs and node-ws (scripts/packages.txt). Exits 77 (skipped) without them.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
binary="${1:?the kestrelbloom program}"
suite="${2:-control-api.test.cjs}"

node_bin="$(command -v nodejs || command -v node || true)"
if [ -z "$node_bin" ]; then
  echo "SKIP: Node.js is not installed (Debian package nodejs)"
  exit 77
fi
# Debian installs Node modules under /usr/share/nodejs (arch-independent) and
# /usr/lib/nodejs; Debian's own node looks there, other builds only through NODE_PATH.
NODE_PATH="/usr/share/nodejs:/usr/lib/nodejs${NODE_PATH:+:$NODE_PATH}"
export NODE_PATH
if ! "$node_bin" -e "require('ws')" >/dev/null 2>&1; then
  echo "SKIP: the Node.js package ws is not installed (Debian package node-ws)"
  exit 77
fi

KESTRELBLOOM_BINARY="$binary"
export KESTRELBLOOM_BINARY
exec "$node_bin" --test "$here/$suite"
