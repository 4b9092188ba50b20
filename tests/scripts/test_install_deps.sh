#!/usr/bin/env bash
# scripts/install-deps asks for exactly the missing packages, and scripts/demo
# runs it before it builds. dpkg-query, apt-get and sudo are fakes on PATH: a
# package named in FAKE_MISSING reads as not installed, apt-get records its
# arguments and fails when FAKE_APT_FAILS is set.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
pkg="${!#}"
for m in $FAKE_MISSING; do [ "$m" = "$pkg" ] && exit 1; done
printf 'install ok installed'
FAKE
cat >"$work/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "$*" >>"$FAKE_APT_LOG"
[ "$1" != install ] || [ -z "${FAKE_APT_FAILS:-}" ]
FAKE
cat >"$work/bin/sudo" <<'FAKE'
#!/usr/bin/env bash
exec "$@"
FAKE
chmod +x "$work/bin/"*
export PATH="$work/bin:$PATH" FAKE_APT_LOG="$work/apt.log"

failures=0
check() {  # name, expected, actual
  if [ "$2" != "$3" ]; then
    printf 'FAILED %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}
run() {  # missing-list, args...
  local missing="$1"; shift
  rm -f "$FAKE_APT_LOG"
  out=$(FAKE_MISSING="$missing" "$@" 2>&1); rc=$?
  apt=$(cat "$FAKE_APT_LOG" 2>/dev/null)
}

run "" "$root/scripts/install-deps"
check "nothing missing: silent" "0||" "$rc|$out|$apt"

run "libosd-dev" "$root/scripts/install-deps" --dry-run
check "dry run names the missing one" "0|install-deps: missing: libosd-dev|" "$rc|$out|$apt"

run "libosd-dev xvfb" "$root/scripts/install-deps"
check "installs exactly the missing ones" \
  "0|install-deps: installing 2 missing package(s): xvfb libosd-dev|update -q
install -y -q --no-install-recommends xvfb libosd-dev" "$rc|$out|$apt"

FAKE_APT_FAILS=1 run "libosd-dev" "$root/scripts/install-deps"
check "a failed install is an error" "1" "$rc"
check "a failed install names the packages" "install-deps: failed to install: libosd-dev" "$(tail -n 1 <<<"$out")"

run "" "$root/scripts/install-deps" --bogus
check "unknown option" "2" "$rc"

# The demo installs before it builds: with the install failing it stops there.
FAKE_APT_FAILS=1 run "libkseexpr-dev" "$root/scripts/demo" --build-dir "$work/build"
check "demo runs the shared install step first" "1|install -y -q --no-install-recommends libkseexpr-dev" \
  "$rc|$(tail -n 1 <<<"$apt")"
check "demo stops before configuring" "no" "$([ -e "$work/build/build.ninja" ] && echo yes || echo no)"

if [ "$failures" -eq 0 ]; then echo "install-deps tests: all passed"; fi
exit $((failures > 0))
