#include "csvrows.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string>

namespace qx {

namespace {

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
            // The ' that list's CSV writes before a name a spreadsheet
            // would take for a formula (or for a name of its own that
            // starts with ') is not part of it.
            row.guarded = row.name.text().starts_with('\'');
            if (row.guarded)
                row.name.DropFirst();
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

}  // namespace

std::unique_ptr<RowReader> MakeCsvReader(TextStream& text, char delimiter) {
    return std::make_unique<CsvRows>(text, delimiter);
}

}  // namespace qx
