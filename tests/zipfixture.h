// ZIP archives made by the tests themselves: local headers, data, the
// central directory and its end record written field by field, the data
// stored or deflated by zlib, and any field set to what a damaged or
// foreign archive holds.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qxtest {

struct ZipEntry {
    std::string name;
    std::string data;
    bool deflate = false;
    std::uint16_t flags = 0;
    // As written, in place of what the data makes them.
    std::optional<std::uint16_t> method{};
    std::optional<std::uint32_t> crc{}, packed{}, size{};
};

struct ZipOptions {
    std::string prefix{};        // bytes before the archive, as a self-extractor has
    std::string comment{};       // the archive's, after its end record
    bool zip64_locator = false;  // a zip64 end locator before the end record
};

inline void Put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

inline void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// data as a raw deflate stream, as a ZIP entry holds it.
inline std::string RawDeflate(std::string_view data) {
    z_stream s{};
    deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, static_cast<uLong>(data.size())), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

inline std::uint32_t Crc(std::string_view data) {
    return static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

inline std::string ZipBytes(const std::vector<ZipEntry>& entries, const ZipOptions& options = {}) {
    std::string out = options.prefix, central;
    for (const ZipEntry& e : entries) {
        const std::string body = e.deflate ? RawDeflate(e.data) : e.data;
        const std::uint16_t method = e.method.value_or(e.deflate ? 8 : 0);
        const std::uint32_t crc = e.crc.value_or(Crc(e.data));
        const std::uint32_t packed = e.packed.value_or(static_cast<std::uint32_t>(body.size()));
        const std::uint32_t size = e.size.value_or(static_cast<std::uint32_t>(e.data.size()));
        const auto offset = static_cast<std::uint32_t>(out.size() - options.prefix.size());
        auto common = [&](std::string& to) {
            Put16(to, 20);  // version needed
            Put16(to, e.flags);
            Put16(to, method);
            Put16(to, 0);       // time
            Put16(to, 0x1AA6);  // date: 1993-05-06
            Put32(to, crc);
            Put32(to, packed);
            Put32(to, size);
            Put16(to, static_cast<std::uint32_t>(e.name.size()));
            Put16(to, 0);  // extra
        };
        Put32(out, 0x04034b50);
        common(out);
        out += e.name + body;

        Put32(central, 0x02014b50);
        Put16(central, 20);  // made by
        common(central);
        Put16(central, 0);  // comment
        Put16(central, 0);  // disk
        Put16(central, 0);  // internal attributes
        Put32(central, 0);  // external attributes
        Put32(central, offset);
        central += e.name;
    }
    const auto cd_offset = static_cast<std::uint32_t>(out.size() - options.prefix.size());
    out += central;
    if (options.zip64_locator) {
        Put32(out, 0x07064b50);
        Put32(out, 0);
        Put32(out, 0);
        Put32(out, 0);
        Put32(out, 1);
    }
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<std::uint32_t>(entries.size()));
    Put16(out, static_cast<std::uint32_t>(entries.size()));
    Put32(out, static_cast<std::uint32_t>(central.size()));
    Put32(out, cd_offset);
    Put16(out, static_cast<std::uint32_t>(options.comment.size()));
    return out + options.comment;
}

}  // namespace qxtest
