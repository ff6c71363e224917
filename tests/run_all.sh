#!/usr/bin/env bash
# Builds the kit and runs the whole test suite, one stage per CMake preset:
#   release   warnings as errors, the programs link-time optimised
#   sanitize  AddressSanitizer and UndefinedBehaviorSanitizer
#   windows   the Windows programs cross-built with mingw-w64, their suite
#             run under wine, held against the release tree's Linux programs,
#             their MSI installed under wine, and their ZIP and MSI packed
#             (QX_WINDOWS=0 skips the stage); a test failed under wine is
#             run once more alone, and the stage's line names it
#   fuzz      the libFuzzer targets, built with clang++-14, each run for
#             QX_FUZZ_SECONDS seconds (default 60; 0 skips the stage)
# Each stage builds and tests with QX_JOBS jobs at once (default: the number
# of processors, at most 8). Missing tools are installed with apt-get when
# run as root (Chromium and tidy among them, for the test of the report page
# in a browser). Each stage is named as it starts; its output goes to
# build/logs/STAGE.log and is shown only when the stage fails; the run ends
# with one line per stage and the count of stages passed and failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
mkdir -p build/logs

jobs=${QX_JOBS:-}
if [ -z "$jobs" ]; then
    jobs=$(nproc)
    [ "$jobs" -le 8 ] || jobs=8
fi
case $jobs in
'' | *[!0-9]* | 0*) echo "QX_JOBS must be a whole number from 1 up, not '$jobs'" >&2; exit 2 ;;
esac

