#!/usr/bin/env bash
# Mutation stage: proves that the suite fails for faults like those a real
# change would bring. Each mutant is one small edit of a scratch copy of the
# tree; the stage rebuilds only the targets the edit can reach, runs only
# the tests that should catch it, and fails, naming it, if they all pass.
# A mutant whose text is no longer in its file fails the stage too: a
# change elsewhere moved it, and the mutant must follow.
# Usage: scripts/test-mutants.sh [work-dir]   (default build-mutants)
. "$(dirname "$0")/lib.sh"
work=${1:-build-mutants}
src=$work/src
bld=$work/build
jobs=$QVX_JOBS

# The scratch copy: every file git knows of (or would add), as it stands in
# the working tree, so that uncommitted edits are tested as well.
rm -rf "$work"
mkdir -p "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    tar -c --null --ignore-failed-read -T - -f - 2>/dev/null | tar -x -C "$src"
else
  tar -c --exclude='./build*' -f - . | tar -x -C "$src"
fi

# Each mutant's name, file, text to find and its replacement (any
# characters, newlines included), the targets to rebuild and the groups of
# tests that must each fail (space-separated: a CTest regex, or "python"),
# in parallel arrays.
names=() files=() olds=() news=() targets=() tests=()
mutant() {  # mutant <name> <file> <old> <new> <targets> <test groups>
  names+=("$1") files+=("$2") olds+=("$3") news+=("$4") targets+=("$5") tests+=("$6")
}

# Each path's quotients through qvxiDiv against the kernel it is documented
# to run: a path bound to another kernel, once for each kernel.
mutant kernel-of-avx-path dispatch/path_registry.h \
  $'.forcedBy(kForcedAvx)\n        .running(kernel::kRcpWide)' \
  $'.forcedBy(kForcedAvx)\n        .running(kernel::kRcp)' \
  qvx_div_image_test '^div_image_test$'
mutant kernel-of-ssse3-path dispatch/path_registry.h \
  $'.forcedBy(kForcedSsse3)\n        .running(kernel::kGuarded)' \
  $'.forcedBy(kForcedSsse3)\n        .running(kernel::kRcp)' \
  qvx_div_image_test '^div_image_test$'
mutant kernel-of-sse41-path dispatch/path_registry.h \
  $'.forcedBy(kForcedSse41)\n        .running(kernel::kRcp)' \
  $'.forcedBy(kForcedSse41)\n        .running(kernel::kRcpWide)' \
  qvx_div_image_test '^div_image_test$'

# One step of each formula with its operands swapped. In the reciprocal
# formulas the swapped multiplication changes only which NaN survives where
# both operands are NaNs, and the models pin it. In the guarded kernel's
# block every step's first operand already carries the divisor's NaN, so
# no swapped multiplication shows; there the swap is of e = p - 1 (in the
# block's assembly, one vector of four), which changes the value.
mutant operand-order-rcp div/lane_formulas.h \
  'const V q0 = L::mul(n, r);' 'const V q0 = L::mul(r, n);' \
  qvx_div_row_rcp_test '^div_row_rcp_test$'
mutant operand-order-guarded div/div_row_guarded_ssse3.cpp \
  '"subps %[one], %[d0]\n\tsubps %[one], %[d1]\n\t"' \
  '"movaps %[one], %[t0]\n\tsubps %[d0], %[t0]\n\tmovaps %[t0], %[d0]\n\tsubps %[one], %[d1]\n\t"' \
  qvx_div_row_guarded_test '^div_row_guarded_test$'
mutant operand-order-wide div/lane_formulas.h \
  'return wideRefine<L>(d, r, L::mul(r, n), one);' 'return wideRefine<L>(d, r, L::mul(n, r), one);' \
  qvx_div_row_rcp_wide_test '^div_row_rcp_wide_test$'

# A zero test dropped: the group or vector is divided by the formula.
mutant zero-test-rcp div/rcp_quad_sse.h \
  'if (anyZero(d)) return divideLanesRcpWay(d, n, zeroFlag);' '' \
  qvx_div_row_rcp_test '^div_row_rcp_test$'
mutant zero-test-wide div/div_row_rcp_wide_avx.cpp \
  $'if (laneBits(zeroLanes(vd)) != 0) {\n        divideEightWithZeros(d, n, q);\n        return 1;\n    }' '' \
  qvx_div_row_rcp_wide_test '^div_row_rcp_wide_test$'

# The guarded kernel's prologue one element off: its blocks start one
# element away from where the model puts them.
mutant alignment-prologue-guarded div/div_row_guarded_ssse3.cpp \
  'while ((addressOf(q) & 0xC) != 0) {' 'while ((addressOf(q + 1) & 0xC) != 0) {' \
  qvx_div_row_guarded_test '^div_row_guarded_test$'

