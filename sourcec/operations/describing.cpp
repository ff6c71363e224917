#include "describing.h"

#include <cstddef>
#include <map>
#include <optional>

#include "cp437.h"
#include "filesbbs.h"
#include "selection.h"
#include "ziparchive.h"

namespace qx {

namespace {

constexpr char kEsc = '\x1b';

// Whether name can stand for a file in a directory, and for nothing else.
bool IsBareName(std::string_view name) {
    if (name.find_first_not_of('.') == std::string_view::npos)  // empty, or dots alone
        return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == ':' || IsControlByte(c))
            return false;
    }
    return true;
}

bool IsZipName(std::string_view name) {
    if (name.size() < 4)
        return false;
    std::string ext(name.substr(name.size() - 4));
    for (char& c : ext)
        c = UpperCp437(c);
    return ext == ".ZIP";
}

// A line of UTF-8 in code page 437, a character that it lacks as '?'.
std::string FromUtf8(std::string_view line) {
    std::string out;
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t n = Utf8Length(line.substr(at));
        bool exact = false;
        const std::string byte = Utf8ToCp437(line.substr(at, n), &exact);
        out += exact ? byte : std::string(1, '?');
        at += n;
    }
    return out;
}

bool BeyondAscii(std::string_view line) {
    for (char c : line) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    }
    return false;
}

// The bytes of the ANSI sequence, ESC [ parameters, intermediates and a
// final byte, that text begins with; 0 when it begins with no whole one.
std::size_t AnsiSequence(std::string_view text) {
    if (text.size() < 2 || text[0] != kEsc || text[1] != '[')
        return 0;
    std::size_t at = 2;
    while (at < text.size() && text[at] >= 0x30 && text[at] <= 0x3F)
        at++;
    while (at < text.size() && text[at] >= 0x20 && text[at] <= 0x2F)
        at++;
    return at < text.size() && text[at] >= 0x40 && text[at] <= 0x7E ? at + 1 : 0;
}

std::string CleanLine(std::string_view line, bool utf8) {
    const std::string read = utf8 && BeyondAscii(line) && IsValidUtf8(line) ? FromUtf8(line) : std::string(line);
    std::string out;
    for (std::size_t at = 0; at < read.size();) {
        if (const std::size_t n = AnsiSequence(std::string_view(read).substr(at))) {
            at += n;
            continue;
        }
        out += read[at] == '\t' ? ' ' : read[at];
        at++;
    }
    // The blanks cut at both ends, the one at the end after the line is cut
    // to its width.
    const std::size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    out = out.substr(first, kDescriptionWidth);
    return out.substr(0, out.find_last_not_of(' ') + 1);
}

// One listed name and what was found of it.
struct Wanted {
    std::size_t area = 0;        // its area's place among the areas, when found
    bool found = false;
    std::string path{};          // the file, as the area holds it
    std::vector<std::string> lines{};
};

// What is wrong with an area that is not there or is no directory; none
// for a directory.
std::optional<DescriptionNote> AreaFault(Env& sys, const std::string& area) {
    FileInfo info;
    Status status = sys.Stat(area, info);
    if (!status.ok())
        return DescriptionNote{DescriptionNote::What::Unreadable, area, std::move(status)};
    if (info.regular)
        return DescriptionNote{DescriptionNote::What::NotArea, area};
    return std::nullopt;
}

// The first area that holds name as a regular file, under its first
// spelling that any area holds: a name as the database holds it is found
// without a look at another spelling. An area in which a name cannot be
// looked up (not for want of the file) is told once, itself when it is no
// directory, and passed over from then on.
void Locate(Env& sys, const std::vector<std::string>& areas, std::vector<bool>& usable, const std::string& name,
            Wanted& wanted, std::vector<DescriptionNote>& notes) {
    for (const std::string& spelling : Spellings(name)) {
        for (std::size_t a = 0; a < areas.size(); a++) {
            if (!usable[a])
                continue;
            const std::string path = JoinPath(areas[a], spelling);
            FileInfo info;
            Status status = sys.Stat(path, info);
            if (status.ok() && info.regular) {
                wanted = {a, true, path, {}};
                return;
            }
            if (!status.ok() && !status.Is(Status::Code::Missing)) {
                std::optional<DescriptionNote> area = AreaFault(sys, areas[a]);
                notes.push_back(area ? std::move(*area)
                                     : DescriptionNote{DescriptionNote::What::Unreadable, path, std::move(status)});
                usable[a] = false;
            }
        }
    }
}

