#include "logformats.h"

#include <cassert>
#include <cstdint>

#include "counting.h"
#include "cp437.h"
#include "dates.h"
#include "dbrules.h"

namespace qx {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    return s;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Takes prefix off s when s starts with it.
bool Cut(std::string_view& s, std::string_view prefix) {
    if (!s.starts_with(prefix))
        return false;
    s.remove_prefix(prefix.size());
    return true;
}

// Takes suffix off s when s ends with it.
bool CutEnd(std::string_view& s, std::string_view suffix) {
    if (!s.ends_with(suffix))
        return false;
    s.remove_suffix(suffix.size());
    return true;
}

bool AllOf(std::string_view s, bool (*is)(char)) {
    for (char c : s) {
        if (!is(c))
            return false;
    }
    return true;
}

// The number of a run of digits, which must be there and be short enough.
std::optional<int> Number(std::string_view digits) {
    if (digits.empty() || digits.size() > 4 || !AllOf(digits, IsDigit))
        return std::nullopt;
    int n = 0;
    for (char c : digits)
        n = n * 10 + (c - '0');
    return n;
}

// A day the kit dates with, or nothing.
std::optional<CivilDate> DayOf(int year, int month, int day) {
    const CivilDate date{year, month, day};
    if (!IsValidDate(date) || !CanDateWith(date))
        return std::nullopt;
    return date;
}

// A path a line names: kept when its bare name is not all blanks.
bool AddPath(LineRead& read, std::string_view path) {
    if (AllOf(path.substr(BareNameStart(path)), IsBlank))
        return false;
    read.paths.append(path);
    read.ends.push_back(read.paths.size());
    return true;
}

// A line that names one file: a download of it, when it has a name.
void Downloaded(LineRead& read, std::string_view path) {
    if (AddPath(read, path))
        read.kind = LineKind::Download;
}

// " (12,345 bytes)" after a file's name, as Synchronet writes its size.
std::string_view WithoutSize(std::string_view s) {
    std::string_view rest = s;
    if (!CutEnd(rest, " bytes)"))
        return s;
    const std::size_t open = rest.rfind(" (");
    if (open == std::string_view::npos)
        return s;
    const std::string_view size = rest.substr(open + 2);
    const bool digits = !size.empty() && AllOf(size, [](char c) { return IsDigit(c) || c == ','; });
    return digits ? rest.substr(0, open) : s;
}

void ReadSynchronet(std::string_view line, LineRead& read) {
    if (Cut(line, "D! ")) {
        if (line.find("attempted to download") != std::string_view::npos)
            read.kind = LineKind::Failed;
        return;
    }
    if (!Cut(line, "D- "))
        return;
    // "downloaded" right after the type code (later versions), or after
    // the user's alias, which may hold blanks.
    if (!Cut(line, "downloaded ")) {
        const std::size_t at = line.find(" downloaded ");
        if (at == std::string_view::npos)
            return;
        line.remove_prefix(at + 12);
    }
    line = TrimRight(line);
    if (line.starts_with("QWK packet"))
        return;  // a mail packet, no file of the board's
    if (Cut(line, "file: ")) {
        Downloaded(read, WithoutSize(line));  // a file sent from outside the areas
        return;
    }
    const std::size_t from = line.find(" from ");
    if (from != std::string_view::npos)
        Downloaded(read, WithoutSize(line.substr(0, from)));
}

constexpr std::string_view kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Mystic's "Jan 04 2027 01:05 " before the event, taken off line. False when
// the line has a date of that shape that is no day the kit dates with.
bool CutMysticDay(std::string_view& line, LineRead& read) {
    if (line.size() < 17 || line[3] != ' ' || line[6] != ' ' || line[11] != ' ' || line[14] != ':')
        return true;  // no date before the event
    const std::optional<int> hour = Number(line.substr(12, 2)), minute = Number(line.substr(15, 2));
    const std::string_view date = line.substr(0, 11);
    if (date != read.day_text) {
        int month = 0;
        for (int i = 0; i < 12; i++) {
            if (date.substr(0, 3) == kMonths[i])
                month = i + 1;
        }
        const std::optional<int> d = Number(date.substr(4, 2)), y = Number(date.substr(7, 4));
        read.day_text = month == 0 || !d || !y ? "" : std::string(date);
        read.day_read = read.day_text.empty() ? std::nullopt : DayOf(*y, month, *d);
    }
    if (read.day_text.empty() || !hour || !minute)
        return true;  // no date of this shape: the line is read as it stands
    line.remove_prefix(17);
    line = TrimLeft(line);
    read.day = read.day_read;
    return read.day.has_value();
}

void ReadMystic(std::string_view line, LineRead& read) {
    line = TrimLeft(line);
    if (!CutMysticDay(line, read))
        return;
    line = TrimRight(line);
    if (Cut(line, "Downloaded: ")) {
        Downloaded(read, line);
    } else if (Cut(line, "Download: ")) {
        if (CutEnd(line, " FAILED"))
            read.kind = LineKind::Failed;
        else
            Downloaded(read, line);
    } else if (Cut(line, "Download of ")) {
        if (CutEnd(line, " FAILED"))
            read.kind = LineKind::Failed;
    }
}

// One line of JSON text, read in place: what ENiGMA's log writes, an object
// a line. Every call returns false for text that is no JSON, which makes the
// line one of another kind. Nothing recurses: a value nested ever so deep is
// skipped with a stack of its own, so no line can run the stack out.
class JsonLine {
public:
    explicit JsonLine(std::string_view text) : s_(text) {}