# Code 36 forces the ssse3 path instead of ssse3-movbe.
mutant forced-code-to-wrong-path dispatch/path_registry.h \
  'kForcedSsse3[] = {{33, 34, group::kSsse3}, {67, 67, group::kSsse3}};' \
  'kForcedSsse3[] = {{33, 34, group::kSsse3}, {36, 36, group::kSsse3Movbe}, {67, 67, group::kSsse3}};' \
  qvx_codepath_test '^codepath_test$'

# A feature group without one of its bits: in the group (the published
# values are asserted where the groups are defined) and in a path's row.
mutant feature-group-bit dispatch/path_registry.h \
  'constexpr QvxFeatureMask kSse42 = kSse41 | qvxFeatSse42;' \
  'constexpr QvxFeatureMask kSse42 = kSse41;' \
  qvx_codepath_test '^codepath_test$'
mutant feature-group-of-sse41-path dispatch/path_registry.h \
  '.enabling(group::kSse42Crypto)' '.enabling(group::kSse42)' \
  qvx_codepath_test '^codepath_test$'

# Paths 2 and 3 leave the invalid and divide-by-zero flags raised.
mutant mxcsr-restore div/div_row_guarded_ssse3.cpp \
  'writeMxcsr((now & ~kInvalidAndDivZeroFlags) | (atEntry & kInvalidAndDivZeroFlags));' \
  '(void)atEntry;' \
  qvx_div_row_guarded_test '^div_row_guarded_test$'

# A further kernel that goes ahead with a count below 1.
mutant len-guard div/div_scalar_rcp_sse.cpp \
  'if (len < 1) return 0;' '' \
  qvx_kernel_bad_len_test '^kernel_bad_len_test$'

# A status code renumbered: the C tests and, on their own, the Python tests
# must each catch it.
mutant status-renumbered include/qvx/status.h \
  'qvxStsZeroDivisor = 6,' 'qvxStsZeroDivisor = 8,' \
  'qvx_names_test qvx_status_string_test qvx_python qvx_python_module' \
  '^(names_test|status_string_test)$ python'

# The layers: replay/ including dispatch/ fails the layer check, core/
# calling up into dispatch/ fails the build (qvx_layer_link_core).
mutant layer-replay-includes-dispatch replay/rcp_file.cpp \
  '#include "replay/reciprocal.h"' $'#include "replay/reciprocal.h"\n#include "dispatch/codepath_state.h"' \
  qvx_replay '^docs_layers$'
mutant layer-core-calls-dispatch core/version.cpp \
  'extern "C" QVX_API const char* qvxGetVersion(void) { return QVX_VERSION_STRING; }' \
  $'extern "C" int qvxGetCodePathIndex(void);\nextern "C" QVX_API const char* qvxGetVersion(void) {\n    return qvxGetCodePathIndex() < 0 ? "" : QVX_VERSION_STRING;\n}' \
  qvx_layer_link_core '^docs_layers$'

# The replay's rule for a path: another kernel's rule bound to it.
mutant replay-rule-of-ssse3-movbe-path replay/path_rules.h \
  'Rule::Guarded,  // 3 ssse3-movbe' 'Rule::Rcp,      // 3 ssse3-movbe' \
  qvx_replay_test '^replay_test$'
mutant replay-rule-of-avx-path replay/path_rules.h \
  'Rule::Wide,     // 5 avx' 'Rule::Rcp,      // 5 avx' \
  qvx_replay_test '^replay_test$'
# The replay's row cutting, one statement for both routes: a destination
# at 12 mod 16 left without its aligning element, and the guarded rule's
# prologue stopping at 8 bytes; the SSE2 and the portable route each fail.
mutant replay-cut-rcp-prologue replay/row_cutting.h \
  'if (mod16 == 4 || mod16 == 12) {' 'if (mod16 == 4) {' \
  qvx_replay_test '^replay_test$ ^replay_test_portable$'
mutant replay-cut-guarded-prologue replay/row_cutting.h \
  'while (((dstAt + 4 * uint32_t(i)) & 0xC) != 0) {' 'while (((dstAt + 4 * uint32_t(i)) & 0x4) != 0) {' \
  qvx_replay_test '^replay_test$ ^replay_test_portable$'
# The table rule: zeroFrom ignored (only the normal range's end gives a
# zero), signalling NaNs left unquieted, and the AVX2 pass's common case
# taken above zeroFrom.
mutant table-rule-zero-from div/lane_formulas.h \
  'const auto toZero = L::orM(L::gtU(L::splatU(1), oe), L::gtU(e, zeroFromLess1));' \
  'const auto toZero = L::gtU(L::splatU(1), oe);' \
  qvx_replay_test '^replay_test$'
