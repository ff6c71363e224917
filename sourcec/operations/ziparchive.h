// The FILE_ID.DIZ inside a ZIP archive: the description most uploads carry
// with them. Only what that takes is read: the end record of the central
// directory, the central directory, and that one entry, stored or deflated
// (through zlib), its checksum checked. An archive that is damaged, cut
// short, encrypted, zip64 or too large is never read further, and what it
// is comes back in place of the text: nothing in its bytes can make the
// reader fail otherwise, read outside the file or hold more than its limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform.h"

namespace qx {

// What the reader takes at most: a FILE_ID.DIZ is ten lines of 45
// characters, its limit far above that; a central directory of this size
// lists tens of thousands of entries.
constexpr std::size_t kMaxDizBytes = 64 * 1024;
constexpr std::size_t kMaxCentralDirectory = 4 * 1024 * 1024;

// Why an archive's FILE_ID.DIZ was not read.
enum class ArchiveFault {
    None,        // read, or the archive holds none
    Unreadable,  // a call on the file failed: why
    Damaged,     // its records do not hold together, or the entry fails its checksum or its inflation
    Truncated,   // it ends before its directory: a ZIP cut short
    Encrypted,   // the entry is encrypted
    Zip64,       // a zip64 archive or entry, which this reader does not read
    TooLarge,    // the central directory or the entry is above the limits
    Method,      // the entry is compressed by a method other than stored or deflated
};

struct DizRead {
    ArchiveFault fault = ArchiveFault::None;
    Status why{};              // Unreadable
    std::uint16_t method = 0;  // Method: the entry's
    bool found = false;        // the archive holds a FILE_ID.DIZ, read whole into text
    std::string text{};
};

// The bytes of an archive, read where asked.
class ArchiveBytes {
public:
    virtual ~ArchiveBytes() = default;
    virtual std::uint64_t size() const = 0;
    // Up to n bytes from offset into out (fewer only at the end of the
    // file); a failed call is told.
    virtual Status ReadAt(std::uint64_t offset, std::size_t n, std::string& out) = 0;
};

// The FILE_ID.DIZ of the archive (the first entry of that name, in any
// case, at the archive's top), or why it could not be read.
DizRead ReadDiz(ArchiveBytes& archive);
// The same of an archive in memory.
DizRead ReadDizIn(std::string_view archive);
// The same of the regular file at path, opened through sys.
DizRead ReadDizFile(Env& sys, const std::string& path);

}  // namespace qx
