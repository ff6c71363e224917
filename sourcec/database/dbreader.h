// A database file read front to back through one buffer: the header, then
// the records one at a time. Memory stays the same whatever the file's size.
#pragma once

#include <cstddef>
#include <memory>

#include "dbformat.h"
#include "platform.h"

namespace qx {

class DbReader {
public:
    // Reads file from its current offset, which must be its start.
    explicit DbReader(File& file);

    // The 29-byte header. False when the file is shorter than that or a read
    // fails; failed() tells which.
    bool ReadHeader(FILCTR_HED& hed);

    // The next record after the header. False at the end of the records (a
    // trailing piece of fewer than 24 bytes ends them) or on a read error.
    bool Next(FILCTR_REC& rec);
    // The same, undecoded: the record's 24 bytes, valid until the next call,
    // or nullptr where Next returns false.
    const char* NextBytes();
    // The next records, as many whole ones as one large read brought: count
    // records of 24 bytes each from the pointer, valid until the next call;
    // nullptr where Next returns false. For a scan that wants no call per
    // record.
    const char* NextRecords(std::size_t& count);

    bool failed() const { return !status_.ok(); }
    // Ok, or why a read failed.
    const Status& status() const { return status_; }

private:
    bool Want(std::size_t n);

    File& file_;
    std::unique_ptr<char[]> buf_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool ended_ = false;
    Status status_;
};

}  // namespace qx
