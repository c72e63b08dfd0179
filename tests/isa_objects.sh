#!/usr/bin/env bash
# The instruction-set rule, checked on the built objects:
#  1. an instruction-set object (a kernel file) exports only its entry
#     points: strong functions declared in the kernel headers, nothing weak,
#     no data;
#  2. no weak or COMDAT symbol is defined in objects of two different
#     instruction sets (the linker keeps one copy, maybe the wider one, and
#     code of the narrower set would run it);
#  3. no object holds instructions beyond its set: in 32-bit builds the
#     baseline holds no vector instruction at all and the SSE kernels
#     nothing of SSE2; in 64-bit builds nothing goes beyond SSE2 outside the
#     kernels that are built for more.
# Usage: isa_objects.sh SOURCE_DIR BITS OBJECT_LIST OBJECT_SPEC... -- TEST_OBJECT_LIST TEST_DEFAULT_SET [SET=SOURCE...]
#   OBJECT_LIST: a file naming the objects of the library and the demo, one
#   a line (CMake writes it from $<TARGET_OBJECTS:...>); OBJECT_SPEC:
#   role:set=source, role baseline or isa, for each source they are built
#   from; the test objects, listed alike in TEST_OBJECT_LIST, belong to
#   TEST_DEFAULT_SET unless a SET=SOURCE names their source.
set -u
src=$1 bits=$2 list=$3
shift 3
declare -A role set
objects=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  entry=$1; shift
  r=${entry%%:*}; rest=${entry#*:}; s=${rest%%=*}; file=${rest#*=}
  o=$(grep -F -- "/$file.o" "$list" | grep -E -- "/${file//./\\.}\.o\$" || true)
  [ -n "$o" ] && [ "$(wc -l <<<"$o")" -eq 1 ] || { echo "no one object of $file in $list"; exit 1; }
  [ -f "$o" ] || { echo "missing object $o"; exit 1; }
  role[$o]=$r; set[$o]=$s; objects+=("$o")
done
shift
testlist=$1 testset=$2
shift 2
while IFS= read -r o; do
  [ -n "$o" ] || continue
  [ -f "$o" ] || { echo "missing object $o"; exit 1; }
  s=$testset
  for m in "$@"; do
    case $o in */"${m#*=}".o) s=${m%%=*} ;; esac
  done
  role[$o]="test"; set[$o]=$s; objects+=("$o")
done < <(sort -u "$testlist")

failed=0
fail() { echo "FAIL: $*"; failed=1; }

# The compiler's own weak symbols, the same under every flag set: the 32-bit
# position-independent code thunks (one load and a return) and the
# exception-handling personality pointer (data).
compiler='^(__x86\.get_pc_thunk\.[a-z]+|DW\.ref\.__gxx_personality_v0)$'

