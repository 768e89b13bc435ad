# Shared by the black-box tests. Source it; it sets -euo pipefail.
set -euo pipefail

: "${KOVALIN_BIN_DIR:?set by CTest: the folder with kovalin}"
KOVALIN="$KOVALIN_BIN_DIR/kovalin"
# The bundled interpreter lies where an install puts it, from kovalin's own folder;
# named without "..", as the confinement checks count any path that climbs.
KOVALIN_LIBEXEC_DIR="${KOVALIN_LIBEXEC_DIR:-$(realpath -m "$KOVALIN_BIN_DIR/../libexec/kovalin")}"
KVCOMMAND="$KOVALIN_LIBEXEC_DIR/kvcommand"
TESTS_LIB="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# A test that cannot run here skips (exit 77); under CI a missing facility is a failure.
skip() {
  if [ -n "${CI:-}" ]; then
    echo "FAIL (CI is set, so this may not skip): $*" >&2
    exit 1
  fi
  echo "SKIP: $*" >&2
  exit 77
}

need_root() { [ "$(id -u)" -eq 0 ] || skip "needs root"; }
need_cmd() {
  local c
  for c in "$@"; do command -v "$c" >/dev/null 2>&1 || skip "needs $c"; done
}

fail() { echo "FAIL: $*" >&2; exit 1; }

# A scratch folder removed when the test ends (after the cleanup hooks below).
SCRATCH="$(mktemp -d "${TMPDIR:-/tmp}/kovalin-test.XXXXXX")"
CLEANUPS=()
on_exit() { local i; for ((i=${#CLEANUPS[@]}-1; i>=0; i--)); do eval "${CLEANUPS[i]}" || true; done; rm -rf "$SCRATCH"; }
trap on_exit EXIT
add_cleanup() { CLEANUPS+=("$*"); }

# The exit code of a complete run under --force in DIR: 3 where its file system keeps an
# order of its own (tmpfs newest first, ext4 by name hash, xfs...), as the run then says
# it could not make the order; 0 where the listing shows the order made.
forced_done() {
  case "$(stat -f -c %T "$1")" in
    tmpfs | ext2/ext3 | xfs | f2fs | zfs) echo 3 ;;
    *) echo 0 ;;
  esac
}
# Whether RC ends a complete run under --force in DIR: 0, or forced_done's code (a name
# hash may by chance list a few files in order).
forced_rc_ok() { [ "$1" = 0 ] || [ "$1" = "$(forced_done "$2")" ]; }
# Runs COMMAND (a run under --force) and succeeds when it ends as a complete run in DIR.
forced_ok() {
  local dir="$1" rc=0
  shift
  "$@" || rc=$?
  forced_rc_ok "$rc" "$dir"
}

# Makes COMSPEC name a stand-in interpreter that runs its command text ("/C" TEXT) as a
# shell line, for tests that need a command to do something exact.
use_shell_comspec() {
  cat >"$SCRATCH/comspec.sh" <<'SH'
#!/bin/sh
[ "$1" = /C ] || exit 9
eval "$2"
SH
  chmod +x "$SCRATCH/comspec.sh"
  export COMSPEC="$SCRATCH/comspec.sh"
}
