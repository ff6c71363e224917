#include "ziparchive.h"

#include <zlib.h>

#include <algorithm>

namespace qx {

namespace {

// The records of a ZIP archive, each with its signature first; numbers
// are little-endian.
constexpr std::uint32_t kEndSignature = 0x06054b50;          // end of the central directory
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;  // stands just before a zip64 archive's end
constexpr std::uint32_t kCentralSignature = 0x02014b50;       // an entry of the central directory
constexpr std::uint32_t kLocalSignature = 0x04034b50;         // an entry's own header, before its data
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kMostComment = 0xFFFF;  // after the end record

constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kAesMethod = 99;
constexpr std::uint16_t kEncryptedFlags = 0x0001 | 0x0040;  // encrypted, strongly encrypted
constexpr std::uint32_t kZip64Mark = 0xFFFFFFFF;            // a size or offset kept in the zip64 field

constexpr std::string_view kDizName = "FILE_ID.DIZ";

std::uint16_t Get16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t Get32(std::string_view bytes, std::size_t at) {
    return Get16(bytes, at) | static_cast<std::uint32_t>(Get16(bytes, at + 2)) << 16;
}

DizRead Fault(ArchiveFault fault) {
    DizRead read;
    read.fault = fault;
    return read;
}

// n bytes at offset into out; false with the fault in read when the file
// cannot give them all.
bool ReadExactly(ArchiveBytes& archive, std::uint64_t offset, std::size_t n, std::string& out, DizRead& read) {
    Status status = archive.ReadAt(offset, n, out);
    if (!status.ok()) {
        read = Fault(ArchiveFault::Unreadable);
        read.why = std::move(status);
        return false;
    }
    if (out.size() < n) {
        read = Fault(ArchiveFault::Truncated);
        return false;
    }
    return true;
}

bool SameName(std::string_view name, std::string_view wanted) {
    return name.size() == wanted.size() &&
           std::equal(name.begin(), name.end(), wanted.begin(), [](char a, char b) {
               return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
           });
}

// Where the central directory lies, as the end record tells.
struct Directory {
    std::uint64_t start = 0;  // in the file
    std::uint32_t size = 0;
    std::uint64_t shift = 0;  // added to the offsets it gives: the bytes before the archive (a self-extractor's)
};

// The central directory of the archive, from its end record, the last one
// in the file's tail; false with the fault in read.
bool FindDirectory(ArchiveBytes& archive, Directory& dir, DizRead& read) {
    const std::uint64_t size = archive.size();
    const std::uint64_t tail_size = std::min<std::uint64_t>(size, kZip64LocatorSize + kEndSize + kMostComment);
    const std::uint64_t tail_start = size - tail_size;
    std::string tail;
    if (!ReadExactly(archive, tail_start, static_cast<std::size_t>(tail_size), tail, read))
        return false;
    std::size_t at = tail.size() < kEndSize ? std::string::npos : tail.size() - kEndSize;
    for (; at != std::string::npos; at = at == 0 ? std::string::npos : at - 1) {
        if (Get32(tail, at) == kEndSignature && at + kEndSize + Get16(tail, at + 20) <= tail.size())
            break;
    }
    if (at == std::string::npos) {
        // No end record: a ZIP that begins as one was cut short.
        std::string head;
        const bool zip = size >= 4 && ReadExactly(archive, 0, 4, head, read) && Get32(head, 0) == kLocalSignature;
        if (read.fault == ArchiveFault::Unreadable)
            return false;
        read = Fault(zip ? ArchiveFault::Truncated : ArchiveFault::Damaged);
        return false;
    }
    const std::uint16_t disk = Get16(tail, at + 4), dir_disk = Get16(tail, at + 6);
    const std::uint16_t entries = Get16(tail, at + 10);
    dir.size = Get32(tail, at + 12);
    const std::uint32_t offset = Get32(tail, at + 16);
    const bool locator = at >= kZip64LocatorSize && Get32(tail, at - kZip64LocatorSize) == kZip64LocatorSignature;
    if (locator || disk == 0xFFFF || entries == 0xFFFF || dir.size == kZip64Mark || offset == kZip64Mark) {
        read = Fault(ArchiveFault::Zip64);
        return false;
    }
    const std::uint64_t end = tail_start + at;
    // One disk only; the directory just before its end record.
    if (disk != 0 || dir_disk != 0 || dir.size > end || offset > end - dir.size) {
        read = Fault(ArchiveFault::Damaged);
        return false;
    }
    if (dir.size > kMaxCentralDirectory) {
        read = Fault(ArchiveFault::TooLarge);
        return false;
    }
    dir.start = end - dir.size;
    dir.shift = dir.start - offset;
    return true;
}

// The entry's bytes as stored, inflated when deflated, into text.
bool Expand(std::uint16_t method, std::string_view data, std::uint32_t size, std::string& text) {
    if (method == kStored) {
        text.assign(data);
        return data.size() == size;
    }
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    // One byte more than its size: a stream that gives more is damaged.
    text.assign(static_cast<std::size_t>(size) + 1, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(text.data());
    stream.avail_out = static_cast<uInt>(text.size());
    const int result = inflate(&stream, Z_FINISH);
    const uLong got = stream.total_out;
    inflateEnd(&stream);
    text.resize(static_cast<std::size_t>(got));
    return result == Z_STREAM_END && got == size;
}

// Memory given as an archive.
class MemoryBytes : public ArchiveBytes {
public:
    explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    Status ReadAt(std::uint64_t offset, std::size_t n, std::string& out) override {
        out.assign(offset < bytes_.size() ? bytes_.substr(static_cast<std::size_t>(offset), n) : std::string_view());
        return Status();
    }

private:
    std::string_view bytes_;
};

// A file open through the Env, of the size it had when opened.
class FileBytes : public ArchiveBytes {
public:
    FileBytes(File& file, std::uint64_t size) : file_(file), size_(size) {}
    std::uint64_t size() const override { return size_; }
    Status ReadAt(std::uint64_t offset, std::size_t n, std::string& out) override {
        out.clear();
        if (Status status = file_.Seek(offset); !status.ok())
            return status;
        out.resize(n);
        std::size_t have = 0;
        while (have < n) {
            std::size_t got = 0;
            if (Status status = file_.Read(out.data() + have, n - have, got); !status.ok())
                return status;
            if (got == 0)
                break;
            have += got;
        }
        out.resize(have);
        return Status();
    }

private:
    File& file_;
    std::uint64_t size_;
};

}  // namespace

DizRead ReadDiz(ArchiveBytes& archive) {
    DizRead read;
    Directory dir;
    if (!FindDirectory(archive, dir, read))
        return read;
    std::string listing;
    if (!ReadExactly(archive, dir.start, dir.size, listing, read))
        return read;

    // The first entry of the name, at the top of the archive.
    std::size_t at = 0;
    for (;;) {
        if (at + kCentralSize > listing.size())
            return read;  // none
        if (Get32(listing, at) != kCentralSignature)
            return Fault(ArchiveFault::Damaged);
        const std::size_t name = Get16(listing, at + 28), extra = Get16(listing, at + 30);
        const std::size_t comment = Get16(listing, at + 32);
        if (at + kCentralSize + name + extra + comment > listing.size())
            return Fault(ArchiveFault::Damaged);
        if (SameName(std::string_view(listing).substr(at + kCentralSize, name), kDizName))
            break;
        at += kCentralSize + name + extra + comment;
    }
    const std::uint16_t flags = Get16(listing, at + 8);
    const std::uint16_t method = Get16(listing, at + 10);
    const std::uint32_t crc = Get32(listing, at + 16);
    const std::uint32_t packed = Get32(listing, at + 20), size = Get32(listing, at + 24);
    const std::uint32_t local = Get32(listing, at + 42);
    if ((flags & kEncryptedFlags) != 0 || method == kAesMethod)
        return Fault(ArchiveFault::Encrypted);
    if (packed == kZip64Mark || size == kZip64Mark || local == kZip64Mark)
        return Fault(ArchiveFault::Zip64);
    if (method != kStored && method != kDeflated) {
        read = Fault(ArchiveFault::Method);
        read.method = method;
        return read;
    }
    if (size > kMaxDizBytes || packed > kMaxDizBytes)
        return Fault(ArchiveFault::TooLarge);

    // The entry's own header, then its data, all before the directory.
    const std::uint64_t header = dir.shift + local;
    if (header > dir.start || dir.start - header < kLocalSize)
        return Fault(ArchiveFault::Damaged);
    std::string bytes;
    if (!ReadExactly(archive, header, kLocalSize, bytes, read))
        return read;
    if (Get32(bytes, 0) != kLocalSignature)
        return Fault(ArchiveFault::Damaged);
    const std::uint64_t data = header + kLocalSize + Get16(bytes, 26) + Get16(bytes, 28);
    if (data > dir.start || dir.start - data < packed)
        return Fault(ArchiveFault::Damaged);
    if (!ReadExactly(archive, data, packed, bytes, read))
        return read;
    if (!Expand(method, bytes, size, read.text) ||
        crc32(0L, reinterpret_cast<const Bytef*>(read.text.data()), static_cast<uInt>(read.text.size())) != crc)
        return Fault(ArchiveFault::Damaged);
    read.found = true;
    return read;
}

DizRead ReadDizIn(std::string_view archive) {
    MemoryBytes bytes(archive);
    return ReadDiz(bytes);
}

DizRead ReadDizFile(Env& sys, const std::string& path) {
    File file;
    FileInfo info;
    Status status = OpenFile(sys, path, OpenMode::Read, file);
    if (status.ok())
        status = file.Identify(info);
    if (!status.ok()) {
        DizRead read = Fault(ArchiveFault::Unreadable);
        read.why = std::move(status);
        return read;
    }
    FileBytes bytes(file, info.size);
    return ReadDiz(bytes);
}

}  // namespace qx
