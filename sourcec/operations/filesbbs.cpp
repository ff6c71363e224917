/*
 * Looks up the descriptions of named files in an area's list: ReadAreaList loads the list whole,
 * and FindEntries walks its lines once, comparing names in CP437 capitals. Neither calls the
 * other; the caller hands the text across. DosLines returns views into the text it was given,
 * which must outlive them, while FindEntries copies what it returns.
 */
#include "filesbbs.h"

#include <algorithm>
#include <unordered_map>

#include "cp437.h"

namespace qx {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string Upper(std::string_view name) {
    std::string upper(name);
    for (char& c : upper)
        c = UpperCp437(c);
    return upper;
}

std::string_view SkipBlanks(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && IsBlank(text[at]))
        at++;
    return text.substr(at);
}

}  // namespace

std::vector<std::string_view> DosLines(std::string_view text) {
    text = text.substr(0, text.find('\x1A'));
    std::vector<std::string_view> lines;
    // A final LF adds no empty line: "a\r\nb\n" gives a and b, while "a\n\nb" gives an empty line
    // between them.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<std::string> Spellings(std::string_view name) {
    std::vector<std::string> spellings{std::string(name)};
    std::string upper(name), lower(name);
    for (char& c : upper)
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    for (char& c : lower)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    // The order is the one ReadAreaList tries. "Files.bbs" gives three spellings, but "FILES.BBS"
    // two, since its capitals equal the name as given.
    for (const std::string* spelling : {&upper, &lower}) {
        if (std::find(spellings.begin(), spellings.end(), *spelling) == spellings.end())
            spellings.push_back(*spelling);
    }
    return spellings;
}

std::vector<std::optional<std::vector<std::string>>> FindEntries(std::string_view text,
                                                                 const std::vector<std::string>& names) {
    std::vector<std::optional<std::vector<std::string>>> entries(names.size());
    std::unordered_map<std::string, std::size_t> wanted;
    // The names should differ by more than case, since emplace keeps the first index for a
    // spelling.
    for (std::size_t i = 0; i < names.size(); i++)
        wanted.emplace(Upper(names[i]), i);

    // The entry the lines read now continue; none after a line of another
    // file, or of one listed before.
    std::vector<std::string>* open = nullptr;
    for (std::string_view line : DosLines(text)) {
        // Only a line with nothing in it closes the entry; one made of blanks continues it with an
        // empty text.
        if (line.empty()) {
            open = nullptr;
            continue;
        }
        if (IsBlank(line[0]) || line[0] == '|' || line[0] == '+') {
            line = SkipBlanks(line);
            // Just one mark goes, and blanks after it stay: "  | more" is kept as " more".
            if (!line.empty() && (line[0] == '|' || line[0] == '+'))
                line.remove_prefix(1);
            if (open != nullptr && open->size() < kMaxEntryLines)
                open->emplace_back(line);
            continue;
        }
        open = nullptr;
        std::size_t end = 0;
        while (end < line.size() && !IsBlank(line[end]))
            end++;
        const auto found = wanted.find(Upper(line.substr(0, end)));
        if (found == wanted.end() || entries[found->second])
            continue;
        entries[found->second].emplace(1, std::string(SkipBlanks(line.substr(end))));
        // The pointer stays good because entries got its full size at the start and never grows.
        open = &*entries[found->second];
    }
    return entries;
}

AreaList ReadAreaList(Env& sys, const std::string& dir) {
    AreaList list;
    for (const std::string& name : Spellings(kFilesBbsName)) {
        list.path = JoinPath(dir, name);
        File file;
        Status status = OpenFile(sys, list.path, OpenMode::Read, file);
        // Only a missing file leads on to the next spelling. Any other failure skips the reading
        // loop and is returned with the path it concerns.
        if (status.Is(Status::Code::Missing))
            continue;
        // Read in pieces, up to one byte past the limit, which tells a
        // list too large.
        char piece[1 << 16];
        while (status.ok() && list.text.size() <= kMaxFilesBbsBytes) {
            std::size_t got = 0;
            status = file.Read(piece, sizeof piece, got);
            if (got == 0)
                break;
            list.text.append(piece, got);
        }
        if (!status.ok()) {
            list.why = std::move(status);
            list.text.clear();
            return list;
        }
        // A list of exactly kMaxFilesBbsBytes is still accepted: the loop reads once more, gets
        // nothing and stops.
        list.too_large = list.text.size() > kMaxFilesBbsBytes;
        if (list.too_large)
            list.text.clear();
        list.found = !list.too_large;
        return list;
    }
    // No spelling was there: an empty path, with why still ok and too_large false, sets this apart
    // from a list that could not be read.
    list.path.clear();
    return list;
}

}  // namespace qx
