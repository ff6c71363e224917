#include "dbimport.h"

#include <cassert>
#include <algorithm>
#include <optional>

#include "dates.h"
#include "dbrules.h"
#include "numbers.h"
#include "cp437.h"

namespace qx {

namespace {

// One row as it stands in the file: the fields import wants, as UTF-8.
struct Row {
    std::size_t line;
    std::string name, count, date;
};

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Checks the rows and adds their records to into, in order.
bool MakeRecords(const std::vector<Row>& rows, DbTable& into, ImportError& error) {
    std::vector<std::size_t> lines;  // each record's row's line
    lines.reserve(rows.size());
    for (const Row& row : rows) {
        FILCTR_REC rec;
        std::string why = CheckName(row.name, rec.fil_name);
        const std::optional<std::int64_t> count = ParseWhole(Trimmed(row.count), kMinCount, kMaxCount);
        if (why.empty() && !count)
            why = "count " + Quoted(row.count) + " is not " + WholeRange(kMinCount, kMaxCount);
        const std::optional<CivilDate> date = ParseIsoDate(Trimmed(row.date));
        if (why.empty() && !date)
            why = "date " + Quoted(row.date) + " is not a date YYYY-MM-DD";
        if (why.empty()) {
            rec.fil_cnt = static_cast<std::int16_t>(*count);
            rec.fil_lastdate = MakeDateText(*date);
            const DbTable::Hit hit = into.FindOrAdd(rec);
            if (hit.found)
                why = "name " + Quoted(row.name) + " is already on line " + std::to_string(lines[hit.rec]);
            else
                lines.push_back(row.line);
        }
        if (!why.empty()) {
            error = {row.line, why};
            return false;
        }
    }
    return true;
}

bool TooMany(const std::vector<Row>& rows, std::size_t line, ImportError& error) {
    if (rows.size() < kMaxImportRows)
        return false;
    error = {line, "more than 1000000 rows"};
    return true;
}

// CSV after RFC 4180, read as spreadsheets write it: records end in CR LF
// or LF, a field in double quotes may hold commas, quotes (doubled) and
// line ends.
class CsvReader {
public:
    explicit CsvReader(std::string_view text) : text_(text) {
        // The byte order mark some spreadsheets write first.
        static constexpr char kMark[] = {'\xEF', '\xBB', '\xBF'};
        if (text_.starts_with(std::string_view(kMark, sizeof kMark)))
            text_.remove_prefix(sizeof kMark);
    }

    bool done() const { return at_ >= text_.size(); }
    std::size_t line() const { return line_; }

    // The fields of the next record; false with the error.
    bool Next(std::vector<std::string>& fields, ImportError& error) {
        fields.assign(1, "");
        const std::size_t start = line_;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == ',') {
                fields.emplace_back();
                at_++;
            } else if (c == '\n' || (c == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n')) {
                at_ += c == '\r' ? 2 : 1;
                line_++;
                return true;
            } else if (c == '"' && fields.back().empty()) {
                if (!Quoted(fields.back(), start, error))
                    return false;
            } else {
                fields.back() += c;
                at_++;
            }
        }
        return true;
    }

private:
    bool Quoted(std::string& field, std::size_t start, ImportError& error) {
        for (at_++; at_ < text_.size(); at_++) {
            const char c = text_[at_];
            if (c == '\n')
                line_++;
            if (c != '"') {
                field += c;
                continue;
            }
            if (at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
                field += '"';
                at_++;
                continue;
            }
            at_++;
            if (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\n' && text_[at_] != '\r') {
                error = {line_, "text after a closing quote"};
                return false;
            }
            return true;
        }
        error = {start, "a quoted field does not end"};
        return false;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
};

// A JSON reader of just what import needs: an object holding a "files"
// array of flat objects. Every other value is read and passed over.
class JsonReader {
public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    bool Document(std::vector<Row>& rows, ImportError& error) {
        bool files = false;
        if (!Expect('{'))
            return Fail(error, "the JSON text is not an object with a \"files\" array");
        if (!Peek('}')) {
            do {
                std::string key;
                if (!String(key) || !Expect(':'))
                    return Fail(error);
                if (key == "files") {
                    if (!Files(rows, error))
                        return false;
                    files = true;
                } else if (!Skip()) {
                    return Fail(error);
                }
            } while (Take(','));
        }
        if (!Expect('}'))
            return Fail(error);
        Space();
        if (at_ != text_.size())
            return Fail(error, "text after the end of the JSON text");
        if (!files) {
            line_ = 1;
            return Fail(error, "the JSON text is not an object with a \"files\" array");
        }
        return true;
    }

private:
    bool Files(std::vector<Row>& rows, ImportError& error) {
        if (!Expect('['))
            return Fail(error, "the JSON text is not an object with a \"files\" array");
        if (Peek(']'))
            return Expect(']');
        do {
            Space();
            Row row{line_, {}, {}, {}};
            if (TooMany(rows, line_, error))
                return false;
            if (!Expect('{'))
                return Fail(error, "a file is not a JSON object");
            bool name = false, count = false, date = false;
            if (!Peek('}')) {
                do {
                    std::string key;
                    if (!String(key) || !Expect(':'))
                        return Fail(error);
                    Space();
                    const bool is_string = at_ < text_.size() && text_[at_] == '"';
                    if (key == "name" || key == "last_download") {
                        if (!is_string)
                            return Fail(error, "'" + key + "' is not a string");
                        if (!String(key == "name" ? row.name : row.date))
                            return Fail(error);
                        (key == "name" ? name : date) = true;
                    } else if (key == "count") {
                        if (!Number(row.count))
                            return Fail(error, "'count' is not a number");
                        count = true;
                    } else if (!Skip()) {
                        return Fail(error);
                    }
                } while (Take(','));
            }
            if (!Expect('}'))
                return Fail(error);
            for (const auto& [have, key] : {std::pair{name, "name"}, {count, "count"}, {date, "last_download"}}) {
                if (!have) {
                    line_ = row.line;
                    return Fail(error, std::string("the file lacks '") + key + "'");
                }
            }
            rows.push_back(std::move(row));
        } while (Take(','));
        return Expect(']') || Fail(error);
    }