# 1. Entry points of the kernel files.
declared=$(cat "$src"/div/row_kernels.h "$src"/div/portable_kernels.h "$src"/div/special_scan.h "$src"/include/qvx/kernels_*.h "$src"/replay/*.h)
for o in "${objects[@]}"; do
  [ "${role[$o]}" = isa ] || continue
  exported=$(nm -C --defined-only "$o" | awk '$2 ~ /^[A-Zuv]$/')
  [ -n "$exported" ] || fail "$(basename "$o") exports nothing"
  while read -r _ type name; do
    [ -n "$name" ] || continue
    [[ $name =~ $compiler ]] && continue
    base=${name%%(*}; base=${base##*::}
    if [ "$type" != T ]; then
      fail "$(basename "$o") exports $name (type $type): only strong entry points may leave a kernel file"
    elif ! grep -Eq "[^A-Za-z0-9_]$base\(" <<<"$declared"; then
      fail "$(basename "$o") exports $name, which no kernel header declares"
    fi
  done <<<"$exported"
done

# 2. Weak and COMDAT symbols by instruction set.
weak=$(for o in "${objects[@]}"; do
         nm --defined-only "$o" | awk -v s="${set[$o]}" -v o="$(basename "$o")" \
           '$2 ~ /^[WVu]$/ { print $3, s, o }' | grep -Ev "${compiler%\$}[[:space:]]"
       done | sort -u)
shared=$(awk '{ if (!($1 SUBSEP $2 in seen)) { seen[$1, $2] = 1; n[$1]++; sets[$1] = sets[$1] " " $2 } }
              END { for (k in n) if (n[k] > 1) print k ":" sets[k] }' <<<"$weak")
if [ -n "$shared" ]; then
  fail "$(wc -l <<<"$shared") weak symbols defined in objects of different instruction sets:"
  c++filt <<<"$shared" | head -n 10
fi

# 3. Instructions beyond an object's set.
vector='%[xy]?mm[0-9]|[[:space:]](sfence|lfence|mfence|movnti|clflush|prefetch[a-z0-9]*)[[:space:]]'
sse2='[[:space:]](p[a-z0-9]+|movd|movq|movdq[au]|movdq2q|movq2dq|maskmovdqu|movnti|[a-z0-9]+pd|[a-z]+sd|cvt[a-z0-9]*(sd|pd|dq|2ps)[a-z0-9]*|cvt[a-z]*2dq|lfence|mfence|clflush)[[:space:]]+[^#]*%xmm|[[:space:]](lfence|mfence|clflush|movnti)[[:space:]]'
sse3='[[:space:]](addsubp[sd]|hadd[a-z]+|hsub[a-z]+|movs[hl]dup|movddup|lddqu|fisttp[a-z]*|monitor|mwait)[[:space:]]'
ssse3='[[:space:]](pshufb|phadd[a-z]*|phsub[a-z]*|pmaddubsw|pmulhrsw|psign[bwd]|palignr|pabs[bwd])[[:space:]]'
sse4='[[:space:]](blendv?p[sd]|pblend[a-z]*|dpp[sd]|insertps|extractps|pextr[bdq]|pinsr[bdq]|pm(ax|in)(sb|sd|ud|uw)|pmuldq|pmulld|ptest|round[ps][sd]|mpsadbw|phminposuw|pmov[sz]x[a-z]*|packusdw|pcmp[eg][a-z]*q|movntdqa|pcmp[ei]str[im]|crc32[a-z]*|popcnt)[[:space:]]'
avx='%ymm|[[:space:]]v[a-z0-9]+[[:space:]]'
# AVX2 and FMA: integer operations on ymm, the lane-crossing permutes,
# broadcasts from registers, gathers, fused multiply-adds.
avx2='[[:space:]](vfn?m(add|sub)[a-z0-9]*|vperm(2i128|d|q|pd|ps)|vpbroadcast[a-z]*|vinserti128|vextracti128|vp?gather[a-z]*)[[:space:]]|[[:space:]]vp(add|sub|mul|and|or|xor|cmp|max|min|sll|srl|sra|shuf|unpck|abs|sign|avg|movmskb|ack|alignr|blendd|blendvb)[a-z0-9]*[[:space:]]+[^#]*%ymm'
# Beyond AVX2: fused multiply-adds and AVX-512.
beyond_avx2='%zmm|%k[0-7]|[[:space:]]vfn?m(add|sub)[a-z0-9]*[[:space:]]'
# Beyond AVX512F, BW and VL: fused multiply-adds and the other AVX-512
# extensions (byte permutes, DQ's quadword and mask-byte forms, ...).
beyond_avx512='[[:space:]](vfn?m(add|sub)[a-z0-9]*|vperm[it]?2?b|vpmultishiftqb|vpmullq|v(insert|extract)[if](32x8|64x2)|vbroadcast[if](32x8|64x2)|vpmov(m2[dq]|[dq]2m)|vfpclass[a-z]*|vrange[a-z]*|vreduce[a-z]*|vcvt[a-z]*qq2[a-z]*|vcvt[a-z0-9]*2u?qq|k[a-z]+b|vp(dpbusd|dpwssd|opcnt|shld|shrd|compress|expand)[a-z]*|vgf2p8[a-z]*|vaes[a-z]*|vpclmul[a-z]*)[[:space:]]'
beyond() {  # set: the pattern of what that set must not hold
  case $bits:$1 in
    32:base) echo "$vector" ;;
    32:sse) echo "$sse2|$sse3|$ssse3|$sse4|$avx" ;;
    *:base | *:sse | *:sse2 | *:portable) echo "$sse3|$ssse3|$sse4|$avx" ;;
    *:ssse3) echo "$sse4|$avx" ;;
    *:avx) echo "$avx2" ;;
    *:avx2) echo "$beyond_avx2" ;;
    *:avx512) echo "$beyond_avx512" ;;
    *) echo "unknown instruction set $1" >&2; echo '.' ;;
  esac
}
for o in "${objects[@]}"; do
  [ "${role[$o]}" = test ] && continue
  bad=$(objdump -d --no-show-raw-insn "$o" | grep -E "$(beyond "${set[$o]}")" || true)
  [ -z "$bad" ] || { fail "$(basename "$o") (${set[$o]}) holds instructions beyond its set:"; head -n 5 <<<"$bad"; }
done

[ $failed -eq 0 ] && echo "${#objects[@]} objects: kernel files export only their entry points, no weak symbol spans two instruction sets, no object goes beyond its set"
exit $failed
