#include "textlines.h"

#include <algorithm>
#include <cstring>

namespace qx {

namespace {

constexpr std::size_t kBufSize = 1 << 16;
constexpr char kEndOfText = '\x1A';

// Drops the carriage returns of [begin, end); returns the new end.
char* DropReturns(char* begin, char* end) {
    if (std::memchr(begin, '\r', static_cast<std::size_t>(end - begin)) == nullptr)
        return end;
    return std::remove(begin, end, '\r');
}

}  // namespace

LineReader::LineReader(File& file) : file_(file), buf_(kBufSize) {}

bool LineReader::Fill() {
    long got = ReadSome(file_, buf_.data(), buf_.size());
    if (got < 0) {
        failed_ = true;
        ended_ = true;
        return false;
    }
    pos_ = 0;
    len_ = static_cast<std::size_t>(got);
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

bool LineReader::Next(std::string_view& line) {
    bool carried = false;
    carry_.clear();
    while (!ended_) {
        if (pos_ == len_ && !Fill()) {
            if (failed_)
                return false;
            ended_ = true;
            break;
        }
        char* begin = buf_.data() + pos_;
        std::size_t avail = len_ - pos_;
        char* nl = static_cast<char*>(std::memchr(begin, '\n', avail));
        std::size_t span = nl ? static_cast<std::size_t>(nl - begin) : avail;
        char* eot = static_cast<char*>(std::memchr(begin, kEndOfText, span));
        if (eot) {
            ended_ = true;
            line = Finish(begin, eot, carried);
            return !line.empty();
        }
        if (nl) {
            pos_ += span + 1;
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
}

}  // namespace qx
