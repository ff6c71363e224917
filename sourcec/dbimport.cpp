#include "dbimport.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>

#include "cp437.h"
#include "dates.h"
#include "dbrules.h"
#include "numbers.h"

namespace qx {

Status TextInput::Read(char* buf, std::size_t n, std::size_t& got) {
    got = std::min(n, text_.size() - at_);
    if (got > 0)
        std::memcpy(buf, text_.data() + at_, got);
    at_ += got;
    return Status();
}

Status TextInput::Rewind() {
    at_ = 0;
    return Status();
}

// Eight bytes at a time: a word's bytes equal to c become its zero bytes,
// whose top bits are gathered in eight counters of a byte each, added up
// before one can overflow.
std::size_t CountByte(const char* p, std::size_t n, char c) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    const std::uint64_t pattern = kOnes * static_cast<unsigned char>(c);
    std::size_t count = 0, at = 0;
    while (n - at >= 8) {
        std::uint64_t lanes = 0;
        for (int round = 0; round < 255 && n - at >= 8; round++, at += 8) {
            std::uint64_t word;
            std::memcpy(&word, p + at, 8);
            const std::uint64_t x = word ^ pattern;
            // Exactly the zero bytes of x get their top bit set.
            lanes += (~(((x & kLow7) + kLow7) | x) >> 7) & kOnes;
        }
        for (int lane = 0; lane < 8; lane++)
            count += static_cast<std::size_t>(lanes >> (8 * lane) & 0xFF);
    }
    return count + static_cast<std::size_t>(std::count(p + at, p + n, c));
}

