#!/usr/bin/env bash
# Checks a built zelvanor package: its files, its units (systemd-analyze
# verify and the security score), lintian; with --install (as root) also
# installs it, runs the installed programs and purges it again.
set -euo pipefail

usage() {
  cat <<'USAGE'
Usage: scripts/check-package.sh [--install] DEB

Checks the package DEB (made by scripts/package.sh):
  - its file list holds the programs, the manual pages and the units;
  - systemd-analyze verify passes on the units;
  - each service's systemd-analyze security exposure is at most 3.0;
  - lintian reports no errors.
With --install (root only, on a machine without zelvanor, such as CI): installs
it with apt-get, checks the service user, the settings folder and its
modes, runs the installed zelvanor-collect --version, --set-password and
--check as the service user, then purges it and checks that the user and
/etc/zelvanor are gone.

  -h, --help  show this help

Exit status: 0 every check passed, 1 a check failed, 2 bad usage.
USAGE
}

install=no
deb=
while [[ $# -gt 0 ]]; do
  case "$1" in
    -h | --help) usage; exit 0 ;;
    --install) install=yes; shift ;;
    -*) echo "check-package.sh: unknown option $1; see --help" >&2; exit 2 ;;
    *) [[ -z "$deb" ]] || { echo "check-package.sh: one package only" >&2; exit 2; }
       deb=$1; shift ;;
  esac
done
[[ -n "$deb" && -f "$deb" ]] || { echo "check-package.sh: no package given; see --help" >&2; exit 2; }
deb=$(realpath "$deb")

failures=0
fail() { echo "check-package: FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "check-package: ok: $*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The file list.
dpkg-deb --contents "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/files"
units=(zelvanor-listen@.service zelvanor-collect.service zelvanor-collect.timer)
for f in /usr/bin/zelvanor /usr/bin/zelvanor-collect /usr/bin/zvterm-sim \
         /usr/share/man/man1/zelvanor.1.gz /usr/share/man/man1/zelvanor-collect.1.gz \
         "${units[@]/#//lib/systemd/system/}"; do
  grep -qxF "$f" "$work/files" && pass "holds $f" || fail "no $f in the package"
done

# The units as packed. Before installation their programs are in the
# unpacked tree, so verify reads copies that name them there.
root="$work/root"
dpkg-deb -x "$deb" "$root"
verify() {
  if systemd-analyze verify --man=no "$@" >"$work/verify" 2>&1; then
    pass "systemd-analyze verify $*"
  else
    fail "systemd-analyze verify $*:"; cat "$work/verify" >&2
  fi
}
mkdir "$work/units"
for unit in "${units[@]}"; do
  sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$root/lib/systemd/system/$unit" >"$work/units/$unit"
done
verify "${units[@]/#/$work/units/}"
for unit in zelvanor-listen@.service zelvanor-collect.service; do
  score=$(systemd-analyze security --offline=true --root="$root" "$root/lib/systemd/system/$unit" 2>&1 \
            | sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p')
  if [[ -n "$score" ]] && awk -v s="$score" 'BEGIN { exit !(s <= 3.0) }'; then
    pass "$unit exposure $score"
  else
    fail "$unit exposure ${score:-unknown} (at most 3.0)"
  fi
done

# lintian: errors fail, warnings are shown.
if lintian --fail-on error "$deb" >"$work/lintian" 2>&1; then
  pass "lintian: no errors"
else
  fail "lintian:"
fi
cat "$work/lintian"

if [[ "$install" == yes ]]; then
  [[ $(id -u) -eq 0 ]] || { echo "check-package.sh: --install needs root" >&2; exit 2; }
  # It purges the package and removes /var/lib/zelvanor at the end: never on
  # a machine that has a collector of its own.
  if dpkg-query -W -f='${Status}' zelvanor 2>/dev/null | grep -q 'install ok installed' \
     || [[ -e /etc/zelvanor || -e /var/lib/zelvanor ]]; then
    echo "check-package.sh: this machine has zelvanor already; --install is for one without it" >&2
    exit 2
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -q "$deb" >"$work/install" 2>&1 || { cat "$work/install" >&2; fail "apt-get install"; }
  id -nG zelvanor 2>/dev/null | grep -qw dialout && pass "user zelvanor in dialout" \
    || fail "no user zelvanor in dialout"
  for f in /etc/zelvanor/user.reg /etc/zelvanor/machine.reg; do
    mode=$(stat -c '%a %U:%G' "$f" 2>/dev/null || true)
    [[ "$mode" == "640 root:zelvanor" ]] && pass "$f $mode" || fail "$f is '$mode', not 640 root:zelvanor"
  done
  verify zelvanor-listen@COM1.service zelvanor-collect.service zelvanor-collect.timer
  version=$(zelvanor-collect --version) && [[ "$version" == "zelvanor-collect "* ]] \
    && pass "installed $version" || fail "zelvanor-collect --version"
  printf 'secret\n' | zelvanor-collect --set-password >/dev/null || fail "zelvanor-collect --set-password"
  mode=$(stat -c '%a %U:%G' /etc/zelvanor/machine.reg)
  [[ "$mode" == "640 root:zelvanor" ]] && pass "machine.reg after --set-password: $mode" \
    || fail "machine.reg after --set-password is $mode"
  # As the service sees it, with the environment its units give it and an
  # embedded database in its state folder, owned as the README says. A
  # fresh installation may lack the port: only the database line and a
  # status of 0 or 1 count.
  /usr/share/zelvanor/create-db.sh /var/lib/zelvanor/zv.fdb >/dev/null
  chown zelvanor:zelvanor /var/lib/zelvanor/zv.fdb
  chmod 0660 /var/lib/zelvanor/zv.fdb
  printf '"database_name"="/var/lib/zelvanor/zv.fdb"\n' >>/etc/zelvanor/user.reg
  printf '"server_name"="local"\n' >>/etc/zelvanor/machine.reg
  status=0
  (cd /var/lib/zelvanor && runuser -u zelvanor -- env -u FIREBIRD \
     ZELVANOR_USER_REGISTRY=/etc/zelvanor/user.reg ZELVANOR_MACHINE_REGISTRY=/etc/zelvanor/machine.reg \
     STATE_DIRECTORY=/var/lib/zelvanor FIREBIRD_LOCK=/var/lib/zelvanor/firebird-lock \
     zelvanor-collect --check) >"$work/check" 2>&1 || status=$?
  cat "$work/check"
  if [[ $status -le 1 ]] && grep -q '^sys_pass = postavljena' "$work/check" \
       && grep -q '^Baza: OK' "$work/check" \
       && grep -q '^Poslednje uspesno preuzimanje: jos nijednog' "$work/check"; then
    pass "zelvanor-collect --check as zelvanor (status $status)"
  else
    fail "zelvanor-collect --check as zelvanor (status $status)"
  fi
  apt-get purge -y -q zelvanor >"$work/purge" 2>&1 || { cat "$work/purge" >&2; fail "apt-get purge"; }
  ! getent passwd zelvanor >/dev/null && pass "purge removed the user" || fail "user zelvanor left after purge"
  [[ ! -e /etc/zelvanor ]] && pass "purge removed /etc/zelvanor" || fail "/etc/zelvanor left after purge"
  [[ -f /var/lib/zelvanor/zv.fdb && ! -e /var/lib/zelvanor/firebird-lock ]] \
    && pass "purge kept the passages, removed the lock folder" \
    || fail "purge: the database is gone or the lock folder stayed"
  rm -rf /var/lib/zelvanor
fi

[[ $failures -eq 0 ]] || { echo "check-package: $failures check(s) failed" >&2; exit 1; }
