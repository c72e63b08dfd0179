#!/usr/bin/env bash
# Installs what the tests need beyond the build tools: qemu-user (the
# emulated processors) and cpuid (raw CPUID dumps to compare with). Runs
# apt-get only for what is missing, and only as root; otherwise it says
# what the tests will skip.
set -u
need=()
command -v qemu-x86_64 >/dev/null || need+=(qemu-user)
command -v cpuid >/dev/null || need+=(cpuid)
[ ${#need[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
  echo "install-test-deps: cannot install ${need[*]} here; the tests that need them will skip" >&2
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq >/dev/null && apt-get install -y -qq "${need[@]}" >/dev/null ||
  echo "install-test-deps: installing ${need[*]} failed; the tests that need them will skip" >&2
exit 0