mutant table-rule-nan-quieting div/lane_formulas.h \
  'return L::blendU(nan, L::orU(x, L::splatU(0x00400000)), r);' 'return L::blendU(nan, x, r);' \
  qvx_replay_test '^replay_test$'
mutant table-rule-common-case-limit div/lane_formulas.h \
  'L::gtU(L::splatU(0x00800000), sum), L::gtU(xe, expLimit)),' \
  'L::gtU(L::splatU(0x00800000), sum), L::gtU(xe, L::splatU(0x7F000000))),' \
  qvx_replay_test '^replay_test$'

# The parallel division: bands that drop the rows left over, more bands
# than rows (empty bands), and the merged status taken from the last band
# or the first instead of the first that failed.
mutant parallel-band-remainder dispatch/div_parallel.cpp \
  'const int32_t y1 = int32_t(int64_t(band + 1) * b.height / b.count);' \
  'const int32_t y1 = y0 + b.height / int32_t(b.count);' \
  qvx_div_parallel_test '^div_parallel_test$'
mutant parallel-band-count-unclamped dispatch/div_parallel.cpp \
  'bands.count = uint32_t(count < size.height ? count : size.height);' \
  'bands.count = uint32_t(count);' \
  qvx_div_parallel_test '^div_parallel_test$'
mutant parallel-status-of-last-band dispatch/div_parallel.cpp \
  'if (merged == qvxStsOk) merged = bands.status[i];' 'merged = bands.status[i];' \
  qvx_div_parallel_test '^div_parallel_test$'
mutant parallel-status-of-first-band dispatch/div_parallel.cpp \
  'if (merged == qvxStsOk) merged = bands.status[i];' 'if (i == 0) merged = bands.status[i];' \
  qvx_div_parallel_test '^div_parallel_test$'

# The worker pool: a part index one past the job's last, and workers
# asleep when a job with one helper is posted left asleep.
mutant pool-part-past-the-end dispatch/thread_pool.cpp \
  '(part = job->next.fetch_add(1, std::memory_order_relaxed)) < work.parts;' \
  '(part = job->next.fetch_add(1, std::memory_order_relaxed)) <= work.parts;' \
  qvx_thread_pool_test '^thread_pool_test$'
mutant pool-sleeper-not-woken dispatch/thread_pool.cpp \
  'const bool wakeOne = pool.sleeping > 0;' 'const bool wakeOne = false;' \
  qvx_thread_pool_test '^thread_pool_test$'

# The floating-point helpers: a masked update that keeps bits the caller
# cleared, MXCSR cut to the default supported bits whatever the processor
# reports (no denormals-are-zero), and two x87 exception bits swapped.
mutant fp-env-masked-update core/fp_env.cpp \
  'return (value & mask) | (old & ~mask);' 'return (value & mask) | old;' \
  qvx_fp_env_test '^fp_env_test$'
mutant fp-env-mxcsr-mask-ignored core/fp_env.cpp \
  'return mxcsrMask != 0 ? mxcsrMask : kMxcsrMaskDefault;' 'return kMxcsrMaskDefault;' \
  qvx_fp_env_test '^fp_env_test$'
mutant fp-env-x87-exception-bits core/fp_env.cpp \
  '{qvxFpUnderflow, 0x0010}, {qvxFpOverflow, 0x0008},' '{qvxFpUnderflow, 0x0008}, {qvxFpOverflow, 0x0010},' \
  qvx_fp_env_test '^fp_env_test$'

# The feature query: two CPUID bits read for each other, and the AVX state
# taken as saved where the OS saves only part of it.
mutant feature-bits-sse41-sse42 core/cpu_features.cpp \
  'bitIf(ecx, 19, qvxFeatSse41) | bitIf(ecx, 20, qvxFeatSse42)' \
  'bitIf(ecx, 20, qvxFeatSse41) | bitIf(ecx, 19, qvxFeatSse42)' \
  qvx_cpu_features_test '^cpu_features_test$'
mutant feature-avx-state-partly-saved core/cpu_features.cpp \
  'return (xcr0 & kXcr0SseAndAvxState) == kXcr0SseAndAvxState;' \
  'return (xcr0 & kXcr0SseAndAvxState) != 0;' \
  qvx_cpu_features_test '^cpu_features_test$'

# Replaces the one occurrence of old by new in file; exit 2 if old occurs
# any other number of times.
apply() {
  python3 - "$@" <<'PY'
import sys
path, old, new = sys.argv[1:4]
text = open(path).read()
if text.count(old) != 1:
    sys.exit(2)
open(path, "w").write(text.replace(old, new))
PY
}

# run_tests <group> <log>: whether the group's tests pass. A group is a
# CTest regex, or "python": the Python package's tests on the build tree.
run_tests() {
  if [ "$1" = python ]; then
    PYTHONPATH=$bld/python PYTHONDONTWRITEBYTECODE=1 \
      "$py" -m pytest -q -p no:cacheprovider "$src/python/tests" >>"$2" 2>&1
  else
    ctest --test-dir "$bld" -R "$1" --timeout 300 -j "$jobs" >>"$2" 2>&1
  fi
}

