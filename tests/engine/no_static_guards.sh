#!/usr/bin/env bash
# Nothing on the per-block path may initialise a function-local static on first use, which
# takes a lock (__cxa_guard_acquire) on the audio thread. Two checks, both over what the
# build made: no object of the engine library references the guard at all (its variants are
# reached through tables of function pointers, which no disassembly can follow), and no
# function of the built module that PlugIn::Process reaches by direct calls and jumps calls it.
# Usage: no_static_guards.sh NM OBJDUMP MODULE ENGINE_OBJECT...
set -euo pipefail
[[ $# -ge 4 ]] || { echo "usage: $0 NM OBJDUMP MODULE ENGINE_OBJECT..." >&2; exit 2; }
nm_tool=$1 objdump_tool=$2 module=$3
shift 3

status=0
for object in "$@"; do
  undefined=$("$nm_tool" -u "$object")
  if grep -q '__cxa_guard_acquire' <<<"$undefined"; then
    echo "FAIL: $object takes a static-initialisation guard"
    status=1
  fi
done
echo "engine objects checked: $#"

# The walk must reach the transforms and the multiply, or it has missed the per-block path.
disassembly=$("$objdump_tool" -d --no-show-raw-insn "$module")
awk -v root='PlugIn7ProcessE' -v required='RealFftForward RealFftInverse multiplyInto' '
  /^[0-9a-f]+ <[^>]*>:$/ {
    current = $0
    sub(/^[0-9a-f]+ </, "", current)
    sub(/>:$/, "", current)
    names[current] = 1
    next
  }
  current != "" {
    # GNU and LLVM objdump alike: the address, then the mnemonic and its operands.
    instruction = $0
    sub(/^ *[0-9a-f]+:[ \t]*/, "", instruction)
    if (instruction !~ /^(call|j)/ || !match(instruction, /<[^>]*>$/)) next
    target = substr(instruction, RSTART + 1, RLENGTH - 2)
    sub(/\+0x[0-9a-f]+$/, "", target)
    sub(/@plt$/, "", target)
    if (target != current) calls[current] = calls[current] " " target
  }
  END {
    count = 0
    for (name in names)
      if (name ~ root) { queue[++count] = name; seen[name] = 1 }
    if (count == 0) { print "FAIL: no function of the module matches " root; exit 1 }
    failed = 0
    for (i = 1; i <= count; ++i) {
      m = split(calls[queue[i]], targets, " ")
      for (j = 1; j <= m; ++j) {
        if (targets[j] ~ /__cxa_guard_acquire/) {
          print "FAIL: " queue[i] " takes a static-initialisation guard on the per-block path"
          failed = 1
        }
        if (!(targets[j] in seen)) { seen[targets[j]] = 1; queue[++count] = targets[j] }
      }
    }
    k = split(required, wanted, " ")
    for (i = 1; i <= k; ++i) {
      found = 0
      for (name in seen) if (index(name, wanted[i])) found = 1
      if (!found) { print "FAIL: the walk from " root " never reaches " wanted[i]; failed = 1 }
    }
    print "module functions on the per-block path: " count
    exit failed
  }' <<<"$disassembly" || status=1
exit $status
