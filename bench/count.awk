# Counts the downloads of a transfer list per bare file name, the way a sysop
# would without the kit: column 14 (counting from 1) must be '0' or '1' and
# column 12 '0'; the name is what follows the last '\' (or, failing that, the
# last ':'), cut to 12 characters. Prints one "count name" line per name.
BEGIN { RS = "\r?\n" }
length($0) >= 14 && substr($0, 14, 1) ~ /^[01]$/ && substr($0, 12, 1) == "0" {
    name = substr($0, 16)
    sub(/.*\\/, "", name)
    if (name == substr($0, 16))
        sub(/.*:/, "", name)
    count[substr(name, 1, 12)]++
}
END {
    for (name in count)
        print count[name], name
}
