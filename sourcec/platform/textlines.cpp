#include "textlines.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qx {

namespace {

constexpr char kEndOfText = '\x1A';

}  // namespace

// Most lines have one carriage return, just before their line end.
char* DropReturns(char* begin, char* end) {
    char* cr = static_cast<char*>(std::memchr(begin, '\r', static_cast<std::size_t>(end - begin)));
    if (cr == nullptr)
        return end;
    if (cr == end - 1)
        return cr;
    return std::remove(cr, end, '\r');
}

LineReader::LineReader(File& file) : LineReader(file, UINT64_MAX) {}

LineReader::LineReader(File& file, std::uint64_t limit) : file_(file), buf_(kLineBufSize), left_(limit) {}

// Reads the next buffer.
bool LineReader::Fill() {
    pos_ = 0;
    len_ = 0;
    return ReadMore();
}

// Reads into the buffer's room behind len_. A byte 0x1A in what came ends
// the text there, so the lines never look for it one by one.
bool LineReader::ReadMore() {
    if (last_)
        return false;
    std::size_t got = 0;
    if (left_ == 0) {
        // The limit is reached: the text ends here, cut short unless the
        // file ends here too, as one byte more tells.
        char next = 0;
        status_ = file_.Read(&next, 1, got);
        cut_ = status_.ok() && got > 0 && next != kEndOfText;
        last_ = true;
        return false;
    }
    const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(buf_.size() - len_, left_));
    status_ = file_.Read(buf_.data() + len_, room, got);
    if (!status_.ok())
        return false;
    left_ -= got;
    char* fresh = buf_.data() + len_;
    char* eot = static_cast<char*>(std::memchr(fresh, kEndOfText, got));
    if (eot != nullptr) {
        got = static_cast<std::size_t>(eot - fresh);
        last_ = true;
    }
    len_ += got;
    return got > 0;
}

bool LineReader::NextBlock(std::string_view& block) try {
    while (!ended_) {
        const char* begin = buf_.data() + pos_;
        const std::size_t avail = len_ - pos_;
        if (const char* nl = FindLastByte(begin, avail, '\n')) {
            const std::size_t take = static_cast<std::size_t>(nl - begin) + 1;
            pos_ += take;
            block = {begin, take};
            return true;
        }
        // The start of a line: moved to the front, the rest of it read
        // behind; the buffer grows for a line longer than itself.
        std::memmove(buf_.data(), begin, avail);
        pos_ = 0;
        len_ = avail;
        if (len_ == buf_.size())
            buf_.resize(2 * buf_.size());
        if (!ReadMore()) {
            ended_ = true;
            if (failed() || len_ == 0)
                return false;
            block = {buf_.data(), len_};  // the last line, without a line end
            pos_ = len_;
            return true;
        }
    }
    return false;
} catch (const std::bad_alloc&) {
    // A line longer than memory holds: a read that failed.
    status_ = OutOfMemory();
    ended_ = true;
    return false;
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
