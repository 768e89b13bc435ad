# Faults injected with strace: a command run with one kind of system call made to fail,
# to wait, or to bring a signal. Source it after tests/lib/common.sh, or alone (in a
# User-Mode Linux guest: `. "$TESTS_LIB/faults.sh"`); it needs strace (`need_cmd strace`).
#
# with_fault [OPTIONS] CALLS FAULT [WHEN] -- COMMAND [ARGS...]
#     Runs COMMAND, and every process it starts, under strace with the calls CALLS
#     (comma-separated, as "rename,renameat,renameat2") faulted. FAULT is one of
#       EIO, ENOSPC, EINTR, ...         the call fails with that error, unperformed
#       SIGKILL, SIGSTOP, ...           the process gets that signal as it enters the call
#       delay_enter=USEC, delay_exit=USEC   the call waits that long before or after it
#       error=..., signal=..., retval=...   as strace spells it
#     WHEN is strace's when=: N (the Nth call of CALLS only), N+ (from the Nth on), N+S
#     (every Sth from the Nth), N..M; without it, every call. Returns COMMAND's exit
#     code; killed by a signal, strace ends by the same signal (137 for SIGKILL).
#     Options, before CALLS:
#       --log FILE    strace's record of the calls into FILE (default: none)
#       --path PATH   only calls on PATH are traced and counted (strace -P; repeatable)
#       --trace SET   trace SET as well, for the record (as "%file,%desc")
#       --own         COMMAND's own calls only, not its children's: WHEN counts its own
#       --exec        the shell becomes strace (exec): for a subshell or a wrapper
#       --quiet       no notes of strace's own (-qq); --verbose: whole structures (-v)
#
# fault_args [OPTIONS] CALLS FAULT [WHEN]
#     Sets the array FAULT_ARGS to strace's options for the same fault (no --exec),
#     for a caller that starts strace itself: `timeout 60 strace "${FAULT_ARGS[@]}" CMD`.

fault_args() {
  local log=/dev/null follow=yes extra=""
  local -a shape=() paths=()
  while [ $# -gt 0 ]; do
    case "$1" in
      --log) log="$2"; shift 2 ;;
      --path) paths+=(-P "$2"); shift 2 ;;
      --trace) extra="$2,"; shift 2 ;;
      --own) follow=""; shift ;;
      --quiet) shape+=(-qq); shift ;;
      --verbose) shape+=(-v); shift ;;
      --*) echo "fault_args: unknown option $1" >&2; return 2 ;;
      *) break ;;
    esac
  done
  if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "fault_args: usage: fault_args [OPTIONS] CALLS FAULT [WHEN]" >&2
    return 2
  fi
  local calls="$1" fault="$2" when="${3:-}"
  case "$fault" in
    E[A-Z0-9]*) fault="error=$fault" ;;
    SIG[A-Z0-9]*) fault="signal=${fault#SIG}" ;;
    error=?* | signal=?* | retval=?* | delay_enter=?* | delay_exit=?*) ;;
    *) echo "fault_args: FAULT must be an errno, a signal or strace's own form, not '$fault'" >&2; return 2 ;;
  esac
  FAULT_ARGS=()
  [ -z "$follow" ] || FAULT_ARGS+=(-f)
  FAULT_ARGS+=("${shape[@]}" -o "$log" "${paths[@]}" -e "trace=$extra$calls"
    -e "inject=$calls:$fault${when:+:when=$when}")
}

with_fault() {
  local become=""
  local -a options=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    if [ "$1" = --exec ]; then become=yes; else options+=("$1"); fi
    shift
  done
  if [ "${1:-}" != -- ] || [ $# -lt 2 ]; then
    echo "with_fault: usage: with_fault [OPTIONS] CALLS FAULT [WHEN] -- COMMAND [ARGS...]" >&2
    return 2
  fi
  shift
  fault_args "${options[@]}" || return
  if [ -n "$become" ]; then exec strace "${FAULT_ARGS[@]}" -- "$@"; fi
  strace "${FAULT_ARGS[@]}" -- "$@"
}