namespace {

// Read at a time: small enough that malloc gives each of an import's two
// blocks from its pools instead of mapping fresh memory for it.
constexpr std::size_t kBlock = 1 << 16;
constexpr std::size_t kMaxField = 4096;  // the most a wanted field may hold

ImportError RowError(std::size_t line, std::string reason) {
    ImportError error;
    error.line = line;
    error.reason = std::move(reason);
    return error;
}

ImportError ReadFailure(Status why) {
    ImportError error;
    error.what = ImportError::What::Read;
    error.why = std::move(why);
    return error;
}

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

// The characters of Windows-1252 at 0x80 to 0x9F, as the WHATWG encoding
// standard maps them (the five it leaves unused stand for themselves); the
// bytes from 0xA0 are Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The bytes of a UTF-8 sequence its first byte announces; 0 for a byte that
// starts none. Whether the sequence is valid UTF-8 is IsValidUtf8's to say.
std::size_t SequenceLength(unsigned char lead) {
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

// The text of an import file as UTF-8, a piece at a time: each piece lasts
// until the next is asked for. A UTF-8 file's pieces are its own blocks,
// checked; other encodings are decoded into a buffer of their own. A
// character cut in two by the end of a block is kept for the next one.
class TextStream {
public:
    enum class Fault { None, Read, NotUtf8, NotUtf16 };

    TextStream(ImportInput& in, std::optional<Encoding> encoding)
        : in_(in), asked_(encoding), block_(std::make_unique_for_overwrite<char[]>(kRoom)) {}

    // The next piece; empty at the end of the file or when it could not be
    // read or decoded (fault()).
    std::string_view Next() {
        while (fault_ == Fault::None && !bad_) {
            if (ended_) {
                if (carry_ > 0)
                    bad_ = true;  // a character cut off by the end of the file
                break;
            }
            std::memmove(block_.get(), block_.get() + carry_at_, carry_);
            std::size_t have = carry_;
            carry_ = 0;
            // The first read is long enough to hold a byte order mark.
            const std::size_t want = started_ ? have + 1 : 3;
            while (have < want && !ended_) {
                std::size_t got = 0;
                Status status = in_.Read(block_.get() + have, kRoom - have, got);
                if (!status.ok()) {
                    status_ = std::move(status);
                    fault_ = Fault::Read;
                    return {};
                }
                ended_ = got == 0;
                have += got;
            }
            std::size_t from = 0;
            if (!started_) {
                started_ = true;
                from = TakeMark(have);
            }
            const std::string_view piece = Decode(from, have);
            if (!piece.empty())
                return piece;
        }
        if (bad_ && fault_ == Fault::None)
            fault_ = encoding_ == Encoding::Utf16 ? Fault::NotUtf16 : Fault::NotUtf8;
        return {};
    }

    bool failed() const { return fault_ != Fault::None; }
    Fault fault() const { return fault_; }
    const Status& status() const { return status_; }

private:
    // A block and the at most three bytes of a character carried before it.
    static constexpr std::size_t kRoom = kBlock + 3;

    // The encoding, from a byte order mark unless it was asked for; the
    // mark's length.
    std::size_t TakeMark(std::size_t have) {
        static constexpr char kUtf8[] = {'\xEF', '\xBB', '\xBF'}, kLe[] = {'\xFF', '\xFE'}, kBe[] = {'\xFE', '\xFF'};
        const std::string_view head(block_.get(), have);
        const bool utf8 = head.starts_with(std::string_view(kUtf8, sizeof kUtf8));
        const bool le = head.starts_with(std::string_view(kLe, sizeof kLe));
        const bool be = head.starts_with(std::string_view(kBe, sizeof kBe));
        encoding_ = asked_.value_or(utf8 ? Encoding::Utf8 : le || be ? Encoding::Utf16 : Encoding::Utf8);
        if (encoding_ == Encoding::Utf8)
            return utf8 ? 3 : 0;
        if (encoding_ == Encoding::Utf16) {
            little_ = !be;
            return le || be ? 2 : 0;
        }
        return 0;
    }

    // Keeps block_[at, have) for the next block: the start of a character.
    void Carry(std::size_t at, std::size_t have) {
        carry_at_ = at;
        carry_ = have - at;
    }

    std::string_view Decode(std::size_t from, std::size_t have) {
        switch (encoding_) {
        case Encoding::Utf8:
            return CheckUtf8(from, have);
        case Encoding::Utf16:
            return DecodeUtf16(from, have);
        case Encoding::Cp1252:
            break;
        }
        text_.clear();
        for (std::size_t at = from; at < have; at++) {
            const auto b = static_cast<unsigned char>(block_[at]);
            if (b < 0x80)
                text_ += static_cast<char>(b);
            else
                AppendUtf8(text_, b < 0xA0 ? kCp1252High[b - 0x80] : b);
        }
        return text_;
    }

    // The block up to its first byte that is not UTF-8, which is told when
    // the next piece is asked for.
    std::string_view CheckUtf8(std::size_t from, std::size_t have) {
        const char* p = block_.get();
        std::size_t at = from;
        while (at < have) {
            if (have - at >= 8) {
                // Eight bytes of ASCII at a time, as most of a file is.
                std::uint64_t eight;
                std::memcpy(&eight, p + at, 8);
                if ((eight & 0x8080808080808080ULL) == 0) {
                    at += 8;
                    continue;
                }
            }
            const auto lead = static_cast<unsigned char>(p[at]);
            if (lead < 0x80) {
                at++;
                continue;
            }
            const std::size_t n = SequenceLength(lead);
            if (n > 0 && have - at < n && !ended_) {
                Carry(at, have);
                break;
            }
            if (n == 0 || have - at < n || !IsValidUtf8(std::string_view(p + at, n))) {
                bad_ = true;
                break;
            }
            at += n;
        }
        return {p + from, at - from};
    }

    std::string_view DecodeUtf16(std::size_t from, std::size_t have) {
        const auto* p = reinterpret_cast<const unsigned char*>(block_.get());
        auto unit = [&](std::size_t at) -> char32_t {
            return little_ ? p[at] | p[at + 1] << 8 : p[at] << 8 | p[at + 1];
        };
        text_.clear();
        std::size_t at = from;
        for (; have - at >= 2; at += 2) {
            char32_t c = unit(at);
            if (c >= 0xDC00 && c <= 0xDFFF) {
                bad_ = true;
                return text_;
            }
            if (c >= 0xD800 && c <= 0xDBFF) {
                if (have - at < 4)
                    break;
                const char32_t low = unit(at + 2);
                if (low < 0xDC00 || low > 0xDFFF) {
                    bad_ = true;
                    return text_;
                }
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                at += 2;
            }
            if (c < 0x80)
                text_ += static_cast<char>(c);
            else
                AppendUtf8(text_, c);
        }
        if (at < have)
            Carry(at, have);
        return text_;
    }

    ImportInput& in_;
    std::optional<Encoding> asked_;
    Encoding encoding_ = Encoding::Utf8;
    bool little_ = true;           // UTF-16's byte order
    std::unique_ptr<char[]> block_;  // what was carried, then what was read
    std::size_t carry_at_ = 0, carry_ = 0;
    std::string text_;             // a decoded piece
    bool started_ = false;
    bool ended_ = false;
    bool bad_ = false;             // a byte that is not of the encoding ends the text
    Fault fault_ = Fault::None;
    Status status_;
};

// A field that a row needs: a view of the piece it lies in, or a copy of its
// own once it does not lie in one piece or held a doubled quote. Only the
// first kMaxField bytes are kept.
class FieldText {
public:
    void Clear() {
        view_ = {};
        own_.clear();
        owned_ = false;
        long_ = false;
    }
    void Add(const char* from, std::size_t n) {
        if (n == 0 || long_)
            return;
        if (view_.size() + n > kMaxField) {
            long_ = true;
            return;
        }
        if (!owned_) {
            if (view_.empty()) {
                view_ = {from, n};
                return;
            }
            if (view_.data() + view_.size() == from) {
                view_ = {view_.data(), view_.size() + n};
                return;
            }
            Own();
        }
        own_.append(from, n);
        view_ = own_;
    }
    // Takes the text out of the piece, which is about to go.
    void Own() {
        if (owned_)
            return;
        own_.assign(view_);
        view_ = own_;
        owned_ = true;
    }
    // Marks the field as holding more than is kept.
    void SetTooLong() { long_ = true; }
    std::string_view text() const { return view_; }
    bool too_long() const { return long_; }

private:
    std::string_view view_;
    std::string own_;
    bool owned_ = false;
    bool long_ = false;
};

// One row as it stands in the file: the fields import wants, as UTF-8.
struct RowText {
    std::size_t line = 0;
    FieldText name, count, date;
};

enum class Got { Row, End, Error };

class RowReader {
public:
    virtual ~RowReader() = default;
    // The next row into row; End after the last one; Error with error.
    virtual Got Next(RowText& row, ImportError& error) = 0;
};

// What stopped a stream before its end, at line.
ImportError StreamError(const TextStream& text, std::size_t line) {
    switch (text.fault()) {
    case TextStream::Fault::NotUtf8: {
        ImportError error = RowError(line, "");
        error.what = ImportError::What::NotUtf8;
        return error;
    }
    case TextStream::Fault::NotUtf16:
        return RowError(line, "not valid UTF-16");
    default:
        return ReadFailure(text.status());
    }
}

const char* const kColumns[] = {"name", "count", "last_download"};

bool SameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// CSV after RFC 4180, read as spreadsheets write it: records end in CR LF
// or LF, a field in double quotes may hold delimiters, quotes (doubled) and
// line ends.
class CsvRows final : public RowReader {
public:
    CsvRows(TextStream& text, char delimiter) : text_(text) { SetDelimiter(delimiter); }

    Got Next(RowText& row, ImportError& error) override {
        if (!header_) {
            if (!Header(error))
                return Got::Error;
            header_ = true;
        }
        row_ = &row;
        for (;;) {
            if (!Ready())
                return ReadOk(error) ? Got::End : Got::Error;
            row.line = line_;
            row.name.Clear();
            row.count.Clear();
            row.date.Clear();
            std::size_t fields = 0, bytes = 0;
            if (!Record(false, fields, bytes, error))
                return Got::Error;
            if (bytes == 0)
                continue;  // a blank line, or one of empty fields
            if (fields != columns_) {
                error = RowError(row.line,
                                 std::to_string(fields) + " fields where the header has " + std::to_string(columns_));
                return Got::Error;
            }
            return Got::Row;
        }
    }

private:
    // The delimiter, once it is known; until then each of the three stops a
    // field, and the first one found is it.
    void SetDelimiter(char delimiter) {
        delimiter_ = delimiter;
        std::fill(std::begin(stop_), std::end(stop_), false);
        stop_[static_cast<unsigned char>('\n')] = stop_[static_cast<unsigned char>('\r')] = true;
        for (char c : {',', ';', '\t'})
            stop_[static_cast<unsigned char>(c)] = delimiter == 0 || delimiter == c;
    }
    bool Stops(char c) const { return stop_[static_cast<unsigned char>(c)]; }

    // The header line: where the wanted columns are.
    bool Header(ImportError& error) {
        std::size_t fields = 0, bytes = 0;
        if (!Record(true, fields, bytes, error))
            return false;
        columns_ = fields;
        for (int w = 0; w < 3; w++) {
            if (at_[w] == kNone) {
                error = RowError(1, std::string("the header lacks the column '") + kColumns[w] + "'");
                return false;
            }
        }
        return true;
    }

    // After the header's field of a column, its name; false when a wanted
    // one comes twice.
    bool TakeHeading(std::size_t column, ImportError& error) {
        const std::string_view name = Trimmed(heading_.text());
        for (int w = 0; w < 3; w++) {
            if (heading_.too_long() || !SameWord(name, kColumns[w]))
                continue;
            if (at_[w] != kNone) {
                error = RowError(1, std::string("the header has the column '") + kColumns[w] + "' twice");
                return false;
            }
            at_[w] = column;
        }
        return true;
    }

    // Where the field of column goes: nowhere for a column passed over.
    FieldText* Slot(std::size_t column) {
        if (column == at_[0])
            return &row_->name;
        if (column == at_[1])
            return &row_->count;
        if (column == at_[2])
            return &row_->date;
        return nullptr;
    }

    // False, with the error, when the text could not be read to its end.
    bool ReadOk(ImportError& error) {
        if (!text_.failed())
            return true;
        error = StreamError(text_, line_);
        return false;
    }

    // Whether there is a byte to look at; the next piece is read when this
    // one is used up, the row's fields first taking their text out of it.
    bool Ready() {
        if (p_ < end_)
            return true;
        if (row_ != nullptr) {
            row_->name.Own();
            row_->count.Own();
            row_->date.Own();
        }
        heading_.Own();
        const std::string_view piece = text_.Next();
        p_ = piece.data();
        end_ = p_ + piece.size();
        return p_ < end_;
    }

    // One record's fields: how many, and how many bytes they hold. In the
    // header every field is a column's name.
    bool Record(bool header, std::size_t& fields, std::size_t& bytes, ImportError& error) {
        const std::size_t start = line_;
        for (;;) {
            FieldText* slot = header ? &heading_ : Slot(fields);
            if (header)
                heading_.Clear();
            std::size_t size = 0;
            if (!Field(slot, start, size, error))
                return false;
            if (header && !TakeHeading(fields, error))
                return false;
            fields++;
            bytes += size;
            if (!Ready())
                return ReadOk(error);
            if (*p_ == '\n') {
                p_++;
                line_++;
                return true;
            }
            if (delimiter_ == 0)
                SetDelimiter(*p_);
            p_++;
        }
    }

    // One field, up to the delimiter or line end after it (a CR LF's CR is
    // taken) or the end of the text.
    bool Field(FieldText* slot, std::size_t start, std::size_t& size, ImportError& error) {
        auto add = [&](const char* from, std::size_t n) {
            if (slot != nullptr)
                slot->Add(from, n);
            size += n;
        };
        if (!Ready())
            return true;
        if (*p_ == '"')
            return QuotedField(add, start, error);
        for (;;) {
            const char* p = p_;
            while (p < end_ && !Stops(*p))
                p++;
            add(p_, static_cast<std::size_t>(p - p_));
            p_ = p;
            if (p_ == end_) {
                if (!Ready())
                    return true;
                continue;
            }
            if (*p_ != '\r')
                return true;
            // A CR ends the line only before an LF.
            p_++;
            if (Ready() && *p_ == '\n')
                return true;
            static constexpr char kCr[] = "\r";
            add(kCr, 1);
        }
    }

    template <class Add>
    bool QuotedField(Add add, std::size_t start, ImportError& error) {
        p_++;
        for (;;) {
            if (!Ready()) {
                if (!ReadOk(error))
                    return false;
                error = RowError(start, "a quoted field does not end");
                return false;
            }
            const auto* quote = static_cast<const char*>(std::memchr(p_, '"', static_cast<std::size_t>(end_ - p_)));
            const char* to = quote != nullptr ? quote : end_;
            line_ += static_cast<std::size_t>(std::count(p_, to, '\n'));
            add(p_, static_cast<std::size_t>(to - p_));
            p_ = to;
            if (quote == nullptr)
                continue;
            p_++;
            if (!Ready())
                return ReadOk(error);
            if (*p_ != '"')
                break;
            add(p_, 1);  // a doubled quote stands for one
            p_++;
        }
        // Only a delimiter or a line end may follow the closing quote.
        if (*p_ == '\r') {
            p_++;
            if (!Ready())
                return ReadOk(error);
            if (*p_ == '\n')
                return true;
        } else if (Stops(*p_)) {
            return true;
        }
        error = RowError(line_, "text after a closing quote");
        return false;
    }

    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    TextStream& text_;
    const char* p_ = nullptr;
    const char* end_ = nullptr;
    std::size_t line_ = 1;
    char delimiter_ = 0;
    bool stop_[256];  // the bytes that end an unquoted field
    bool header_ = false;
    std::size_t columns_ = 0;
    std::size_t at_[3] = {kNone, kNone, kNone};  // the columns of name, count, last_download
    FieldText heading_;
    RowText* row_ = nullptr;
};

// A JSON reader of just what import needs: an object holding a "files"
// array of flat objects. Every other value is read and passed over.
class JsonRows final : public RowReader {
public:
    explicit JsonRows(TextStream& text) : text_(text) {}

    Got Next(RowText& row, ImportError& error) override {
        for (;;) {
            switch (state_) {
            case State::Start:
                if (!Expect('{'))
                    return Fail(error, kNotFiles);
                state_ = Peek('}') ? State::Close : State::Key;
                break;
            case State::Key: {
                bool long_key = false;
                if (!String(key_, long_key) || !Expect(':'))
                    return Fail(error);
                if (!long_key && key_ == "files") {
                    if (!Expect('['))
                        return Fail(error, kNotFiles);
                    files_ = true;
                    state_ = Peek(']') ? State::EndFiles : State::File;
                } else if (!Skip()) {
                    return Fail(error);
                } else {
                    state_ = State::AfterValue;
                }
                break;
            }
            case State::File:
                if (!File(row, error))
                    return Got::Error;
                state_ = Take(',') ? State::File : State::EndFiles;
                return Got::Row;
            case State::EndFiles:
                if (!Expect(']'))
                    return Fail(error);
                state_ = State::AfterValue;
                break;
            case State::AfterValue:
                state_ = Take(',') ? State::Key : State::Close;
                break;
            case State::Close:
                if (!Expect('}'))
                    return Fail(error);
                Space();
                if (More())
                    return Fail(error, "text after the end of the JSON text");
                if (text_.failed())
                    return Fail(error);
                if (!files_) {
                    line_ = 1;
                    return Fail(error, kNotFiles);
                }
                state_ = State::Done;
                break;
            case State::Done:
                return Got::End;
            }
        }
    }

private:
    static constexpr const char* kNotFiles = "the JSON text is not an object with a \"files\" array";

    enum class State { Start, Key, File, EndFiles, AfterValue, Close, Done };

    bool File(RowText& row, ImportError& error) {
        Space();
        row.line = line_;
        row.name.Clear();
        row.count.Clear();
        row.date.Clear();
        if (!Expect('{')) {
            Fail(error, "a file is not a JSON object");
            return false;
        }
        bool name = false, count = false, date = false;
        if (!Peek('}')) {
            do {
                bool long_key = false;
                if (!String(key_, long_key) || !Expect(':')) {
                    Fail(error);
                    return false;
                }
                if (long_key)
                    key_.clear();
                Space();
                const bool is_string = More() && *p_ == '"';
                if (key_ == "name" || key_ == "last_download") {
                    if (!is_string) {
                        Fail(error, "'" + key_ + "' is not a string");
                        return false;
                    }
                    const bool is_name = key_ == "name";
                    std::string& value = is_name ? name_ : date_;
                    bool long_value = false;
                    if (!String(value, long_value)) {
                        Fail(error);
                        return false;
                    }
                    FieldText& field = is_name ? row.name : row.date;
                    field.Clear();
                    field.Add(value.data(), value.size());
                    if (long_value)
                        field.SetTooLong();
                    (is_name ? name : date) = true;
                } else if (key_ == "count") {
                    bool long_value = false;
                    if (!Number(count_, long_value)) {
                        Fail(error, "'count' is not a number");
                        return false;
                    }
                    row.count.Clear();
                    row.count.Add(count_.data(), count_.size());
                    if (long_value)
                        row.count.SetTooLong();
                    count = true;
                } else if (!Skip()) {
                    Fail(error);
                    return false;
                }
            } while (Take(','));
        }
        if (!Expect('}')) {
            Fail(error);
            return false;
        }
        for (const auto& [have, key] : {std::pair{name, "name"}, {count, "count"}, {date, "last_download"}}) {
            if (!have) {
                line_ = row.line;
                Fail(error, std::string("the file lacks '") + key + "'");
                return false;
            }
        }
        return true;
    }

    // Whether there is a byte to look at, reading on.
    bool More() {
        if (p_ < end_)
            return true;
        const std::string_view piece = text_.Next();
        p_ = piece.data();
        end_ = p_ + piece.size();
        return p_ < end_;
    }

    void Space() {
        while (More() && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) {
            if (*p_ == '\n')
                line_++;
            p_++;
        }
    }
    bool Peek(char c) {
        Space();
        return More() && *p_ == c;
    }
    bool Take(char c) {
        if (!Peek(c))
            return false;
        p_++;
        return true;
    }
    bool Expect(char c) { return Take(c); }

    // The error at the reader's line: the reason given, or what stopped it.
    Got Fail(ImportError& error, std::string reason = "") {
        if (text_.failed()) {
            error = StreamError(text_, line_);
            return Got::Error;
        }
        if (reason.empty())
            reason = More() ? problem_ : "the JSON text ends too soon";
        error = RowError(line_, reason);
        return Got::Error;
    }

    // A string's text as UTF-8, its first kMaxField bytes in out; too_long
    // when it held more.
    bool String(std::string& out, bool& too_long) {
        out.clear();
        problem_ = "unexpected character in the JSON text";
        if (!Take('"'))
            return false;
        auto put = [&](char c) {
            if (out.size() < kMaxField)
                out += c;
            else
                too_long = true;
        };
        while (More()) {
            const char c = *p_++;
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                put(c);
                continue;
            }
            if (!More())
                return false;
            const char e = *p_++;
            std::string decoded;
            if (e == 'u' ? !Unicode(decoded) : !Escaped(e, decoded)) {
                problem_ = "bad escape in a JSON string";
                return false;
            }
            for (char d : decoded)
                put(d);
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
            value = 0;
            for (int i = 0; i < 4; i++) {
                if (!More())
                    return false;
                const char h = *p_++;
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
            for (char want : {'\\', 'u'}) {
                if (!More() || *p_ != want)
                    return false;
                p_++;
            }
            if (!hex(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        AppendUtf8(out, c);
        return true;
    }

    // A number as RFC 8259 writes it; its text (the first kMaxField bytes)
    // in out.
    bool Number(std::string& out, bool& too_long) {
        Space();
        out.clear();
        auto take = [&] {
            if (out.size() < kMaxField)
                out += *p_;
            else
                too_long = true;
            p_++;
        };
        auto digits = [&] {
            bool any = false;
            while (More() && *p_ >= '0' && *p_ <= '9') {
                take();
                any = true;
            }
            return any;
        };
        if (More() && *p_ == '-')
            take();
        if (!digits())
            return false;
        if (More() && *p_ == '.') {
            take();
            if (!digits())
                return false;
        }
        if (More() && (*p_ == 'e' || *p_ == 'E')) {
            take();
            if (More() && (*p_ == '+' || *p_ == '-'))
                take();
            if (!digits())
                return false;
        }
        return true;
    }

    // Reads any value and forgets it.
    bool Skip(int depth = 0) {
        problem_ = "unexpected character in the JSON text";
        if (depth > 64)
            return false;
        Space();
        if (!More())
            return false;
        bool ignored = false;
        switch (*p_) {
        case '"':
            return String(skipped_, ignored);
        case '{':
            p_++;
            if (Take('}'))
                return true;
            do {
                if (!String(skipped_, ignored) || !Expect(':') || !Skip(depth + 1))
                    return false;
            } while (Take(','));
            return Expect('}');
        case '[':
            p_++;
            if (Take(']'))
                return true;
            do {
                if (!Skip(depth + 1))
                    return false;
            } while (Take(','));
            return Expect(']');
        default:
            for (std::string_view word : {"true", "false", "null"}) {
                if (*p_ != word[0])
                    continue;
                for (char c : word) {
                    if (!More() || *p_ != c)
                        return false;
                    p_++;
                }
                return true;
            }
            return Number(skipped_, ignored);
        }
    }

    TextStream& text_;
    const char* p_ = nullptr;
    const char* end_ = nullptr;
    std::size_t line_ = 1;
    State state_ = State::Start;
    bool files_ = false;
    std::string key_, name_, count_, date_, skipped_;
    std::string problem_ = "unexpected character in the JSON text";
};

std::unique_ptr<RowReader> MakeReader(const ImportForm& form, TextStream& text) {
    if (form.format == Format::Json)
        return std::make_unique<JsonRows>(text);
    return std::make_unique<CsvRows>(text, form.delimiter);
}

// Why a wanted field is refused before its text is looked at: it is longer
// than any value it could hold.
std::string TooLong(const char* column) {
    static_assert(kMaxField == 4096);
    return std::string("'") + column + "' is longer than 4096 bytes";
}

// A row's name as import takes it: a CSV field without the one ' that list's
// CSV writes before a name a spreadsheet would take for a formula (or for a
// name of its own that starts with ').
std::string_view NameText(const RowText& row, const ImportForm& form) {
    std::string_view name = row.name.text();
    if (form.format == Format::Csv && name.starts_with('\''))
        name.remove_prefix(1);
    return name;
}

// The stored name a row's name field gives, or why it gives none.
std::string RowName(const RowText& row, const ImportForm& form, FileName& name) {
    if (row.name.too_long())
        return TooLong("name");
    return CheckName(NameText(row, form), name);
}

// A count as spreadsheets write it: a whole number, also with a zero
// fraction of one or two places (12.0, 12,00: never three, which would be
// a thousands separator).
std::optional<std::int64_t> CountOf(std::string_view text) {
    text = Trimmed(text);
    const std::size_t point = text.find_last_of(".,");
    if (point != std::string_view::npos && point > 0 && text.size() - point >= 2 && text.size() - point <= 3 &&
        text.find_first_not_of('0', point + 1) == std::string_view::npos)
        text = text.substr(0, point);
    return ParseWhole(text, kMinCount, kMaxCount);
}

// A date as spreadsheets write it: YYYY-MM-DD, or the database's own
// MM/DD/YYYY (month and day also in one digit, as a spreadsheet of the
// United States writes them), either also with the time 00:00:00.
std::optional<DateText> DateOf(std::string_view text) {
    text = Trimmed(text);
    if (text.ends_with(" 00:00:00"))
        text.remove_suffix(std::string_view(" 00:00:00").size());
    if (const std::optional<CivilDate> date = ParseIsoDate(text))
        return MakeDateText(*date);
    const std::size_t first = text.find('/');
    const std::size_t second = first == std::string_view::npos ? first : text.find('/', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    const std::string_view month = text.substr(0, first), day = text.substr(first + 1, second - first - 1),
                           year = text.substr(second + 1);
    if (month.empty() || month.size() > 2 || day.empty() || day.size() > 2 || year.size() != 4)
        return std::nullopt;
    // Padded to the ten characters of a date text, which then says whether
    // they name a day.
    auto two = [](std::string_view digits, char* to) {
        to[0] = digits.size() == 2 ? digits[0] : '0';
        to[1] = digits.back();
    };
    DateText date;
    two(month, &date[0]);
    date[2] = '/';
    two(day, &date[3]);
    date[5] = '/';
    std::copy(year.begin(), year.end(), &date[6]);
    if (!ParseDateText(date))
        return std::nullopt;
    return date;
}

// The line of the first row named like the row on line `line`, and that
// row's name as it stands; false with the error. The row on `line` is the
// name's second: a JSON line may hold the first as well.
bool FirstLineOf(ImportInput& in, const ImportForm& form, const FileName& name, std::size_t line,
                 std::size_t& first, std::string& text, ImportError& error) {
    if (Status status = in.Rewind(); !status.ok()) {
        error = ReadFailure(std::move(status));
        return false;
    }
    TextStream stream(in, form.encoding);
    const std::unique_ptr<RowReader> reader = MakeReader(form, stream);
    RowText row;
    first = 0;
    for (;;) {
        const Got got = reader->Next(row, error);
        if (got == Got::Error)
            return false;
        if (got == Got::End || row.line > line)
            break;
        FileName stored;
        if (!RowName(row, form, stored).empty() || stored != name)
            continue;
        if (first == 0) {
            first = row.line;
        } else if (row.line == line) {
            text = std::string(NameText(row, form));
            return true;
        }
    }
    error = RowError(line, "the file changed while it was read");
    return false;
}

// Takes rows into the target's table a batch at a time, so that the
// lookups of a batch overlap (see DbTable::FindOrAdd).
class Taker {
public:
    Taker(ImportInput& in, const ImportForm& form, ImportTarget& target)
        : in_(in), form_(form), target_(target), taken_(target.update ? target.before : 0, false) {}

    bool Take(const RowText& row, ImportError& error) {
        if (target_.rows == kMaxImportRows) {
            error = RowError(row.line, "more than 1000000 rows");
            return false;
        }
        FILCTR_REC rec;
        std::string why = RowName(row, form_, rec.fil_name);
        const std::optional<std::int64_t> count = row.count.too_long() ? std::nullopt : CountOf(row.count.text());
        if (why.empty() && row.count.too_long())
            why = TooLong("count");
        else if (why.empty() && !count)
            why = "count " + Quoted(row.count.text()) + " is not " + WholeRange(kMinCount, kMaxCount);
        const std::optional<DateText> date = row.date.too_long() ? std::nullopt : DateOf(row.date.text());
        if (why.empty() && row.date.too_long())
            why = TooLong("last_download");
        else if (why.empty() && !date)
            why = "date " + Quoted(row.date.text()) + " is not a date YYYY-MM-DD or MM/DD/YYYY";
        if (!why.empty()) {
            error = RowError(row.line, std::move(why));
            return false;
        }
        rec.fil_cnt = static_cast<std::int16_t>(*count);
        rec.fil_lastdate = *date;
        EncodeRec(rec, batch_ + pending_ * kRecSize);
        lines_[pending_++] = row.line;
        target_.rows++;
        return pending_ < DbTable::kBatch || Flush(error);
    }

    // Takes the rows not yet taken: false when one names a record that an
    // earlier row named.
    bool Flush(ImportError& error) {
        DbTable::Hit hits[DbTable::kBatch];
        const std::size_t n = pending_;
        pending_ = 0;
        DbTable& table = target_.table;
        table.FindOrAdd(batch_, n, hits);
        for (std::size_t i = 0; i < n; i++) {
            const DbTable::Hit hit = hits[i];
            const char* rec = batch_ + i * kRecSize;
            if (!hit.found) {
                if (target_.update)
                    target_.updated.push_back({static_cast<std::uint32_t>(hit.rec), 0, {}});
                continue;
            }
            if (!target_.update || hit.rec >= target_.before || taken_[hit.rec])
                return Twice(DecodeRec(rec).fil_name, lines_[i], error);
            // An update: the record takes the row's count and date.
            taken_[hit.rec] = true;
            const std::int16_t cnt = DecodeRecCount(table.rec(hit.rec)), new_cnt = DecodeRecCount(rec);
            const DateText date = DecodeRecDate(table.rec(hit.rec)), new_date = DecodeRecDate(rec);
            if (cnt == new_cnt && date == new_date)
                continue;
            target_.updated.push_back({static_cast<std::uint32_t>(hit.rec), cnt, date});
            table.SetCount(hit.rec, new_cnt);
            table.SetDate(hit.rec, new_date);
        }
        return true;
    }

private:
    // The error of the row on line, whose name an earlier row gave.
    bool Twice(const FileName& name, std::size_t line, ImportError& error) {
        std::size_t first = 0;
        std::string text;
        if (FirstLineOf(in_, form_, name, line, first, text, error))
            error = RowError(line, "name " + Quoted(text) + " is already on line " + std::to_string(first));
        return false;
    }

    ImportInput& in_;
    const ImportForm& form_;
    ImportTarget& target_;
    std::vector<bool> taken_;  // update: the records a row named
    char batch_[DbTable::kBatch * kRecSize];
    std::size_t lines_[DbTable::kBatch];
    std::size_t pending_ = 0;
};

// How many rows the file can hold at most: a CSV row for each line end and
// one for a last line without one, a JSON row for each opening brace. The
// file is read through once, so that a table can be given room for them all
// at the start, and then rewound.
bool CountRows(ImportInput& in, const ImportForm& form, std::size_t& rows, ImportError& error) {
    const char mark = form.format == Format::Json ? '{' : '\n';
    const std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kBlock);
    rows = 1;
    for (;;) {
        std::size_t got = 0;
        Status status = in.Read(block.get(), kBlock, got);
        if (status.ok() && got == 0)
            status = in.Rewind();
        if (!status.ok()) {
            error = ReadFailure(std::move(status));
            return false;
        }
        if (got == 0)
            return true;
        rows += CountByte(block.get(), got, mark);
    }
}

}  // namespace

bool ImportRows(ImportInput& in, const ImportForm& form, ImportTarget& target, ImportError& error) {
    assert(!target.table.bytes().empty());
    if (target.table.size() == 0) {
        std::size_t rows = 0;
        if (!CountRows(in, form, rows, error))
            return false;
        target.table.Reserve(std::min(rows, kMaxImportRows));
    }
    TextStream text(in, form.encoding);
    const std::unique_ptr<RowReader> reader = MakeReader(form, text);
    Taker taker(in, form, target);
    RowText row;
    for (;;) {
        const Got got = reader->Next(row, error);
        if (got == Got::End)
            return taker.Flush(error);
        if (got == Got::Row && taker.Take(row, error))
            continue;
        // The rows before the bad one are taken first: one of them may be
        // the first bad row.
        ImportError later = std::move(error);
        if (!taker.Flush(error))
            return false;
        error = std::move(later);
        return false;
    }
}

}  // namespace qx
