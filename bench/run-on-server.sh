#!/usr/bin/env bash
# Both database benches on SQLite and on a private PostgreSQL server, in one
# command: starts a throw-away cluster (scripts/pg-test-cluster, 127.0.0.1
# only), runs bench_weighings and bench_quicksearch with --server, stops it.
#   bench/run-on-server.sh [WEIGHINGS] [BUILD_DIR]
# WEIGHINGS: 1000000 by default (100,000 customers); smaller for a quick run
# (customers: a tenth of it). The cluster runs with fsync off, as for tests.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
size=${1:-1000000}
build=${2:-$root/build}
for b in bench_weighings bench_quicksearch; do
  [[ -x "$build/bench/$b" ]] || { echo "run-on-server: $build/bench/$b is not built" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pondra-bench.XXXXXX")
cleanup() {
  "$root/scripts/pg-test-cluster" stop "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

uri=$("$root/scripts/pg-test-cluster" start "$work/pg" | tail -n 1)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
echo "== bench_weighings $size (SQLite and $uri)"
"$build/bench/bench_weighings" --server "$uri" "$size"
echo
echo "== bench_quicksearch $size (SQLite and $uri)"
"$build/bench/bench_quicksearch" --server "$uri" "$size"
