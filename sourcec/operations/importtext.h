// An import file's bytes as they come, a block at a time, and its text as
// UTF-8 a piece at a time, decoded where it lies (textcodes.h): what the
// readers of its rows (csvrows.h, jsonrows.h) parse in place.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "platform.h"
#include "status.h"
#include "textcodes.h"

namespace qx {

// Where the bytes of an import file come from, a block at a time. Rewind
// starts again from the first byte, for the one error that needs a second
// look (the line where a name given twice was first given).
class ImportInput {
public:
    virtual ~ImportInput() = default;
    // Up to n bytes into buf; got is 0 at the end.
    virtual Status Read(char* buf, std::size_t n, std::size_t& got) = 0;
    virtual Status Rewind() = 0;
};

// An open file, read from where it stands.
class FileInput final : public ImportInput {
public:
    explicit FileInput(File& file) : file_(file) {}
    Status Read(char* buf, std::size_t n, std::size_t& got) override { return file_.Read(buf, n, got); }
    Status Rewind() override { return file_.Seek(0); }

private:
    File& file_;
};

// Text in memory.
class TextInput final : public ImportInput {
public:
    explicit TextInput(std::string_view text) : text_(text) {}
    Status Read(char* buf, std::size_t n, std::size_t& got) override;
    Status Rewind() override;

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// What an import file is read a block of at a time: small enough that
// malloc gives each of an import's two blocks from its pools instead of
// mapping fresh memory for it.
constexpr std::size_t kImportBlock = 1 << 16;

// The text of an import file as UTF-8, a piece at a time: each piece lasts
// until the next is asked for. A UTF-8 file's pieces are its own blocks,
// checked; other encodings are decoded into a buffer of their own. A
// character cut in two by the end of a block is kept for the next one.
class TextStream {
public:
    // NoMark: read as UTF-8, the text begins with a zero byte in its first
    // two, as UTF-16 does whose mark is missing.
    enum class Fault { None, Read, NotUtf8, NotUtf16, NoMark };

    // The encoding asked for; unless given, a byte order mark's, else UTF-8.
    TextStream(ImportInput& in, std::optional<Encoding> encoding);

    // The next piece; empty at the end of the file or when it could not be
    // read or decoded (fault()).
    std::string_view Next();

    bool failed() const { return fault_ != Fault::None; }
    Fault fault() const { return fault_; }
    const Status& status() const { return status_; }  // a Read fault's

private:
    // A block and the at most three bytes of a character carried before it.
    static constexpr std::size_t kRoom = kImportBlock + 3;

    ImportInput& in_;
    bool asked_;  // the encoding was given
    TextDecoder decoder_;
    std::unique_ptr<char[]> block_;  // what was carried, then what was read
    std::size_t carry_at_ = 0, carry_ = 0;
    bool started_ = false;
    bool ended_ = false;
    bool bad_ = false;  // a byte that is not of the encoding ends the text
    Fault fault_ = Fault::None;
    Status status_;
};

}  // namespace qx
