#!/usr/bin/env bash
# The Windows installer: made as the msi target makes it and read with
# msiinfo, then installed under wine, in a wine prefix of its own: its folder
# in Program Files holds the kit, the folder is on the system PATH, where
# qxdb is found by its name, the installed nightly script runs on scratch
# hosts and its task registers with Task Scheduler. A second build of the
# same version, installed over it, replaces it. Uninstalled, it must leave
# neither its folder, nor its PATH entry, nor its registration, nor the
# scheduled task that the README has the user register.
#   check_msi.sh WORK DIR PROGRAMS BUILD_BIN HOST MSI_SCRIPT MAKE...
# DIR is the kit's folder, PROGRAMS the programs, separated by commas,
# BUILD_BIN the build's programs, HOST the sample host directory; MAKE... is
# the cmake command that makes the MSI with MSI_SCRIPT, given WORK and OUT.
set -euo pipefail
work=$1 dir=$2 programs=$3 build_bin=$4 host=$5 msi_script=$6
shift 6
for tool in wixl msibuild msiinfo wine wineboot wineserver winepath; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is not installed: the MSI is not checked"
        exit 0
    fi
done

fail() {
    printf 'FAILED: %s\n' "$*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work"
msi=$work/qxkit.msi
"$@" -DWORK="$work/make" -DOUT="$msi" -P "$msi_script" >"$work/make.log" 2>&1 ||
    fail "making the MSI: $(cat "$work/make.log")"

# The tables: a row per file, the folder, PATH and the actions that set it.
rows() { msiinfo export "$msi" "$1" | tr -d '\r' | tail -n +4; }  # past the lines of names and types
IFS=, read -ra progs <<<"$programs"
want=(LICENSE README.md qxnightly.cmd qxnightly.xml)
for prog in "${progs[@]}"; do
    want+=("$prog.exe" "$prog.txt")
done
want=$(printf '%s\n' "${want[@]}" | LC_ALL=C sort)
files=$(rows File | cut -f 3 | sed 's/.*|//' | LC_ALL=C sort)
[ "$files" = "$want" ] || fail "the File table names: $files"
tab=$'\t'
dirs=$(rows Directory)
grep -Fqx "INSTALLDIR${tab}ProgramFiles64Folder${tab}$dir" <<<"$dirs" || fail "no folder $dir in Program Files: $dirs"
environment=$(rows Environment)
grep -Fq "Path${tab}=-*Path${tab}[~];[INSTALLDIR]${tab}" <<<"$environment" ||
    fail "the Environment table does not append the folder to PATH: $environment"
sequence=$(rows InstallExecuteSequence)
for action in WriteEnvironmentStrings RemoveEnvironmentStrings; do
    grep -q "^$action$tab" <<<"$sequence" || fail "the installer does not run $action"
done
grep -Fq "RemoveNightlyTask${tab}REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE${tab}" <<<"$sequence" ||
    fail "the installer does not remove the task on uninstalling: $sequence"
grep -Fq 'schtasks.exe" /Delete /TN "qxkit nightly" /F' <<<"$(rows CustomAction)" ||
    fail "the task's removal is not schtasks /Delete: $(rows CustomAction)"
# The older versions, this one included, are removed by an installation.
version=$(rows Property | awk -F '\t' '$1 == "ProductVersion" { print $2 }')
upgrade=$(rows Upgrade | awk -F '\t' -v v="$version" '$3 == v { print $5 }')
[ -n "$upgrade" ] && [ $((upgrade & 512)) = 512 ] ||
    fail "the Upgrade table does not take in version $version itself: $(rows Upgrade)"
summary=$(msiinfo suminfo "$msi")
grep -Fqx "Template: x64;1033" <<<"$summary" || fail "not a 64-bit installer: $summary"
echo "tables: the $(echo "$files" | wc -l) files in Program Files\\$dir, and PATH"

export WINEPREFIX=$work/wine WINEDEBUG=-all
wineboot --init >/dev/null 2>&1
wineserver --wait
env_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
path_entries() {  # the system PATH, an entry a line, the empty ones left out
    wine reg query "$env_key" /v Path | tr -d '\r' | sed -n 's/^ *Path *REG_[A-Z_]* *//p' |
        tr ';' '\n' | sed '/^$/d'
}
product=$(rows Property | awk -F '\t' '$1 == "ProductCode" { print $2 }')
product_key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product"
folder="$WINEPREFIX/drive_c/Program Files/$dir"
path_before=$(path_entries)

wine msiexec /i "$(winepath -w "$msi")" /qn || fail "msiexec /i failed with status $?"
stage=$work/make/stage  # what it installs

[ "$(ls "$folder" | LC_ALL=C sort)" = "$want" ] || fail "installed: $(ls "$folder")"
for file in $want; do
    cmp -s "$stage/$dir/$file" "$folder/$file" || fail "the installed $file is not the kit's"
done
path=$(path_entries)
grep -Fqx "C:\\Program Files\\$dir\\" <<<"$path" || fail "not on PATH: $path"
wine reg query "$product_key" >/dev/null 2>&1 || fail "$product is not registered as installed"
echo "installed in C:\\Program Files\\$dir, on PATH, registered as $product"

# On PATH, from any folder, qxdb answers as the build's.
answer=$(cd "$work" && wine cmd /c qxdb --version | tr -d '\r')
built=$(wine "$build_bin/qxdb.exe" --version | tr -d '\r')
[ -n "$built" ] && [ "$answer" = "$built" ] || fail "qxdb on PATH answered: $answer"
echo "qxdb --version on PATH: $answer"

# A second build of the same version has a product code of its own and
# replaces the first.
msi2=$work/qxkit-again.msi
"$@" -DWORK="$work/make2" -DOUT="$msi2" -P "$msi_script" >"$work/make2.log" 2>&1 ||
    fail "making the second MSI: $(cat "$work/make2.log")"
first=$product
product=$(msiinfo export "$msi2" Property | tr -d '\r' | awk -F '\t' '$1 == "ProductCode" { print $2 }')
[ "$product" != "$first" ] || fail "the second build has the first one's product code $product"
product_key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product"
msi=$msi2
stage=$work/make2/stage  # what it installs: a build of its own
wine msiexec /i "$(winepath -w "$msi")" /qn || fail "msiexec /i of the second build failed with status $?"
! wine reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$first" >/dev/null 2>&1 ||
    fail "the second build of the version installed beside the first ($first)"
[ "$(ls "$folder" | LC_ALL=C sort)" = "$want" ] || fail "installed over the first: $(ls "$folder")"
for file in $want; do
    cmp -s "$stage/$dir/$file" "$folder/$file" || fail "the installed $file is not the second build's"
done
wine reg query "$product_key" >/dev/null 2>&1 || fail "$product is not registered as installed"
# (wine's removal of the first leaves an empty entry before the second's,
# which its cmd then stops at: the entries are what is checked)
[ "$(path_entries | grep -Fxc "C:\\Program Files\\$dir\\")" = 1 ] || fail "PATH after the second: $(path_entries)"
echo "a second build of the version replaced the first, on PATH once"

# (wine's removal of the first build leaves an empty entry in the system
# PATH, at which wine's cmd then fails every "call" of a command of its own,
# as the script's "call set": the entries stay, the empty one goes. Windows
# leaves none.)
wine reg add "$env_key" /v Path /t REG_EXPAND_SZ /f \
    /d "$(wine reg query "$env_key" /v Path | tr -d '\r' | sed -n 's/^ *Path *REG_[A-Z_]* *//p' | sed 's/;;*/;/g')" \
    >/dev/null || fail "the system PATH could not be written again"
wineserver --wait

# The installed nightly script on a copy of the sample host, run as the
# task runs it: GTPATH set, status 0 or 1.
script="C:\\Program Files\\$dir\\qxnightly.cmd"
nightly() {  # nightly HOST_DIR: runs the script on it; sets status
    status=0
    (cd "$work" && GTPATH=$(winepath -w "$1") wine cmd /c "$script") >"$work/nightly.out" 2>&1 || status=$?
}
cp -R "$host" "$work/host"
list=$work/host/GT_XMIT.LST
cp "$list" "$work/GT_XMIT.LST"
nightly "$work/host"
[ "$status" = 0 ] || fail "the first night ended with status $status: $(cat "$work/nightly.out")"
[ ! -e "$list" ] && cmp -s "$work/GT_XMIT.LST" "$work/host/OLD/GT_XMIT.LST.1" ||
    fail "the first night did not move the list to OLD\\GT_XMIT.LST.1"
[ -s "$work/host/GT_DWNLD.DBS" ] && grep -q 'Most Wanted Downloads' "$work/host/BULL.TXT" ||
    fail "the first night counted or published nothing"
grep -q '^QXCOUNT by Quillandrex' "$work/host/QXKIT.LOG" || fail "the log lacks the count"
! grep -q 'From' "$work/host/BULL.TXT" || fail "the bulletin names a board that was not set"
cp "$work/GT_XMIT.LST" "$list"
QXBOARD="THE SAMPLE BOARD" nightly "$work/host"
[ "$status" = 0 ] && [ ! -e "$list" ] && [ -e "$work/host/OLD/GT_XMIT.LST.2" ] ||
    fail "the second night (status $status) did not move the list to OLD\\GT_XMIT.LST.2"
grep -q 'From THE SAMPLE BOARD' "$work/host/BULL.TXT" || fail "the bulletin does not name QXBOARD"
nightly "$work/host"
[ "$status" = 0 ] && [ ! -e "$work/host/OLD/GT_XMIT.LST.3" ] || fail "a night without a list ended with status $status"
# A count that fails leaves the list in place and fails the run.
rm "$work/host/GT_DWNLD.DBS"
mkdir "$work/host/GT_DWNLD.DBS"
cp "$work/GT_XMIT.LST" "$list"
nightly "$work/host"
[ "$status" = 1 ] && [ -e "$list" ] && [ ! -e "$work/host/OLD/GT_XMIT.LST.3" ] ||
    fail "a failed count ended with status $status, the list moved or not"
(cd "$work" && env -u GTPATH wine cmd /c "$script") >"$work/nightly.out" 2>&1 && status=0 || status=$?
[ "$status" = 1 ] && grep -q 'qxnightly: GTPATH is not set' "$work/nightly.out" ||
    fail "without GTPATH the script ended with status $status: $(cat "$work/nightly.out")"
echo "qxnightly.cmd: two nights moved to OLD, QXBOARD, a night without a list, a failed count, no GTPATH"

# SOURCE lines of the settings file: a board's logs counted into the
# database without a transfer list; the next night reads only what was added, and with nothing new
# publishes nothing. A source of no kind of log stops the run first.
rm -rf "$work/host"
cp -R "$host" "$work/host"
rm "$work/host/GT_XMIT.LST"
mkdir "$work/logs"
cp "$host/../logs/synchronet/"* "$work/logs/"
printf 'SOURCE=synchronet:%s\r\n' "$(winepath -w "$work/logs")" >"$work/host/QXKIT.CONF"
nightly "$work/host"
[ "$status" = 0 ] && grep -q 'CHESS.ZIP' "$work/host/BULL.TXT" && [ -e "$work/host/GT_DWNLD.DBS.pos" ] ||
    fail "a night of SOURCE lines (status $status) counted or published nothing: $(cat "$work/nightly.out")"
grep -q '010427.LOG: 7 lines read: 3 downloads counted' "$work/host/QXKIT.LOG" || fail "the log lacks qxdb count's lines"
cp "$work/host/BULL.TXT" "$work/bulletin"
nightly "$work/host"
[ "$status" = 0 ] && cmp -s "$work/bulletin" "$work/host/BULL.TXT" && grep -q '010427.LOG: 0 lines read' "$work/host/QXKIT.LOG" ||
    fail "a second night of SOURCE lines (status $status) counted or published again"
printf 'SOURCE=pcboard:C:\\\r\n' >"$work/host/QXKIT.CONF"
nightly "$work/host"
[ "$status" = 1 ] && grep -q 'SOURCE must be KIND:PATTERN' "$work/nightly.out" || fail "a bad SOURCE line ended with status $status"
echo "qxnightly.cmd: SOURCE lines counted, a second night of nothing new, a bad SOURCE line"

# The task registers from its XML. (Wine keeps of it little more than its
# settings, so only that it is taken, and those, are checked.)
task="$WINEPREFIX/drive_c/windows/system32/tasks/qxkit nightly"
wine schtasks /create /xml "C:\\Program Files\\$dir\\qxnightly.xml" /tn "qxkit nightly" >/dev/null ||
    fail "schtasks /create /xml refused qxnightly.xml"
grep -q '<Description>qxkit nightly run' "$task" && grep -q '<StartWhenAvailable>true<' "$task" ||
    fail "the registered task is not qxnightly.xml: $(cat "$task")"
echo "qxnightly.xml registers with schtasks /create /xml"

wine msiexec /x "$(winepath -w "$msi")" /qn || fail "msiexec /x failed with status $?"
[ ! -e "$folder" ] || fail "left in Program Files\\$dir: $(ls -A "$folder")"
# (wine's uninstall leaves the separator before the entry it takes away, and
# takes it away whatever the row's flags: the table's '-' above is what asks
# Windows to)
[ "$(path_entries)" = "$path_before" ] || fail "PATH is not as before: $(path_entries)"
! wine reg query "$product_key" >/dev/null 2>&1 || fail "$product is still registered"
[ ! -e "$task" ] || fail "the task 'qxkit nightly' outlives the kit: $(cat "$task")"
echo "uninstalled: no folder, PATH as before, not registered, no task"
