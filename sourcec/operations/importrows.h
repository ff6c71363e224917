// The rows of an import file as its readers give them to import: each row's
// line and the three fields import wants (name, count, last_download) as
// UTF-8 text, whatever the file's form. The CSV reader (csvrows.h) and the
// JSON reader (jsonrows.h) read into this type; import (dbimport.h) turns
// its fields into records (importvalues.h). The first error stops a reader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "importtext.h"
#include "status.h"

namespace qx {

struct ImportError {
    enum class What {
        Row,      // line, reason
        Read,     // the file could not be read: why
        NotUtf8,  // read as UTF-8, line holds a byte that is not
    };
    What what = What::Row;
    std::size_t line = 0;  // from 1
    std::string reason;
    Status why;
};

// The error of the row on line (from 1), for reason.
ImportError RowError(std::size_t line, std::string reason);
// The file could not be read.
ImportError ReadFailure(Status why);
// What stopped a stream before its end, where it stood at line.
// REQUIRES: text.failed().
ImportError StreamError(const TextStream& text, std::size_t line);

// A field's text without the blanks (spaces and tabs) around it, as a
// column's name or a value is read.
std::string_view Trimmed(std::string_view text);

// A field's text as a reason quotes it: between two '.
std::string QuotedText(std::string_view text);

// The most a wanted field may hold: a longer one is no value at all.
constexpr std::size_t kMaxField = 4096;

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
    // Leaves the field's first byte out of its text.
    // REQUIRES: the text is not empty.
    void DropFirst() { view_.remove_prefix(1); }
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
    std::size_t line = 0;  // where the row begins, from 1
    FieldText name, count, date;
    bool guarded = false;  // the name came after the ' of list's CSV, which is not part of it
};

class RowReader {
public:
    enum class Got { Row, End, Error };

    virtual ~RowReader() = default;
    // The next row into row; End after the last one; Error with error.
    virtual Got Next(RowText& row, ImportError& error) = 0;
};

}  // namespace qx