DescriptionNote ArchiveNote(const std::string& path, DizRead& read) {
    using What = DescriptionNote::What;
    DescriptionNote note{What::Damaged, path};
    switch (read.fault) {
    case ArchiveFault::Unreadable:
        note.what = What::Unreadable;
        note.why = std::move(read.why);
        break;
    case ArchiveFault::Truncated:
        note.what = What::Truncated;
        break;
    case ArchiveFault::Encrypted:
        note.what = What::Encrypted;
        break;
    case ArchiveFault::Zip64:
        note.what = What::Zip64;
        break;
    case ArchiveFault::TooLarge:
        note.what = What::TooLarge;
        break;
    case ArchiveFault::Method:
        note.what = What::Method;
        note.method = read.method;
        break;
    case ArchiveFault::Damaged:
    case ArchiveFault::None:
        break;
    }
    return note;
}

}  // namespace

std::vector<std::string> DescriptionLines(const std::vector<std::string>& lines, bool utf8) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        if (out.size() == kDescriptionLines)
            break;
        std::string clean = CleanLine(line, utf8);
        if (!clean.empty())
            out.push_back(std::move(clean));
    }
    return out;
}

std::vector<std::string> DizLines(std::string_view text) {
    std::vector<std::string> lines;
    for (std::string_view line : DosLines(text))
        lines.emplace_back(line);
    return DescriptionLines(lines, false);
}

std::vector<DescriptionNote> DescribePages(Env& sys, const std::vector<std::string>& areas,
                                           const std::vector<Page*>& pages) {
    std::vector<DescriptionNote> notes;
    // Each listed name once, in the area that holds it. The areas are
    // looked at only when a name is in none of them: one that is not there
    // may be why.
    std::map<std::string, Wanted> wanted;
    std::vector<bool> usable(areas.size(), true);
    bool unfound = false;
    for (Page* page : pages) {
        for (const PageRow& row : page->rows) {
            const std::string name = ShownName(row.name);
            if (IsBareName(name) && !wanted.contains(name)) {
                Locate(sys, areas, usable, name, wanted[name], notes);
                unfound = unfound || !wanted[name].found;
            }
        }
    }
    for (std::size_t a = 0; unfound && a < areas.size(); a++) {
        if (!usable[a])
            continue;  // told already
        if (std::optional<DescriptionNote> note = AreaFault(sys, areas[a]))
            notes.push_back(std::move(*note));
    }

    // Each area's list read once, for the names found in it.
    for (std::size_t a = 0; a < areas.size(); a++) {
        std::vector<std::string> names;
        for (const auto& [name, w] : wanted) {
            if (w.found && w.area == a)
                names.push_back(name);
        }
        if (names.empty())
            continue;
        AreaList list = ReadAreaList(sys, areas[a]);
        if (!list.why.ok())
            notes.push_back({DescriptionNote::What::Unreadable, list.path, std::move(list.why)});
        else if (list.too_large)
            notes.push_back({DescriptionNote::What::TooLarge, list.path});
        if (!list.found)
            continue;
        const auto entries = FindEntries(list.text, names);
        for (std::size_t i = 0; i < names.size(); i++) {
            if (entries[i])
                wanted[names[i]].lines = DescriptionLines(*entries[i], true);
        }
    }

    // The archives that their lists leave undescribed.
    for (auto& [name, w] : wanted) {
        if (!w.found || !w.lines.empty() || !IsZipName(name))
            continue;
        DizRead read = ReadDizFile(sys, w.path);
        if (read.fault != ArchiveFault::None)
            notes.push_back(ArchiveNote(w.path, read));
        else if (read.found)
            w.lines = DizLines(read.text);
    }

    for (Page* page : pages) {
        page->described = true;
        for (PageRow& row : page->rows) {
            const auto found = wanted.find(ShownName(row.name));
            if (found != wanted.end())
                row.description = found->second.lines;
        }
    }
    return notes;
}

}  // namespace qx
