# Counts the downloads of a board's log per file name, the way a sysop would
# without the kit: the lines of a completed download of the board's kind,
# each file's name after its last '/' or '\', into an array. Prints one
# "count name" line per name.
#   mawk -v kind=synchronet|mystic|enigma|wwiv|renegade|xmit -f logcount.awk LOG
BEGIN { RS = "\r?\n" }
function take(path) {
    sub(/.*[\\\/]/, "", path)
    count[path]++
}
kind == "synchronet" && /^D- (.* )?downloaded / && !/downloaded QWK packet/ {
    s = $0
    sub(/^D- (.* )?downloaded (file: )?/, "", s)
    sub(/ (\([0-9,]+ bytes\))?( from .*)?$/, "", s)
    take(s)
}
kind == "mystic" && /Download(ed)?: / && !/ FAILED$/ {
    s = $0
    sub(/.*Download(ed)?: /, "", s)
    take(s)
}
kind == "enigma" && /"sentFiles":\[/ && /downloaded/ {
    s = $0
    sub(/.*"sentFiles":\[/, "", s)
    sub(/\].*/, "", s)
    n = split(s, files, ",")
    for (i = 1; i <= n; i++) {
        gsub(/"/, "", files[i])
        take(files[i])
    }
}
kind == "wwiv" && /^ *Downloaded '/ {
    s = $0
    sub(/^ *Downloaded '/, "", s)
    sub(/'( \([0-9]+ cps\))?\.$/, "", s)
    take(s)
}
kind == "renegade" && /Downloaded "/ {
    s = $0
    gsub(/\^[0-9]/, "", s)
    sub(/.*Downloaded "/, "", s)
    sub(/" from .*/, "", s)
    take(s)
}
kind == "xmit" && length($0) >= 14 && substr($0, 14, 1) ~ /^[01]$/ && substr($0, 12, 1) == "0" {
    take(substr($0, 16))
}
END {
    for (name in count)
        print count[name], name
}