install_missing() {  # install_missing PACKAGE...
    [ $# -gt 0 ] || return 0
    if [ "$(id -u)" != 0 ]; then
        echo "missing tools: $*; install them (as root: apt-get install $*)" >&2
        return 1
    fi
    echo "installing $* (log build/logs/apt.log)"
    { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$@"; } \
        >>build/logs/apt.log 2>&1 || { tail -n 20 build/logs/apt.log >&2; return 1; }
}

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/zlib.h ] || need+=(zlib1g-dev)  # the archive reader's inflation
command -v groff >/dev/null || need+=(groff-base)  # the manual-page checks
command -v mandoc >/dev/null || need+=(mandoc)
command -v lintian >/dev/null || need+=(lintian)   # the package check
command -v systemd-analyze >/dev/null || need+=(systemd)  # the nightly units' check
command -v logrotate >/dev/null || need+=(logrotate)      # the nightly logs' rotation
install_missing "${need[@]}" || exit 1

# The report page in a real browser: Debian's Chromium, tidy, and python3 to
# read what the browser made of it. Without them that test is skipped and
# says why, so they are installed where that can be done.
want=()
command -v chromium >/dev/null || want+=(chromium)
command -v tidy >/dev/null || want+=(tidy)
command -v python3 >/dev/null || want+=(python3)
if [ ${#want[@]} -gt 0 ]; then
    if [ "$(id -u)" = 0 ]; then
        install_missing "${want[@]}" || echo "the report page's browser test will be skipped: ${want[*]} could not be installed" >&2
    else
        echo "the report page's browser test will be skipped without ${want[*]} (as root: apt-get install ${want[*]})" >&2
    fi
fi

# The round trips through the tools sysops use: LibreOffice headless for
# the spreadsheets, sqlite3 for TSV, pandoc, cmark-gfm and Python-Markdown
# for the Markdown page. Without one its test is skipped and says why.
want=()
command -v soffice >/dev/null || want+=(libreoffice-calc-nogui)
command -v sqlite3 >/dev/null || want+=(sqlite3)
command -v pandoc >/dev/null || want+=(pandoc)
command -v cmark-gfm >/dev/null || want+=(cmark-gfm)
[ -f /usr/lib/python3/dist-packages/markdown/__init__.py ] || want+=(python3-markdown)
if [ ${#want[@]} -gt 0 ]; then
    if [ "$(id -u)" = 0 ]; then
        install_missing "${want[@]}" || echo "the round trips through ${want[*]} will be skipped: they could not be installed" >&2
    else
        echo "the round trips through ${want[*]} will be skipped (as root: apt-get install ${want[*]})" >&2
    fi
fi

fuzz_seconds=${QX_FUZZ_SECONDS:-60}
fuzzer_links() {
    echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
        clang++-14 -x c++ -fsanitize=fuzzer,address,undefined - -o /dev/null 2>/dev/null
}
if [ "$fuzz_seconds" -gt 0 ] && ! fuzzer_links; then
    install_missing clang-14 libclang-rt-14-dev || exit 1
fi

windows=${QX_WINDOWS:-1}
if [ "$windows" != 0 ]; then
    need=()
    command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
    [ -f /usr/x86_64-w64-mingw32/lib/libz.a ] || need+=(libz-mingw-w64-dev)  # zlib, linked statically
    command -v wine >/dev/null || need+=(wine)
    [ -x /usr/lib/wine/wine64 ] || need+=(wine64)
    [ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
    command -v wixl >/dev/null || need+=(wixl)          # the MSI
    command -v msiinfo >/dev/null || need+=(msitools)   # its check
    install_missing "${need[@]}" || exit 1
fi

results=()
passed=0
failed=0
# The failed tests' lines and output, and the summary, from a ctest log.
show_failures() {
    awk '/^ *[0-9]+\/[0-9]+ Test +#/ { show = /\*\*\*|Not Run/ }
         /^ +Start +[0-9]+:/ { show = 0 }
         /tests passed, / { show = 1 }
         show' "$1"
}
# Under wine, one server for the whole stage: a test started just as an idle
# server shuts down can fail before it runs a line of its own. The server's
# own processes are started here, on no terminal: started by a test, they
# would hold its output open, and ctest would wait for them to its timeout.
wine_prefix=build/windows/wine
start_wineserver() {
    [ -f "$wine_prefix/system.reg" ] || return 0
    WINEPREFIX=$PWD/$wine_prefix wineserver -p 2>/dev/null &&
        WINEPREFIX=$PWD/$wine_prefix WINEDEBUG=-all wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}
stop_wineserver() {
    [ -f "$wine_prefix/system.reg" ] && WINEPREFIX=$PWD/$wine_prefix wineserver -k 2>/dev/null || true
}
# A windows test that failed is run once more, alone, its output kept in the
# log; the stage passes only if every such test passes then, and names them.
rerun_failed() {  # rerun_failed LOG
    local list=build/windows/Testing/Temporary/LastTestsFailed.log
    [ -s "$list" ] || return 1
    cut -d: -f2- "$list" >build/logs/windows.again
    echo "=== running the failed tests once more" >>"$1"
    ctest --preset windows --rerun-failed >>"$1" 2>&1
}
run_stage() {  # run_stage PRESET: configure, build and test one tree
    local preset=$1 log=build/logs/$1.log start=$SECONDS
    echo "$preset: building and testing (log $log)"
    if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$jobs"; } >"$log" 2>&1; then
        echo "=== $preset: configure or build failed; the end of $log:"
        tail -n 60 "$log"
        results+=("$preset: FAILED to build ($((SECONDS - start)) s; log $log)")
        failed=$((failed + 1))
        return
    fi
    local again=""
    [ "$preset" != windows ] || start_wineserver
    if ctest --preset "$preset" -j "$jobs" >>"$log" 2>&1 || { [ "$preset" = windows ] && rerun_failed "$log"; }; then
        local tests
        tests=$(grep -o 'tests failed out of [0-9]*' "$log" | head -n 1 | grep -o '[0-9]*$')
        [ ! -s build/logs/$preset.again ] || again="; passed when run again: $(paste -sd, build/logs/$preset.again)"
        results+=("$preset: passed, ${tests:-no} tests ($((SECONDS - start)) s$again)")
        passed=$((passed + 1))
    else
        echo "=== $preset: tests failed (whole log $log):"
        show_failures "$log"
        local why
        why=$(grep -m1 -o '[0-9]* tests failed out of [0-9]*' "$log" || echo "ctest failed")
        results+=("$preset: FAILED, $why ($((SECONDS - start)) s; log $log)")
        failed=$((failed + 1))
    fi
}

run_stage release
run_stage sanitize
if [ "$windows" != 0 ]; then
    rm -f build/logs/windows.again
    run_stage windows
    stop_wineserver
    if ! (cd build/windows && cpack -G ZIP) >>build/logs/windows.log 2>&1; then
        results+=("windows: FAILED to pack the ZIP (log build/logs/windows.log)")
        failed=$((failed + 1))
    fi
    if ! cmake --build build/windows --target msi >>build/logs/windows.log 2>&1; then
        results+=("windows: FAILED to build the MSI (log build/logs/windows.log)")
        failed=$((failed + 1))
    fi
else
    results+=("windows: skipped (QX_WINDOWS=0)")
fi
if [ "$fuzz_seconds" -gt 0 ]; then
    export QX_FUZZ_SECONDS=$fuzz_seconds
    run_stage fuzz
else
    results+=("fuzz: skipped (QX_FUZZ_SECONDS=0)")
fi

printf '%s\n' "${results[@]}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