echo "== mutants: scratch build in $bld"
start=$SECONDS
cmake -S "$src" -B "$bld" -DCMAKE_BUILD_TYPE=Release -DQVX_BUILD_BENCH=OFF \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
py=$(sed -n 's/^QVX_PYTHON_EXECUTABLE:[A-Z]*=//p' "$bld/CMakeCache.txt")
if [ -z "$py" ] || [ "$py" = QVX_PYTHON_EXECUTABLE-NOTFOUND ] ||
   ! "$py" -c "import pytest" 2>/dev/null; then
  py=""
  echo "mutants: no Python 3 with NumPy and pytest: the Python tests are left out"
fi
# groups <i>: the mutant's test groups that this machine runs.
groups() {
  for g in ${tests[$1]}; do
    if [ "$g" != python ] || [ -n "$py" ]; then echo "$g"; fi
  done
}

all_targets=() all_ctest=() python_used=0
for i in "${!names[@]}"; do
  read -ra words <<<"${targets[$i]}"
  all_targets+=("${words[@]}")
  for g in $(groups "$i"); do
    if [ "$g" = python ]; then python_used=1; else all_ctest+=("$g"); fi
  done
done
[ -n "$py" ] || mapfile -t all_targets < <(printf '%s\n' "${all_targets[@]}" | grep -vxE 'qvx_python|qvx_python_module')
# shellcheck disable=SC2207
all_targets=($(printf '%s\n' "${all_targets[@]}" | sort -u))
all_regex=$(IFS='|'; echo "${all_ctest[*]}")

# Unmutated, every test the mutants use must pass, and every pattern must
# name at least one test: otherwise a failure would prove nothing.
cmake --build "$bld" -j "$jobs" --target "${all_targets[@]}" >"$work/build.log" 2>&1 ||
  { tail -50 "$work/build.log"; echo "mutants: the unmutated tree does not build" >&2; exit 1; }
if ! run_tests "$all_regex" "$work/tests.log" ||
   { [ "$python_used" = 1 ] && ! run_tests python "$work/tests.log"; }; then
  cat "$work/tests.log"
  echo "mutants: the tests fail on the unmutated tree" >&2
  exit 1
fi
for g in "${all_ctest[@]}"; do
  n=$(ctest --test-dir "$bld" -N -R "$g" | sed -n 's/^Total Tests: //p')
  [ "${n:-0}" -gt 0 ] || { echo "mutants: no test matches $g" >&2; exit 1; }
done
echo "unmutated build and tests: $((SECONDS - start)) s"

failed=()
for i in "${!names[@]}"; do
  name=${names[$i]} file=$src/${files[$i]}
  # QVX_MUTANTS="a b": only those (while working on a mutant or its test).
  case " ${QVX_MUTANTS:-$name} " in *" $name "*) ;; *) continue;; esac
  start=$SECONDS
  cp -p "$file" "$work/original"
  if ! apply "$file" "${olds[$i]}" "${news[$i]}"; then
    printf '%-28s NO LONGER APPLIES: its text is not once in %s\n' "$name" "${files[$i]}"
    failed+=("$name (no longer applies)")
    continue
  fi
  log=$work/$name.log
  mutant_targets=${targets[$i]}
  [ -n "$py" ] ||
    mutant_targets=$(printf '%s\n' $mutant_targets | grep -vxE 'qvx_python|qvx_python_module' | tr '\n' ' ')
  # shellcheck disable=SC2086
  if ! cmake --build "$bld" -j "$jobs" --target $mutant_targets >"$log" 2>&1; then
    verdict="killed by the build"
  else
    verdict="killed by"
    for g in $(groups "$i"); do
      before=$(wc -l <"$log")
      if run_tests "$g" "$log"; then
        verdict="SURVIVED: $g passed"
        failed+=("$name")
        break
      elif [ "$g" = python ]; then
        [ "$verdict" = "killed by" ] || verdict="$verdict and"
        verdict="$verdict the Python tests"
      else
        verdict="$verdict $(tail -n +"$((before + 1))" "$log" |
          sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) (.*/\1/p' | tr '\n' ' ' | sed 's/ $//')"
      fi
    done
  fi
  printf '%-28s %s (%d s)\n' "$name" "$verdict" "$((SECONDS - start))"
  # Back to the original text, with a new time so that the next build
  # recompiles what the mutant compiled.
  cp "$work/original" "$file"
  touch "$file"
done

if [ "${#failed[@]}" -ne 0 ]; then
  printf 'mutants: failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "mutants: every mutant killed"