    void SkipBlanks() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
            at_++;
    }
    bool Take(char c) {
        SkipBlanks();
        if (at_ >= s_.size() || s_[at_] != c)
            return false;
        at_++;
        return true;
    }
    bool Next(char c) {
        SkipBlanks();
        return at_ < s_.size() && s_[at_] == c;
    }
    bool AtEnd() {
        SkipBlanks();
        return at_ == s_.size();
    }
    // A string: its bytes as written between the quotes in raw, and, when
    // out is given, decoded into it as UTF-8.
    bool String(std::string_view& raw, std::string* out) {
        if (!Take('"'))
            return false;
        const std::size_t from = at_;
        if (out)
            out->clear();
        while (at_ < s_.size()) {
            // The plain run up to the next quote, escape or control byte, at
            // once.
            std::size_t end = at_;
            while (end < s_.size() && s_[end] != '"' && s_[end] != '\\' && static_cast<unsigned char>(s_[end]) >= 0x20)
                end++;
            if (out)
                out->append(s_, at_, end - at_);
            at_ = end;
            if (at_ == s_.size() || static_cast<unsigned char>(s_[at_]) < 0x20)
                return false;
            if (s_[at_] == '"') {
                raw = s_.substr(from, at_ - from);
                at_++;
                return true;
            }
            if (!Escape(out))
                return false;
        }
        return false;
    }
    // Any value, passed over.
    bool SkipValue() {
        std::string closers;  // of the arrays and objects open, innermost last
        for (;;) {
            SkipBlanks();
            if (at_ >= s_.size())
                return false;
            const char c = s_[at_];
            std::string_view raw;
            if (c == '{' || c == '[') {
                at_++;
                closers += c == '{' ? '}' : ']';
                if (Take(closers.back())) {
                    closers.pop_back();
                } else {
                    if (c == '{' && !Member())
                        return false;
                    continue;
                }
            } else if (c == '"') {
                if (!String(raw, nullptr))
                    return false;
            } else if (!Scalar()) {
                return false;
            }
            // After a value: the next of its array or object, or their end.
            for (;;) {
                if (closers.empty())
                    return true;
                if (Take(',')) {
                    if (closers.back() == '}' && !Member())
                        return false;
                    break;
                }
                if (!Take(closers.back()))
                    return false;
                closers.pop_back();
            }
        }
    }

private:
    // The key of an object's member and its colon.
    bool Member() {
        std::string_view key;
        return String(key, nullptr) && Take(':');
    }
    // A number, true, false or null.
    bool Scalar() {
        for (std::string_view word : {"true", "false", "null"}) {
            if (s_.substr(at_).starts_with(word)) {
                at_ += word.size();
                return true;
            }
        }
        const std::size_t from = at_;
        while (at_ < s_.size() && std::string_view("+-.0123456789eE").find(s_[at_]) != std::string_view::npos)
            at_++;
        return at_ > from;
    }
    // Four hex digits of \u.
    bool Hex4(char32_t& c) {
        if (s_.size() - at_ < 4)
            return false;
        c = 0;
        for (int i = 0; i < 4; i++) {
            const char h = s_[at_++];
            int v = -1;
            if (IsDigit(h))
                v = h - '0';
            else if (h >= 'a' && h <= 'f')
                v = h - 'a' + 10;
            else if (h >= 'A' && h <= 'F')
                v = h - 'A' + 10;
            if (v < 0)
                return false;
            c = c << 4 | static_cast<char32_t>(v);
        }
        return true;
    }
    // The escape at the backslash at_ stands on.
    bool Escape(std::string* out) {
        at_++;
        if (at_ >= s_.size())
            return false;
        const char e = s_[at_++];
        char plain = 0;
        switch (e) {
        case '"': case '\\': case '/': plain = e; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
            char32_t c = 0;
            if (!Hex4(c))
                return false;
            if (c >= 0xD800 && c <= 0xDBFF) {  // a pair of surrogates
                char32_t low = 0;
                if (!s_.substr(at_).starts_with("\\u"))
                    return false;
                at_ += 2;
                if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF)
                    return false;
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            } else if (c >= 0xDC00 && c <= 0xDFFF) {
                return false;
            }
            if (out)
                AppendUtf8(*out, c);
            return true;
        }
        default:
            return false;
        }
        if (out)
            *out += plain;
        return true;
    }

    std::string_view s_;
    std::size_t at_ = 0;
};

