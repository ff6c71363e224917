/*
 * Reads the JSON text of an import piece by piece and gives out one row for each object in its
 * "files" array. Next is a state machine that keeps its place in state_ between calls and runs on
 * until it has a row, the end or an error. Rows are handed out before the rest of the text is
 * read, so an error can still follow rows already given. The parsing methods share one position
 * (p_, end_ and line_) and return false on a mismatch; Fail then turns that into the error,
 * preferring a failure of the stream.
 */
#include "jsonrows.h"

#include <string>
#include <utility>

#include "cp437.h"
#include "textcodes.h"

namespace qx {

namespace {

// A JSON reader of just what import needs: an object holding a "files"
// array of flat objects. Every other value is read and passed over.
class JsonRows final : public RowReader {
public:
    // Only a reference is kept, so the stream must outlive the reader.
    explicit JsonRows(TextStream& text) : text_(text) {}

    Got Next(RowText& row, ImportError& error) override {
        for (;;) {
            switch (state_) {
            case State::Start:
                if (!Expect('{'))
                    return Fail(error, kNotFiles);
                // An empty object goes straight to Close, which then finds no files array. After a
                // comma the state is Key, so a trailing comma is refused there.
                state_ = Peek('}') ? State::Close : State::Key;
                break;
            case State::Key: {
                bool long_key = false;
                if (!String(key_, long_key) || !Expect(':'))
                    return Fail(error);
                // A key cut at kMaxField is not compared, as its kept start is not the key that
                // was written.
                if (!long_key && key_ == "files") {
                    // As a CSV header may not name a column twice: a reader
                    // that took the other array would import another file.
                    if (files_)
                        return Fail(error, "the JSON text has 'files' twice");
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
                // Set before the row is returned, so that the next call goes on after this file.
                // After a comma another file must follow.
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
                // More is also false when the stream failed, so failed() is asked before the text
                // is taken as complete.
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
            // Calls after the end get End again.
            case State::Done:
                return Got::End;
            }
        }
    }

private:
    static constexpr const char* kNotFiles = "the JSON text is not an object with a \"files\" array";

    enum class State { Start, Key, File, EndFiles, AfterValue, Close, Done };

    bool File(RowText& row, ImportError& error) {
        // White space is passed first, so that row.line is the line of the file's opening brace.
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
                // Emptied, a key that was too long matches none of the names below, and its value
                // is passed over like that of any unknown key.
                if (long_key)
                    key_.clear();
                Space();
                const bool is_string = More() && *p_ == '"';
                // A key import reads may come once in a file: a reader that
                // took the other value would import another record. Other
                // keys' values are passed over, twice or not.
                if ((key_ == "name" && name) || (key_ == "count" && count) || (key_ == "last_download" && date)) {
                    Fail(error, "the file has '" + key_ + "' twice");
                    return false;
                }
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
                    // The field holds just the start of the text, so the mark must go with it, or
                    // the cut text would pass for the whole.
                    if (long_value)
                        field.SetTooLong();
                    (is_name ? name : date) = true;
                } else if (key_ == "count") {
                    // The number's text goes into the row as written, so 12.0 arrives as 12.0. A
                    // count in quotes fails in Number at the quote.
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
                // By now line_ is at the closing brace; it is set back so that the error points to
                // where the file begins.
                line_ = row.line;
                Fail(error, std::string("the file lacks '") + key + "'");
                return false;
            }
        }
        return true;
    }

    // Whether there is a byte to look at, reading on.
    bool More() {
        // Must be true before *p_ is read, since a token may run across two pieces. Fetching
        // replaces p_ and end_, so no pointer into the old piece may be kept over this call. An
        // empty piece is taken as the end.
        if (p_ < end_)
            return true;
        const std::string_view piece = text_.Next();
        p_ = piece.data();
        end_ = p_ + piece.size();
        return p_ < end_;
    }

    void Space() {
        while (More() && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) {
            // The one place where lines are counted: a raw line break within a string is refused
            // by String, so none goes by uncounted. A '\r' adds nothing, which makes "\r\n" one
            // line.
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
        // A failed stream looks like an early end to the parsing methods, so its own error comes
        // before whatever reason they give.
        if (text_.failed()) {
            error = StreamError(text_, line_);
            return Got::Error;
        }
        // With text left, the last problem noted by String or Skip is told; with none left, the
        // text was too short.
        if (reason.empty())
            reason = More() ? problem_ : "the JSON text ends too soon";
        error = RowError(line_, reason);
        return Got::Error;
    }

    // A string's text as UTF-8, its first kMaxField bytes in out; too_long
    // when it held more.
    bool String(std::string& out, bool& too_long) {
        // too_long is set here but not reset, so the caller starts it as false.
        out.clear();
        problem_ = "unexpected character in the JSON text";
        if (!Take('"'))
            return false;
        // Past the limit bytes are dropped but reading goes on to the closing quote, so the
        // position stays right while the memory used stays bounded.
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
            // JSON wants control characters escaped, so a raw one ends the string as an error.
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
            // The bytes of an escape go through put as well, so they count towards the limit.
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
            // The digits may lie in two pieces, so each is asked for with More. 00E9 runs through
            // 0, 0, 14 and 233, written as the bytes C3 A9.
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
        if (IsHighSurrogate(c)) {
            char32_t low;
            for (char want : {'\\', 'u'}) {
                if (!More() || *p_ != want)
                    return false;
                p_++;
            }
            if (!hex(low) || !IsLowSurrogate(low))
                return false;
            c = JoinSurrogates(c, low);
        } else if (IsLowSurrogate(c)) {
            // A low surrogate without a high one before it stands for no character, and UTF-8 has
            // no form for it.
            return false;
        }
        AppendUtf8(out, c);
        return true;
    }

    // A number as RFC 8259 writes it; its text (the first kMaxField bytes)
    // in out.
    bool Number(std::string& out, bool& too_long) {
        // Stops at the first byte that cannot belong to the number and leaves it to the caller:
        // after 12x the x fails where a comma or a closing bracket is looked for.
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
            // A point needs a digit after it, as an exponent does below, so "12." and "1e" are
            // refused.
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
        // Nested values recurse, so this bounds the stack whatever the text holds. The value
        // passed over is at depth 0, and one at depth 65 is refused.
        if (depth > 64)
            return false;
        Space();
        if (!More())
            return false;
        bool ignored = false;
        switch (*p_) {
        case '"':
            // All levels write to the same buffer, which is fine as nothing of it is read
            // afterwards.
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
            // The first letter picks the word, and the rest must follow byte by byte, as it may
            // lie in the next piece. What starts like none of them is left to Number, which
            // refuses anything that is no number.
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
    // Kept as members so that their storage is used again from row to row; a row gets its text
    // through FieldText's Add.
    std::string key_, name_, count_, date_, skipped_;
    std::string problem_ = "unexpected character in the JSON text";
};

}  // namespace

std::unique_ptr<RowReader> MakeJsonReader(TextStream& text) {
    // The caller keeps the stream and must not let it go before the reader.
    return std::make_unique<JsonRows>(text);
}

}  // namespace qx
