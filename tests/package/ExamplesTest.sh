#!/usr/bin/env bash
# The examples of the package, built and run as an integrator does, from the archive alone:
#
#   ExamplesTest.sh ARCHIVE SHOTS_EXE WINE_RUN THIS_FOLDER
#
# 1. The archive is unpacked into an empty folder outside the tree.
# 2. examples/host and examples/plugin are configured with the shipped toolchain file and
#    CMAKE_PREFIX_PATH at the unpacked package (find_package(Kelvarn) only) and built.
# 3. The package refuses a compiler that cannot build against it (the build machine's own), and a
#    request for another major version.
# 4. KelvarnPartner.h leaves <windows.h> as its includer configures it.
# 5. The host example runs against the unpacked kelvarn.exe: texts in English and German, the
#    too-small buffer, the internal error 0xC0000005 whose error window the window driver answers
#    with "Exit" (and the error information the window asks for), the end of both sessions.
# 6. The plug-in beside a copy of kelvarn.exe: the host example again, now with the plug-in's error
#    window; a system status through the plug-in's error report and support window and back; the
#    usage text of "/?" in the plug-in's message box.
# Every output is printed; every check that fails is named. Exit code 0 when all hold.
set -uo pipefail
archive=$1
shots=$2
wine_run=$3
here=$4

failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}
# expect TEXT OUTPUT: OUTPUT holds the line fragment TEXT.
expect() {
    if ! grep -qF -- "$1" <<<"$2"; then
        fail "the output lacks: $1"
    fi
}
winpath() { printf 'Z:%s' "${1//\//\\}"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvarn-package-examples.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "unpacking $archive into $work"
unzip -q "$archive" -d "$work" || { echo "FAIL: the archive does not unpack"; exit 1; }
root=$work/$(basename "$archive" .zip)
toolchain=$root/sdk/cmake/mingw-w64-x86_64.cmake
for item in kelvarn.exe partner/kelvarn-partner.exe partner/README.md sdk/include/Exports.h \
    sdk/include/KelvarnVersion.h sdk/lib/libkelvarn.dll.a sdk/cmake/KelvarnConfig.cmake \
    sdk/cmake/KelvarnConfigVersion.cmake "$(basename "$toolchain" | sed 's|^|sdk/cmake/|')" \
    sdk/doc/REFERENCE.md sdk/doc/strings.md sdk/doc/settings.md examples/host/CMakeLists.txt \
    examples/plugin/CMakeLists.txt CHANGELOG.md README.md; do
    [ -e "$root/$item" ] || fail "the package lacks $item"
done

# ---- 2. Both examples, configured and built from the package alone ----------------------------
for example in host plugin; do
    echo "building examples/$example"
    if ! cmake -S "$root/examples/$example" -B "$work/build-$example" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_PREFIX_PATH="$root" >"$work/$example-configure.log" 2>&1; then
        cat "$work/$example-configure.log"
        fail "examples/$example does not configure"
        continue
    fi
    if ! cmake --build "$work/build-$example" >"$work/$example-build.log" 2>&1; then
        cat "$work/$example-build.log"
        fail "examples/$example does not build"
    fi
done
host_exe=$work/build-host/kelvarn-host-example.exe
plugin=$work/build-plugin/tavix.gui
[ -f "$host_exe" ] || fail "no $host_exe"
[ -f "$plugin" ] || fail "no $plugin"

# ---- 3. A compiler the package refuses: the build machine's own --------------------------------
if cmake -S "$root/examples/host" -B "$work/build-native" -DCMAKE_PREFIX_PATH="$root/sdk" \
    >"$work/native.log" 2>&1; then
    fail "the package accepted the build machine's compiler"
fi
expect "The Kelvarn package needs the MinGW-w64 GCC compiler for 64-bit Windows" "$(cat "$work/native.log")"

# A version of another major number is refused (the version file of the package).
mkdir -p "$work/version-check"
printf '%s\n' 'cmake_minimum_required(VERSION 3.20)' 'project(VersionCheck LANGUAGES CXX)' \
    'find_package(Kelvarn 4 CONFIG REQUIRED)' >"$work/version-check/CMakeLists.txt"
if cmake -S "$work/version-check" -B "$work/build-version-check" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_PREFIX_PATH="$root" >"$work/version.log" 2>&1; then
    fail "the package accepted a request for version 4"
fi
expect "version: 3.12.4407.52" "$(cat "$work/version.log")"

# ---- 4. The partner header does not configure <windows.h> for its includer -----------------------
if ! x86_64-w64-mingw32-g++-posix -std=c++17 -fsyntax-only -I"$root/sdk/include" "$here/LeanCheck.cpp" \
    >"$work/lean.log" 2>&1; then
    cat "$work/lean.log"
    fail "KelvarnPartner.h defines options of <windows.h> for its includer"
fi

# Runs PROGRAM [ARGUMENTS] with the window driver pressing the steps' buttons in kelvarn.exe's
# windows: flow [--step MATCH - ACTION]... -- PROGRAM [ARGUMENTS...]
flow() {
    "$wine_run" "$shots" flow --process kelvarn.exe "$@" </dev/null 2>&1 | tr -d '\r'
}

# ---- 5. The host example against the unpacked kelvarn.exe ---------------------------------------
if [ -f "$host_exe" ]; then
    echo "running the host example"
    output=$(flow --step "Error report" - "Exit" -- "$(winpath "$host_exe")" \
        "$(winpath "$root/kelvarn.exe")")
    echo "$output"
    expect '| host: text 0x1007 in language 1033: "Exit"' "$output"
    expect '| host: text 0x1007 in language 1031: "Beenden"' "$output"
    expect '| host: text 0x3050 in language 1031: "Interner Fehler (Fehlercode: 0x%1!X!).' "$output"
    expect '<- response #1: status 0xC0000023 (buffer too small), needs 171 units' "$output"
    expect '| host: load-string 0x3050 into 8 units returned 0xC0000023: as expected' "$output"
    expect '-> request #3: 3007 display internal error (code 0xC0000005)' "$output"
    expect '<- request #0: 2100 get error information' "$output"
    expect '-> response #0: status 0x00000000, codes [0x00000011, 0x00000022], text "disk full"' "$output"
    expect '(RichEdit20W): Internal error (error code: 0xC0000005).' "$output"
    expect 'pressed: "Exit" (control 2000)' "$output"
    expect '| host: the error window was answered with status 0: as expected' "$output"
    expect '| host: kelvarn.exe exit code 0x00000000' "$output"
    expect '| host: every step went as expected' "$output"
    expect '  exit code: 0 (0x0)' "$output"
    expect 'kelvarn-shots: flow result 0' "$output"
    if grep -q 'NOT AS EXPECTED' <<<"$output"; then fail "the host example saw a step go wrong"; fi
fi

# ---- 6. The plug-in beside a copy of the unpacked kelvarn.exe ------------------------------------
if [ -f "$host_exe" ] && [ -f "$plugin" ]; then
    installed=$work/with-plugin
    mkdir -p "$installed"
    cp "$root/kelvarn.exe" "$plugin" "$installed/"
    echo "running the host example with the plug-in"
    output=$(flow --step "Error report" - "Exit" -- "$(winpath "$host_exe")" \
        "$(winpath "$installed/kelvarn.exe")")
    echo "$output"
    # The plug-in's error window is a message box: its text is a static control.
    expect '(Static): Internal error (error code: 0xC0000005). Close all applications and try again.' "$output"
    expect '(Button): Error report' "$output"
    expect 'pressed: "Exit"' "$output"
    expect '-> response #0: status 0x00000000, codes [0x00000011, 0x00000022], text "disk full"' "$output"
    expect '| host: every step went as expected' "$output"
    expect 'kelvarn-shots: flow result 0' "$output"

    echo "the plug-in's error report for a system status"
    output=$(flow --step "Error report" - "Error report" --step "View Report" - "Back" \
        --step "Error report" - "Exit" -- "$(winpath "$root/partner/kelvarn-partner.exe")" \
        --ui "$(winpath "$installed/kelvarn.exe")" --error-codes 0x11,0x22 internal-error 0xE1003016 end)
    echo "$output"
    # The status-to-text rule: 0xE1003016 has the text of string id 0x3016.
    expect '(Static): Unable to display the report.' "$output"
    expect '(Static): Error report has been generated successfully.' "$output"
    expect 'Important error details (already included in the report):' "$output"
    expect '3.12.4407.52; 3016; ES: 22, 11, 0' "$output"
    expect 'pressed: "Back"' "$output"
    expect '| session went as asked' "$output"
    expect 'kelvarn-shots: flow result 0' "$output"

    echo "the plug-in's usage window"
    output=$(flow --step "OK" - "OK" -- "$(winpath "$installed/kelvarn.exe")" "/?")
    echo "$output"
    expect '(Static): Usage:' "$output"
    expect '/eventlog:register - register event log' "$output"
    expect '  exit code: 0 (0x0)' "$output"
    expect 'kelvarn-shots: flow result 0' "$output"
fi

if [ "$failed" -eq 0 ]; then
    echo "package examples: all checks hold"
fi
exit "$failed"
