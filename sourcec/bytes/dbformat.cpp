/*
 * Translates the download database between its file bytes and structs, copying each field to or
 * from a fixed offset, so that neither struct padding nor the host's byte order reaches the file.
 * The encoders and decoders mirror each other, so an offset changed in one must change in its
 * counterpart and in the header's inline readers. The whole-record functions go through the
 * single-field ones, which also work on a record where it lies.
 */
#include "dbformat.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace qx {

namespace {

void PutU16(char* out, std::uint16_t v) {
    out[0] = static_cast<char>(v & 0xFF);
    out[1] = static_cast<char>(v >> 8);
}

void PutU32(char* out, std::uint32_t v) {
    for (int i = 0; i < 4; i++)
        out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t GetU32(const char* in) {
    std::uint32_t v = 0;
    // From the top byte down; the cast to unsigned char keeps a byte of 0x80 or more from
    // sign-extending over the bits already read.
    for (int i = 3; i >= 0; i--)
        v = v << 8 | static_cast<unsigned char>(in[i]);
    return v;
}

}  // namespace

void EncodeHed(const FILCTR_HED& hed, char* out) {
    std::memcpy(out, hed.start_date.data(), kDateSize);
    std::memcpy(out + 10, hed.last_date.data(), kDateSize);
    PutU32(out + 20, hed.num_fildls);
    PutU32(out + 24, hed.num_cdroms);
    out[28] = hed.update;
}

FILCTR_HED DecodeHed(const char* in) {
    FILCTR_HED hed;
    std::memcpy(hed.start_date.data(), in, kDateSize);
    std::memcpy(hed.last_date.data(), in + 10, kDateSize);
    hed.num_fildls = GetU32(in + 20);
    hed.num_cdroms = GetU32(in + 24);
    hed.update = in[28];
    return hed;
}

void EncodeRec(const FILCTR_REC& rec, char* out) {
    std::memcpy(out, rec.fil_name.data(), kNameSize);
    EncodeRecCount(out, rec.fil_cnt);
    EncodeRecDate(out, rec.fil_lastdate);
}

FILCTR_REC DecodeRec(const char* in) {
    FILCTR_REC rec;
    std::memcpy(rec.fil_name.data(), in, kNameSize);
    rec.fil_cnt = DecodeRecCount(in);
    rec.fil_lastdate = DecodeRecDate(in);
    return rec;
}

DateText DecodeRecDate(const char* rec) {
    DateText date;
    std::memcpy(date.data(), rec + 14, kDateSize);
    return date;
}

void EncodeRecCount(char* rec, std::int16_t cnt) {
    // The cast keeps the bit pattern: -2 is stored as FE FF, which DecodeRecCount turns back into
    // -2.
    PutU16(rec + 12, static_cast<std::uint16_t>(cnt));
}

void EncodeRecDate(char* rec, const DateText& date) {
    std::memcpy(rec + 14, date.data(), kDateSize);
}

FILCTR_HED NewDBS(const DateText& today) {
    FILCTR_HED hed;
    hed.start_date = today;
    hed.last_date = today;
    hed.num_fildls = 0;
    hed.num_cdroms = 0;
    hed.update = 'y';
    return hed;
}

std::string EncodeDatabase(const FILCTR_HED& hed, const std::vector<FILCTR_REC>& recs) {
    std::string bytes(kHedSize + kRecSize * recs.size(), '\0');
    EncodeHed(hed, bytes.data());
    char* out = bytes.data() + kHedSize;
    for (const FILCTR_REC& rec : recs) {
        EncodeRec(rec, out);
        out += kRecSize;
    }
    return bytes;
}

FileName MakeFileName(std::string_view name) {
    FileName out;
    // Filled before the copy, so a name shorter than 12 bytes keeps spaces after it.
    out.fill(' ');
    std::memcpy(out.data(), name.data(), std::min(name.size(), kNameSize));
    return out;
}

std::int16_t AddCount(std::int16_t cnt, std::int64_t more) {
    // Summed in 64 bits before clamping: 32767 plus 1 makes 32768, which becomes 32767 rather than
    // -32768.
    std::int64_t sum = cnt + more;
    sum = std::clamp<std::int64_t>(sum, std::numeric_limits<std::int16_t>::min(),
                                   std::numeric_limits<std::int16_t>::max());
    return static_cast<std::int16_t>(sum);
}

std::uint32_t AddTotal(std::uint32_t total, std::uint64_t more) {
    const std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
    // Compared by subtraction, as total + more could itself wrap: for a total of 4294967290 the
    // room left is 5, and a more of 5 or above gives the limit.
    if (more >= limit - total)
        return static_cast<std::uint32_t>(limit);
    return static_cast<std::uint32_t>(total + more);
}

}  // namespace qx
