#include "dbreader.h"

#include <cstring>

namespace qx {

namespace {

constexpr std::size_t kBufSize = 1 << 16;

}  // namespace

DbReader::DbReader(File& file) : file_(file), buf_(kBufSize) {}

// Makes n bytes available from pos_, moving the unread rest to the front of
// the buffer before reading more. False when the file ends first or a read
// fails.
bool DbReader::Want(std::size_t n) {
    while (len_ - pos_ < n) {
        if (ended_)
            return false;
        if (pos_ > 0) {
            std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
            len_ -= pos_;
            pos_ = 0;
        }
        const std::int64_t got = file_.Read(buf_.data() + len_, buf_.size() - len_);
        if (got <= 0) {
            failed_ = got < 0;
            ended_ = true;
            return false;
        }
        len_ += static_cast<std::size_t>(got);
    }
    return true;
}

bool DbReader::ReadHeader(FILCTR_HED& hed) {
    if (!Want(kHedSize))
        return false;
    hed = DecodeHed(buf_.data() + pos_);
    pos_ += kHedSize;
    return true;
}

bool DbReader::Next(FILCTR_REC& rec) {
    const char* bytes = NextBytes();
    if (bytes == nullptr)
        return false;
    rec = DecodeRec(bytes);
    return true;
}

const char* DbReader::NextBytes() {
    if (len_ - pos_ < kRecSize && !Want(kRecSize))
        return nullptr;
    const char* bytes = buf_.data() + pos_;
    pos_ += kRecSize;
    return bytes;
}

}  // namespace qx
