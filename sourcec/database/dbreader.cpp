#include "dbreader.h"

#include <cassert>
#include <cstring>

namespace qx {

namespace {

// Each read asks for kReadSize bytes at an offset that is a multiple of it,
// into the buffer after kCarry bytes, where the unread rest of the previous
// read (less than a record or header) is put first. 64 KiB reads a large
// database as fast as cat's 128 KiB, and buffer and carry fit malloc's pools
// instead of being a fresh mapping for each file read.
constexpr std::size_t kReadSize = 1 << 16;
constexpr std::size_t kCarry = 64;

}  // namespace

// Not zeroed: no byte of the buffer is used before a read or the carry has
// put it there.
DbReader::DbReader(File& file) : file_(file), buf_(std::make_unique_for_overwrite<char[]>(kCarry + kReadSize)) {}

// Makes n bytes available from pos_, moving the unread rest to the end of the
// carry space before reading more. False when the file ends first or a read
// fails.
// REQUIRES: n <= kCarry.
bool DbReader::Want(std::size_t n) {
    assert(n <= kCarry);
    while (len_ - pos_ < n) {
        if (ended_)
            return false;
        const std::size_t rest = len_ - pos_;
        std::memmove(buf_.get() + kCarry - rest, buf_.get() + pos_, rest);
        pos_ = kCarry - rest;
        len_ = kCarry;
        std::size_t got = 0;
        status_ = file_.Read(buf_.get() + kCarry, kReadSize, got);
        if (!status_.ok() || got == 0) {
            ended_ = true;
            return false;
        }
        len_ += got;
    }
    return true;
}

bool DbReader::ReadHeader(FILCTR_HED& hed) {
    if (!Want(kHedSize))
        return false;
    hed = DecodeHed(buf_.get() + pos_);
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
    const char* bytes = buf_.get() + pos_;
    pos_ += kRecSize;
    return bytes;
}

const char* DbReader::NextRecords(std::size_t& count) {
    if (len_ - pos_ < kRecSize && !Want(kRecSize))
        return nullptr;
    const char* bytes = buf_.get() + pos_;
    count = (len_ - pos_) / kRecSize;
    pos_ += count * kRecSize;
    return bytes;
}

}  // namespace qx
