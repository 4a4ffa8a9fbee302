#!/usr/bin/env bash
# Builds the Debian package zelvanor from this checkout and prints the
# .deb's path as its last line.
set -euo pipefail

usage() {
  cat <<'USAGE'
Usage: scripts/package.sh [--build-dir DIR]

Builds the programs without the tests into DIR (default build-package/),
then the Debian package zelvanor_<version>_<arch>.deb there with CPack, and
prints the package's path as the last line. Installs what it needs with
apt-get first (scripts/setup.sh). Build output goes to standard error.

  --build-dir DIR  build in DIR; an existing build folder of the tests
                   (build/) is reused as it is, only reconfigured for /usr
  -h, --help       show this help

Exit status: 0 success, 1 the build failed, 2 bad usage.
USAGE
}

build=build-package
while [[ $# -gt 0 ]]; do
  case "$1" in
    -h | --help) usage; exit 0 ;;
    --build-dir)
      [[ $# -ge 2 ]] || { echo "package.sh: --build-dir needs a folder" >&2; exit 2; }
      build=$2; shift 2 ;;
    *) echo "package.sh: unknown argument $1; see --help" >&2; exit 2 ;;
  esac
done

cd "$(dirname "$0")/.."
scripts/setup.sh >&2

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# The package installs under /usr, its units where Debian 12 keeps them.
flags=(-DCMAKE_INSTALL_PREFIX=/usr -DZV_SYSTEMD_UNIT_DIR=/lib/systemd/system "${launcher[@]}")
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  flags+=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_TESTS=OFF)
fi
cmake -S . -B "$build" "${flags[@]}" >&2
cmake --build "$build" -j"$(nproc)" >&2
rm -f "$build"/zelvanor_*.deb
(cd "$build" && cpack -G DEB) >&2

debs=("$build"/zelvanor_*.deb)
[[ -f "${debs[0]}" ]] || { echo "package.sh: cpack made no package" >&2; exit 1; }
realpath "${debs[0]}"
