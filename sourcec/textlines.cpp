#include "textlines.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qx {

namespace {

constexpr char kEndOfText = '\x1A';

// Drops the carriage returns of [begin, end); returns the new end. Most
// lines have one, just before their line end.
char* DropReturns(char* begin, char* end) {
    char* cr = static_cast<char*>(std::memchr(begin, '\r', static_cast<std::size_t>(end - begin)));
    if (cr == nullptr)
        return end;
    if (cr == end - 1)
        return cr;
    return std::remove(cr, end, '\r');
}

}  // namespace

LineReader::LineReader(File& file) : file_(file), buf_(kLineBufSize) {}

// Reads the next buffer. A byte 0x1A in it ends the text there, so the
// lines never look for it one by one.
bool LineReader::Fill() {
    if (last_)
        return false;
    std::size_t got = 0;
    status_ = file_.Read(buf_.data(), buf_.size(), got);
    if (!status_.ok())
        return false;
    pos_ = 0;
    len_ = got;
    char* eot = static_cast<char*>(std::memchr(buf_.data(), kEndOfText, len_));
    if (eot != nullptr) {
        len_ = static_cast<std::size_t>(eot - buf_.data());
        last_ = true;
    }
    return got > 0;
}

std::string_view LineReader::Finish(char* begin, char* end, bool carried) {
    if (!carried) {
        end = DropReturns(begin, end);
        return {begin, static_cast<std::size_t>(end - begin)};
    }
    carry_.append(begin, end);
    carry_.erase(std::remove(carry_.begin(), carry_.end(), '\r'), carry_.end());
    return carry_;
}

bool LineReader::Next(std::string_view& line) try {
    bool carried = false;
    carry_.clear();
    while (!ended_) {
        if (pos_ == len_ && !Fill()) {
            ended_ = true;
            if (failed())
                return false;
            break;
        }
        char* begin = buf_.data() + pos_;
        std::size_t avail = len_ - pos_;
        char* nl = static_cast<char*>(std::memchr(begin, '\n', avail));
        if (nl) {
            pos_ += static_cast<std::size_t>(nl - begin) + 1;
            line = Finish(begin, nl, carried);
            return true;
        }
        carry_.append(begin, avail);
        carried = true;
        pos_ = len_;
    }
    // The text ended without a line end: what was read since the last one
    // is a line unless nothing but carriage returns came.
    if (!carried)
        return false;
    line = Finish(nullptr, nullptr, true);
    return !line.empty();
} catch (const std::bad_alloc&) {
    // A line longer than memory holds: a read that failed.
    carry_.clear();
    carry_.shrink_to_fit();
    status_ = OutOfMemory();
    ended_ = true;
    return false;
}

}  // namespace qx