// "2027-01-04T01:05:00.000Z": the day, as written (the log's own time zone).
std::optional<CivilDate> IsoDay(std::string_view time) {
    if (time.size() < 10 || time[4] != '-' || time[7] != '-' || (time.size() > 10 && time[10] != 'T' && time[10] != ' '))
        return std::nullopt;
    const std::optional<int> y = Number(time.substr(0, 4)), m = Number(time.substr(5, 2)), d = Number(time.substr(8, 2));
    if (!y || !m || !d)
        return std::nullopt;
    return DayOf(*y, *m, *d);
}

// The keys are compared as written: the log writes them plainly, and a key
// written with escapes is another key.
void ReadEnigma(std::string_view line, LineRead& read) {
    JsonLine json(line);
    if (!json.Take('{'))
        return;
    bool files = false, msg = false, time = false, downloaded = false;
    std::string text;
    if (!json.Take('}')) {
        do {
            std::string_view key, raw;
            if (!json.String(key, nullptr) || !json.Take(':'))
                return;
            if (key == "sentFiles") {
                if (files || !json.Take('['))
                    return;
                files = true;
                if (!json.Take(']')) {
                    do {
                        if (!json.String(raw, &text))
                            return;
                        AddPath(read, text);
                    } while (json.Take(','));
                    if (!json.Take(']'))
                        return;
                }
            } else if (key == "msg" || key == "time") {
                bool& seen = key == "msg" ? msg : time;
                if (seen || !json.String(raw, &text))
                    return;
                seen = true;
                if (key == "msg")
                    downloaded = text.find("downloaded") != std::string::npos;
                else
                    read.day = IsoDay(text);
            } else if (!json.SkipValue()) {
                return;
            }
        } while (json.Take(','));
        if (!json.Take('}'))
            return;
    }
    if (json.AtEnd() && files && downloaded && read.day && read.files() > 0)
        read.kind = LineKind::Download;
}

void ReadWwiv(std::string_view line, LineRead& read) {
    line = TrimRight(TrimLeft(line));
    if (!Cut(line, "Downloaded '"))
        return;
    if (CutEnd(line, "'.")) {
        Downloaded(read, line);
        return;
    }
    if (!CutEnd(line, " cps)."))
        return;
    const std::size_t open = line.rfind("' (");
    if (open == std::string_view::npos)
        return;
    const std::string_view cps = line.substr(open + 3);
    if (!cps.empty() && AllOf(cps, IsDigit))
        Downloaded(read, line.substr(0, open));
}

// The colour codes ^0 to ^9 of Renegade's log text, taken out.
void DropColourCodes(std::string_view line, std::string& plain) {
    plain.clear();
    for (std::size_t i = 0; i < line.size(); i++) {
        if (line[i] == '^' && i + 1 < line.size() && IsDigit(line[i + 1]))
            i++;
        else
            plain += line[i];
    }
}

void ReadRenegade(std::string_view line, LineRead& read) {
    DropColourCodes(line, read.scratch);
    std::string_view text = TrimLeft(read.scratch);
    if (Cut(text, "Downloaded \"")) {
        const std::size_t close = text.find('"');
        if (close != std::string_view::npos && text.substr(close + 1).starts_with(" from "))
            Downloaded(read, text.substr(0, close));
        return;
    }
    if (text.find("failed: \"") != std::string_view::npos)
        read.kind = LineKind::Failed;
}