    void Space() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
            if (text_[at_] == '\n')
                line_++;
            at_++;
        }
    }
    bool Peek(char c) {
        Space();
        return at_ < text_.size() && text_[at_] == c;
    }
    bool Take(char c) {
        if (!Peek(c))
            return false;
        at_++;
        return true;
    }
    bool Expect(char c) { return Take(c); }

    // The error at the reader's line: the reason given, or what stopped it.
    bool Fail(ImportError& error, std::string reason = "") {
        if (reason.empty())
            reason = at_ >= text_.size() ? "the JSON text ends too soon" : problem_;
        error = {line_, reason};
        return false;
    }

    bool String(std::string& out) {
        out.clear();
        problem_ = "unexpected character in the JSON text";
        if (!Take('"'))
            return false;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size())
                return false;
            const char e = text_[at_++];
            if (e == 'u' ? !Unicode(out) : !Escaped(e, out)) {
                problem_ = "bad escape in a JSON string";
                return false;
            }
        }
        return false;
    }

    // The character an escape other than \u stands for.
    static bool Escaped(char e, std::string& out) {
        switch (e) {
        case '"':
        case '\\':
        case '/':
            out += e;
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        default:
            return false;
        }
    }

    // \uXXXX, a pair of them for a character past U+FFFF, as UTF-8.
    bool Unicode(std::string& out) {
        auto hex = [&](char32_t& value) {
            if (text_.size() - at_ < 4)
                return false;
            value = 0;
            for (int i = 0; i < 4; i++) {
                const char h = text_[at_++];
                const int d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                                              : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
                if (d < 0)
                    return false;
                value = value * 16 + static_cast<char32_t>(d);
            }
            return true;
        };
        char32_t c;
        if (!hex(c))
            return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            char32_t low;
            if (text_.size() - at_ < 2 || text_[at_] != '\\' || text_[at_ + 1] != 'u')
                return false;
            at_ += 2;
            if (!hex(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        AppendUtf8(out, c);
        return true;
    }

    // A number as RFC 8259 writes it; its text in out.
    bool Number(std::string& out) {
        Space();
        const std::size_t start = at_;
        auto digits = [&] {
            const std::size_t from = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
                at_++;
            return at_ > from;
        };
        Take('-');
        if (!digits())
            return false;
        if (at_ < text_.size() && text_[at_] == '.') {
            at_++;
            if (!digits())
                return false;
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            at_++;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-'))
                at_++;
            if (!digits())
                return false;
        }
        out = std::string(text_.substr(start, at_ - start));
        return true;
    }

    // Reads any value and forgets it.
    bool Skip(int depth = 0) {
        problem_ = "unexpected character in the JSON text";
        if (depth > 64)
            return false;
        Space();
        if (at_ >= text_.size())
            return false;
        std::string ignored;
        switch (text_[at_]) {
        case '"':
            return String(ignored);
        case '{':
            at_++;
            if (Take('}'))
                return true;
            do {
                if (!String(ignored) || !Expect(':') || !Skip(depth + 1))
                    return false;
            } while (Take(','));
            return Expect('}');
        case '[':
            at_++;
            if (Take(']'))
                return true;
            do {
                if (!Skip(depth + 1))
                    return false;
            } while (Take(','));
            return Expect(']');
        default:
            for (const char* word : {"true", "false", "null"}) {
                if (text_.substr(at_).starts_with(word)) {
                    at_ += std::string_view(word).size();
                    return true;
                }
            }
            return Number(ignored);
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
    std::string problem_ = "unexpected character in the JSON text";
};

}  // namespace

bool ImportCsv(std::string_view text, DbTable& into, ImportError& error) {
    assert(!into.bytes().empty());
    CsvReader reader(text);
    std::vector<std::string> heads;
    if (!reader.Next(heads, error))
        return false;
    const char* const kWanted[] = {"name", "count", "last_download"};
    std::size_t column[3];
    for (int w = 0; w < 3; w++) {
        std::size_t found = heads.size();
        for (std::size_t i = 0; i < heads.size(); i++) {
            if (Trimmed(heads[i]) != kWanted[w])
                continue;
            if (found != heads.size()) {
                error = {1, std::string("the header has the column '") + kWanted[w] + "' twice"};
                return false;
            }
            found = i;
        }
        if (found == heads.size()) {
            error = {1, std::string("the header lacks the column '") + kWanted[w] + "'"};
            return false;
        }
        column[w] = found;
    }

    std::vector<Row> rows;
    std::vector<std::string> fields;
    while (!reader.done()) {
        const std::size_t line = reader.line();
        if (!reader.Next(fields, error))
            return false;
        if (fields.size() == 1 && fields[0].empty())
            continue;  // a blank line
        if (fields.size() != heads.size()) {
            error = {line, std::to_string(fields.size()) + " fields where the header has " +
                               std::to_string(heads.size())};
            return false;
        }
        if (TooMany(rows, line, error))
            return false;
        rows.push_back({line, fields[column[0]], fields[column[1]], fields[column[2]]});
    }
    return MakeRecords(rows, into, error);
}

bool ImportJson(std::string_view text, DbTable& into, ImportError& error) {
    assert(!into.bytes().empty());
    std::vector<Row> rows;
    JsonReader reader(text);
    return reader.Document(rows, error) && MakeRecords(rows, into, error);
}

}  // namespace qx
