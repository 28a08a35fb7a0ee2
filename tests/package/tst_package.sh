#!/usr/bin/env bash
# The Debian package, built from the build tree and unpacked into a scratch
# root: its files and control fields, the programs started from there on an
# installation made by its pondra-admin, lintian, and dpkg installing,
# upgrading, removing and purging it without touching the installation's
# databases and workstation files.
# Usage: tst_package.sh CPACK BUILD_DIR
set -uo pipefail

CPACK=$1
BUILD=$2
if ! command -v dpkg-deb >/dev/null; then
  echo "SKIP: dpkg-deb is not installed"
  exit 77
fi

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/pondra-package.XXXXXX")
SERVER_PID=""
cleanup() {
  [[ -n "$SERVER_PID" ]] && kill "$SERVER_PID" 2>/dev/null
  rm -rf "$SCRATCH"
}
trap cleanup EXIT

FAILURES=0
fail() { echo "FAIL: $*"; FAILURES=$((FAILURES + 1)); }
pass() { echo "PASS: $*"; }
check() { # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# --- build the package ------------------------------------------------------
if ! "$CPACK" --config "$BUILD/CPackConfig.cmake" -G DEB -B "$SCRATCH/pkg" >"$SCRATCH/cpack.log" 2>&1; then
  cat "$SCRATCH/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
DEB=$(ls "$SCRATCH"/pkg/pondra_*_*.deb 2>/dev/null | head -n 1)
[[ -n "$DEB" ]] || { echo "FAIL: no pondra_<version>_<arch>.deb"; exit 1; }
VERSION=$(dpkg-deb -f "$DEB" Version)
ARCH=$(dpkg-deb -f "$DEB" Architecture)
check "file name pondra_${VERSION}_${ARCH}.deb" test "$(basename "$DEB")" = "pondra_${VERSION}_${ARCH}.deb"
check "architecture is this machine's" test "$ARCH" = "$(dpkg --print-architecture)"

# --- control fields ------------------------------------------------------------
DEPENDS=$(dpkg-deb -f "$DEB" Depends)
echo "Depends: $DEPENDS"
for dep in libqt6core6 libqt6widgets6 libsqlite3-0 libxlsxwriter libpq5 fonts-liberation adduser xdg-utils; do
  check "depends on $dep" grep -q "$dep" <<<"$DEPENDS"
done
# Only Debian's packages: nothing of the build machine (no -dev package, no path).
check "no -dev package or path among the dependencies" \
  bash -c '! grep -qE -- "-dev\b|/" <<<"$1"' _ "$DEPENDS"
for script in postinst prerm postrm; do
  dpkg-deb --ctrl-tarfile "$DEB" | tar -tvf - "./$script" 2>/dev/null | grep -q '^-rwxr-xr-x' \
    && pass "maintainer script $script, executable" || fail "maintainer script $script, executable"
done

# --- files ---------------------------------------------------------------------
ROOT=$SCRATCH/root
dpkg-deb -x "$DEB" "$ROOT"
PROGRAMS=(pondra pondra-admin pondra-server haltor)
[[ -x "$BUILD/src/apps/druma" ]] && PROGRAMS+=(druma)
for p in "${PROGRAMS[@]}"; do
  check "/usr/bin/$p executable" test -x "$ROOT/usr/bin/$p"
  check "/usr/bin/$p stripped" bash -c '! readelf -S "$1" | grep -q "\.symtab"' _ "$ROOT/usr/bin/$p"
done
for m in pondra pondra-admin pondra-server haltor; do
  check "man page $m" bash -c 'zcat "$1" | grep -q "^\.TH"' _ "$ROOT/usr/share/man/man1/$m.1.gz"
done
# help2man read the programs' own usage.
check "pondra-server man page lists --headless" \
  bash -c 'zcat "$1" | grep -q "headless"' _ "$ROOT/usr/share/man/man1/pondra-server.1.gz"
check "pondra-admin man page lists init" \
  bash -c 'zcat "$1" | grep -q "init DIR"' _ "$ROOT/usr/share/man/man1/pondra-admin.1.gz"
check "copyright file" test -s "$ROOT/usr/share/doc/pondra/copyright"
check "changelog of version $VERSION" \
  bash -c 'zcat "$1" | head -n 1 | grep -qF "pondra ($2)"' _ "$ROOT/usr/share/doc/pondra/changelog.gz" "$VERSION"

UNIT=$ROOT/usr/lib/systemd/system/pondra-server.service
check "systemd unit" test -f "$UNIT"
EXEC=$(sed -n 's/^ExecStart=\([^ ]*\) .*/\1/p' "$UNIT")
check "unit starts the packaged $EXEC --headless" \
  bash -c 'test -x "$1$2" && grep -q "^ExecStart=$2 --headless" "$3"' _ "$ROOT" "$EXEC" "$UNIT"
check "unit runs as pondra on /var/lib/pondra" \
  bash -c 'grep -q "^User=pondra" "$1" && grep -q "^Environment=PONDRA_HOME=/var/lib/pondra$" "$1"' _ "$UNIT"

DESKTOPS=(pondra)
[[ -x "$BUILD/src/apps/druma" ]] && DESKTOPS+=(druma)
for d in "${DESKTOPS[@]}"; do
  entry=$ROOT/usr/share/applications/$d.desktop
  check "desktop entry $d" test -f "$entry"
  prog=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  check "desktop entry $d starts a packaged program ($prog)" test -x "$ROOT/usr/bin/$prog"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  check "icon $icon" test -s "$ROOT/usr/share/icons/hicolor/scalable/apps/$icon.svg"
  if command -v desktop-file-validate >/dev/null; then
    check "desktop entry $d valid" desktop-file-validate "$entry"
  fi
done
# dpkg owns only /usr, so an upgrade or removal never replaces data of the installation.
check "nothing outside /usr" bash -c '[[ -z "$(find "$1" -mindepth 1 -maxdepth 1 ! -name usr)" ]]' _ "$ROOT"

# --- the installed programs on a new installation --------------------------------
# Only the unpacked files: no build or source tree, a socket folder of our own.
HOMEDIR=$SCRATCH/home
mkdir -p "$HOMEDIR" "$SCRATCH/tmp"
unset PONDRA_SOURCE_DIR PONDRA_BUILD_DIR PONDRA_DB_PASSWORD
unset XDG_RUNTIME_DIR # the command socket then lives below TMPDIR
export PONDRA_HOME=$HOMEDIR TMPDIR=$SCRATCH/tmp PONDRA_TIMER_SCALE=0.1 QT_QPA_PLATFORM=offscreen
cd "$SCRATCH"
BIN=$ROOT/usr/bin

if timeout 120 "$BIN/pondra-admin" init "$HOMEDIR" --demo --workstation >"$SCRATCH/init.log" 2>&1; then
  pass "pondra-admin init --demo --workstation"
else
  cat "$SCRATCH/init.log"; fail "pondra-admin init --demo --workstation"
fi
INI=$(ls "$HOMEDIR"/WS/*/Pondra.ini 2>/dev/null | head -n 1)
check "workstation file in the installation folder" test -n "$INI"
check "demo data in the databases" grep -q "^demo data: " "$SCRATCH/init.log"

"$BIN/pondra-server" --headless >"$SCRATCH/server.log" 2>&1 &
SERVER_PID=$!
started=""
for _ in $(seq 1 100); do
  # The command socket lives in the user's private folder below TMPDIR.
  if ls "$TMPDIR"/pondra-"$(id -u)"*/PondraServer-* >/dev/null 2>&1; then started=1; break; fi
  kill -0 "$SERVER_PID" 2>/dev/null || break
  sleep 0.2
done
if [[ -n "$started" ]]; then pass "pondra-server --headless listens"; else cat "$SCRATCH/server.log"; fail "pondra-server --headless listens"; fi
if timeout 30 "$BIN/haltor" >"$SCRATCH/haltor.log" 2>&1; then
  pass "haltor reached the server"
else
  cat "$SCRATCH/haltor.log"; fail "haltor reached the server"
fi
stopped=""
for _ in $(seq 1 150); do
  if ! kill -0 "$SERVER_PID" 2>/dev/null; then stopped=1; break; fi
  sleep 0.2
done
if [[ -n "$stopped" ]]; then
  wait "$SERVER_PID"; rc=$?
  SERVER_PID=""
  check "pondra-server ended by haltor with exit code 0 (was $rc)" test "$rc" -eq 0
else
  cat "$SCRATCH/server.log"; fail "pondra-server ended by haltor"
fi

if timeout 120 "$BIN/pondra" --exit-when-shown >"$SCRATCH/pondra.log" 2>&1; then
  pass "pondra --exit-when-shown"
else
  cat "$SCRATCH/pondra.log"; fail "pondra --exit-when-shown"
fi
if [[ -x "$BIN/druma" ]]; then
  if timeout 120 "$BIN/druma" Pondra --exit-when-shown >"$SCRATCH/druma.log" 2>&1; then
    pass "druma Pondra --exit-when-shown"
  else
    cat "$SCRATCH/druma.log"; fail "druma Pondra --exit-when-shown"
  fi
fi
unset PONDRA_HOME PONDRA_TIMER_SCALE

# --- lintian -----------------------------------------------------------------------
if command -v lintian >/dev/null; then
  # Its exit code, not only its output: a lintian that cannot read the package fails too.
  lintian --fail-on error --tag-display-limit 0 "$DEB" >"$SCRATCH/lintian.log" 2>&1
  rc=$?
  grep -E '^[EW]: ' "$SCRATCH/lintian.log"
  check "lintian reports no error (exit code $rc)" \
    bash -c '[[ $1 -eq 0 ]] && ! grep -q "^E: " "$2"' _ "$rc" "$SCRATCH/lintian.log"
else
  echo "NOTE: lintian is not installed; its check is left out"
fi

# --- dpkg: install, upgrade, remove, purge keep the installation's data --------------
# dpkg works on a root of its own and runs the maintainer scripts there without
# chroot (DPKG_ROOT), so no user is added and no service touched on this computer.
R=$SCRATCH/dpkgroot
mkdir -p "$R/var/lib/dpkg/updates" "$R/var/lib/dpkg/info"
touch "$R/var/lib/dpkg/status"
DPKG=(dpkg --root="$R" --force-script-chrootless --force-depends --force-not-root --log=/dev/null)
if "${DPKG[@]}" -i "$DEB" >"$SCRATCH/dpkg.log" 2>&1; then pass "dpkg -i"; else cat "$SCRATCH/dpkg.log"; fail "dpkg -i"; fi
check "postinst made /var/lib/pondra" test -d "$R/var/lib/pondra"
STATE=$R/var/lib/pondra
if PONDRA_HOME=$STATE TMPDIR=$SCRATCH/tmp timeout 120 "$R/usr/bin/pondra-admin" init "$STATE" --workstation \
    >"$SCRATCH/init2.log" 2>&1; then
  pass "installed pondra-admin init /var/lib/pondra --workstation"
else
  cat "$SCRATCH/init2.log"; fail "installed pondra-admin init /var/lib/pondra --workstation"
fi
echo "the company's own" >"$STATE/logo/own-note.txt"
fingerprint() { (cd "$STATE" && find . -type f -print0 | sort -z | xargs -0 md5sum); }
BEFORE=$(fingerprint)
check "installation has databases and a workstation file" \
  bash -c 'ls "$1"/PondraSys.db "$1"/WS/*/Pondra.ini >/dev/null' _ "$STATE"

if "${DPKG[@]}" -i "$DEB" >"$SCRATCH/dpkg.log" 2>&1; then pass "dpkg -i again (upgrade)"; else cat "$SCRATCH/dpkg.log"; fail "dpkg -i again (upgrade)"; fi
check "upgrade keeps every file of the installation" test "$(fingerprint)" = "$BEFORE"
if "${DPKG[@]}" -r pondra >"$SCRATCH/dpkg.log" 2>&1; then pass "dpkg -r"; else cat "$SCRATCH/dpkg.log"; fail "dpkg -r"; fi
check "removal takes the programs" test ! -e "$R/usr/bin/pondra"
check "removal keeps every file of the installation" test "$(fingerprint)" = "$BEFORE"
if "${DPKG[@]}" -P pondra >"$SCRATCH/dpkg.log" 2>&1; then pass "dpkg -P"; else cat "$SCRATCH/dpkg.log"; fail "dpkg -P"; fi
check "purge keeps every file of the installation" test "$(fingerprint)" = "$BEFORE"
check "purge says where the data stayed" grep -q "/var/lib/pondra are kept" "$SCRATCH/dpkg.log"

echo "$FAILURES failure(s)"
[[ $FAILURES -eq 0 ]]
