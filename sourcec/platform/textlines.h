// Text files read as DOS text mode reads them: every carriage-return byte is
// dropped wherever it stands and a byte 0x1A ends the file. Lines are read
// whole, whatever their length.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

namespace qx {

// How much of the file one read takes in.
constexpr std::size_t kLineBufSize = 1 << 16;

// Drops the carriage returns of [begin, end), moving the rest together;
// returns the new end.
char* DropReturns(char* begin, char* end);

class LineReader {
public:
    explicit LineReader(File& file);
    // No more than limit bytes of the file are read: a text that goes on
    // ends there, its last line perhaps cut short, and cut() tells so.
    LineReader(File& file, std::uint64_t limit);

    // The next line, without its line end. False at the end of the text or on
    // a read error (a line longer than memory holds too); status() tells
    // which. The view lasts until the next call.
    // A line that lies within one buffer is a view into it; only one that
    // runs past the buffer's end is copied.
    bool Next(std::string_view& line);
    // The next run of whole lines as they stand in the text, many at once,
    // for a reader that splits lines itself: each ends in '\n' but the
    // text's last, which may have no line end, and the carriage returns are
    // still in them (DropReturns takes them out). 0x1A has ended the text as
    // for Next. False at the end of the text or on a read error, as Next.
    // The view lasts until the next call; do not mix with Next.
    bool NextBlock(std::string_view& block);
    bool failed() const { return !status_.ok(); }
    // Whether the file held more than the limit.
    bool cut() const { return cut_; }
    // Ok, or why a read failed.
    const Status& status() const { return status_; }

private:
    bool Fill();
    bool ReadMore();
    std::string_view Finish(char* begin, char* end, bool carried);

    File& file_;
    std::vector<char> buf_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    std::string carry_;  // the start of a line that runs past the buffer
    std::uint64_t left_;  // the bytes it may still read
    bool last_ = false;   // the buffer holds the text's last bytes
    bool cut_ = false;
    bool ended_ = false;
    Status status_;
};

}  // namespace qx
