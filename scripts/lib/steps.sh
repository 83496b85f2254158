# Shared by the scripts: each step says in one line what it is doing, keeps its
# own output in a log, and when it fails prints that output and what to do next.
# Source it after setting VZ_SCRIPT to the calling script's name.

# Prints the part of a step's log that explains its failure: everything from
# the build tool's first "FAILED:" line (the failing command and the compiler's
# messages), or else the end of the log.
vz_show_failure() {
  local log="$1"
  echo "----- output of the failed step ($log) -----" >&2
  if grep -q '^FAILED: ' "$log"; then
    sed -n '/^FAILED: /,$p' "$log" | head -n 200 >&2
  else
    tail -n 80 "$log" >&2
  fi
  echo "-----" >&2
}

# vz_step WHAT LOG HINT COMMAND...: runs COMMAND with its output in LOG.
vz_step() {
  local what="$1" log="$2" hint="$3"
  shift 3
  echo "$VZ_SCRIPT: $what" >&2
  local status=0
  "$@" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    vz_show_failure "$log"
    echo "$VZ_SCRIPT: failed while ${what%...} (exit $status). $hint" >&2
    exit "$status"
  fi
}
