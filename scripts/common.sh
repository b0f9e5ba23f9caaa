# Shared by scripts/run and scripts/test. Source it; do not run it.
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${KESTRELBLOOM_BUILD_DIR:-$repo/build}"

# Installs the packages when any of them is missing.
ensure_deps() {
  local missing=0 pkg
  while read -r pkg; do
    case "$pkg" in ''|'#'*) continue ;; esac
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing=1
      break
    fi
  done < "$repo/scripts/packages.txt"
  if [ "$missing" -eq 1 ]; then
    "$repo/scripts/install-deps"
  fi
}

# Configures (once) and builds everything: optimised without debug information (which
# makes the build about a third slower) and with the libraries in unity batches, so a
# fresh build fits in CI on two cores. For debugging, configure a build directory of
# your own with -DCMAKE_BUILD_TYPE=RelWithDebInfo.
build_all() {
  if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S "$repo" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DKESTRELBLOOM_UNITY_BUILD=ON
  fi
  cmake --build "$build_dir" --parallel "$(nproc)"
}
