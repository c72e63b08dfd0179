# shellcheck shell=bash
# The stages' common prologue, sourced first by each (bash):
#   . "$(dirname "$0")/lib.sh"
# Stops at the first failing command, works from the top of the tree and
# names the stage for its messages. QVX_JOBS (default: the processor count)
# is how many builds and tests a stage runs at once.
set -eu
cd "$(dirname "$0")/.."
QVX_STAGE=$(basename "$0" .sh)
QVX_JOBS=${QVX_JOBS:-$(nproc)}
export QVX_JOBS

# Whether this is a CI run: CI set to anything but empty, 0 or false.
qvx_in_ci() {
  case ${CI:-} in '' | 0 | false) return 1 ;; *) return 0 ;; esac
}

# The one rule for a stage that lacks what it needs (a tool, a package, the
# rights to install): run by hand it skips, saying why; in CI it fails, so
# that a missing install step cannot pass as a skipped stage.
#   qvx_missing "wine not installed (wine64, wine)"
qvx_missing() {
  if qvx_in_ci; then
    echo "$QVX_STAGE: $*; CI needs this stage: failed" >&2
    exit 1
  fi
  echo "$QVX_STAGE: $*; skipped" >&2
  exit 0
}

# qvx_require COMMAND WHY: qvx_missing unless COMMAND is on PATH.
qvx_require() {
  command -v "$1" >/dev/null || qvx_missing "$1 not found ($2)"
}

# The same rule for one part of a stage: by hand it says the part is
# skipped and returns 0; in CI it says so and returns 1, for the stage to
# fail at its end:  qvx_part_missing "clang not installed: ..." || failed=1
qvx_part_missing() {
  if qvx_in_ci; then
    echo "$QVX_STAGE: $*; CI needs it: failed" >&2
    return 1
  fi
  echo "$QVX_STAGE: $*; skipped" >&2
}
