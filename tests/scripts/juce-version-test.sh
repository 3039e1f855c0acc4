#!/usr/bin/env bash
# The configure stops, in one sentence that names the version found, where, and 7.0.5, on JUCE
# modules of another version; 7.0.5 passes. Fakes hold only the header the check reads: one
# whole configure of the tree with a fake JUCE package, the other versions through the check's
# script mode.
# Usage: tests/scripts/juce-version-test.sh SOURCE_ROOT CMAKE_COMMAND CMAKE_GENERATOR JUCE_MODULES_DIR
set -uo pipefail
root=$1 cmake=$2 generator=$3 real_modules=$4
check="$root/cmake/JuceVersion.cmake"
real_header="$real_modules/juce_core/system/juce_StandardHeader.h"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $1"; cat "$work/out"; failures=$((failures + 1)); }
# CMake wraps an error's text at spaces: one line again, single-spaced.
said() { tr '\n' ' ' < "$work/out" | tr -s ' '; }
remedy="install Debian's juce-modules-source 7.0.5 or point JUCE_DIR at the CMake folder of a JUCE 7.0.5 installation (its lib/cmake/JUCE-7.0.5)"

# A modules folder whose juce_core header is the real one with these numbers.
fake_modules() {  # folder major minor build
  mkdir -p "$1/juce_core/system"
  sed -e "s/^\(#define JUCE_MAJOR_VERSION[ \t]*\)[0-9]*/\1$2/" -e "s/^\(#define JUCE_MINOR_VERSION[ \t]*\)[0-9]*/\1$3/" \
      -e "s/^\(#define JUCE_BUILDNUMBER[ \t]*\)[0-9]*/\1$4/" "$real_header" > "$1/juce_core/system/juce_StandardHeader.h"
}

# The whole configure, with a JUCE package of 7.0.6 found through JUCE_DIR, stops at the check.
package="$work/juce/lib/cmake/JUCE-7.0.6"
mkdir -p "$package"
fake_modules "$work/juce/share/juce/modules" 7 0 6
cat > "$package/JUCEConfig.cmake" << 'EOF'
get_filename_component(JUCE_MODULES_DIR "${CMAKE_CURRENT_LIST_DIR}/../../../share/juce/modules" ABSOLUTE)
set(JUCE_MODULES_DIR "${JUCE_MODULES_DIR}" CACHE INTERNAL "The path to JUCE modules")
EOF
sentence="Vantrel is written against JUCE 7.0.5's internals, but the JUCE modules at $work/juce/share/juce/modules (named by the JUCE package in $package) are 7.0.6; $remedy"
if "$cmake" -S "$root" -B "$work/build" -G "$generator" -DJUCE_DIR="$package" \
     -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCHMARKS=OFF > "$work/out" 2>&1; then
  fail "the configure with JUCE 7.0.6 passed"
elif ! said | grep -qF "$sentence"; then
  fail "the configure with JUCE 7.0.6 did not stop with: $sentence"
elif grep -q 'Checking for module' "$work/out"; then
  fail "the configure with JUCE 7.0.6 went on past the check"
else
  echo "ok: JUCE 7.0.6 stops the configure"
fi

# The check alone: version | whether it passes
cases='
7.0.5|passes
7.0.6|stops
7.1.5|stops
8.0.0|stops
6.0.5|stops
'
while IFS='|' read -r version outcome; do
  [ -n "$version" ] || continue
  modules="$work/modules-$version"
  IFS=. read -r major minor build <<< "$version"
  fake_modules "$modules" "$major" "$minor" "$build"
  "$cmake" -DJUCE_MODULES_DIR="$modules" -P "$check" > "$work/out" 2>&1; status=$?
  if [ "$outcome" = passes ]; then
    [ "$status" = 0 ] || { fail "JUCE $version did not pass the check"; continue; }
  elif [ "$status" = 0 ]; then
    fail "JUCE $version passed the check"; continue
  elif ! said | grep -qF "Vantrel is written against JUCE 7.0.5's internals, but the JUCE modules at $modules are $version; $remedy"; then
    fail "JUCE $version: the check's sentence does not name $version, $modules and 7.0.5"; continue
  fi
  echo "ok: JUCE $version $outcome"
done <<< "$cases"

# Modules that do not state their version, or lack the header, stop it too; the installed ones pass.
fake_modules "$work/unnumbered" 7 0 5
sed -i '/#define JUCE_BUILDNUMBER/d' "$work/unnumbered/juce_core/system/juce_StandardHeader.h"
mkdir -p "$work/empty"
for modules in "$work/unnumbered" "$work/empty"; do
  if "$cmake" -DJUCE_MODULES_DIR="$modules" -P "$check" > "$work/out" 2>&1; then
    fail "$modules passed the check"
  elif ! said | grep -qF "$modules" || ! said | grep -qF "$remedy"; then
    fail "$modules: the check's sentence does not name the folder and 7.0.5"
  else
    echo "ok: $(basename "$modules") stops: $(said | grep -o 'but [^;]*')"
  fi
done
"$cmake" -DJUCE_MODULES_DIR="$real_modules" -P "$check" > "$work/out" 2>&1 || fail "the installed JUCE modules at $real_modules did not pass"

[ "$failures" = 0 ] || { echo "$failures cases failed"; exit 1; }