// name without regard to the case of its ASCII letters.
bool SameLetters(std::string_view name, std::string_view as) {
    if (name.size() != as.size())
        return false;
    for (std::size_t i = 0; i < name.size(); i++) {
        if (UpperCp437(name[i]) != UpperCp437(as[i]))
            return false;
    }
    return true;
}

bool StartsWithLetters(std::string_view name, std::string_view start) {
    return name.size() >= start.size() && SameLetters(name.substr(0, start.size()), start);
}

// The day of a name of six digits, in the order of the fields given (0
// year, 1 month, 2 day), followed by ext.
std::optional<CivilDate> DayOfDigits(std::string_view name, std::string_view ext, const int (&order)[3]) {
    if (name.size() != 6 + ext.size() || !SameLetters(name.substr(6), ext) || !AllOf(name.substr(0, 6), IsDigit))
        return std::nullopt;
    int fields[3] = {};
    for (int i = 0; i < 3; i++)
        fields[order[i]] = *Number(name.substr(2 * static_cast<std::size_t>(i), 2));
    const int year = fields[0] + (fields[0] >= 80 ? 1900 : 2000);
    return DayOf(year, fields[1], fields[2]);
}

// prefix, digits (at least one, or none with optional), then suffix.
bool NumberedName(std::string_view name, std::string_view prefix, std::string_view suffix, bool optional) {
    if (!StartsWithLetters(name, prefix) || name.size() < prefix.size() + suffix.size() ||
        !SameLetters(name.substr(name.size() - suffix.size()), suffix))
        return false;
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    return (optional || !digits.empty()) && AllOf(digits, IsDigit);
}

}  // namespace

void ReadLogLine(LogKind kind, std::string_view line, LineRead& read) {
    assert(kind != LogKind::Xmit);
    read.kind = LineKind::Other;
    read.day.reset();
    read.paths.clear();
    read.ends.clear();
    switch (kind) {
    case LogKind::Synchronet:
        ReadSynchronet(line, read);
        break;
    case LogKind::Mystic:
        ReadMystic(line, read);
        break;
    case LogKind::Enigma:
        ReadEnigma(line, read);
        break;
    case LogKind::Wwiv:
        ReadWwiv(line, read);
        break;
    case LogKind::Renegade:
        ReadRenegade(line, read);
        break;
    case LogKind::Xmit:  // the counter's own (counting.h)
        break;
    }
    if (read.kind != LineKind::Download) {
        read.paths.clear();
        read.ends.clear();
    }
}

std::string_view LineMark(LogKind kind) {
    switch (kind) {
    case LogKind::Synchronet:
        return " download";
    case LogKind::Mystic:
        return "Download";
    case LogKind::Enigma:
        return "\"sentFiles\"";
    case LogKind::Wwiv:
        return "Downloaded '";
    case LogKind::Renegade:
        return "\"";  // colour codes may stand inside its words, never inside a quote
    case LogKind::Xmit:
        break;
    }
    return {};
}

NameCodes CodesOf(LogKind kind) {
    switch (kind) {
    case LogKind::Enigma:
        return NameCodes::Utf8;
    case LogKind::Synchronet:
        return NameCodes::Utf8WhenValid;
    default:
        return NameCodes::Cp437;
    }
}

namespace {

constexpr int kMonthDayYear[3] = {1, 2, 0};  // MMDDYY
constexpr int kYearMonthDay[3] = {0, 1, 2};  // YYMMDD

}  // namespace

std::optional<CivilDate> DayOfLogName(LogKind kind, std::string_view name) {
    switch (kind) {
    case LogKind::Synchronet:
        return DayOfDigits(name, ".LOG", kMonthDayYear);
    case LogKind::Wwiv:
        return DayOfDigits(name, ".log", kYearMonthDay);
    default:
        return std::nullopt;
    }
}

bool IsLogName(LogKind kind, std::string_view name) {
    switch (kind) {
    case LogKind::Synchronet:
    case LogKind::Wwiv:
        return DayOfLogName(kind, name).has_value();
    case LogKind::Mystic:
        return NumberedName(name, "node", ".log", false);
    case LogKind::Enigma:
        return SameLetters(name, "enigma-bbs.log") || NumberedName(name, "enigma-bbs.log.", "", false);
    case LogKind::Renegade:
        return NumberedName(name, "SYSOP", ".LOG", true);
    case LogKind::Xmit:
        return SameLetters(name, "GT_XMIT.LST") || (StartsWithLetters(name, "GT_XMIT.LST.") && name.size() > 12);
    }
    return false;
}

}  // namespace qx
