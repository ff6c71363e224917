#include "textcodes.h"

#include <cstdint>
#include <cstring>

#include "cp437.h"

namespace qx {

namespace {

// The characters of Windows-1252 at 0x80 to 0x9F, as the WHATWG encoding
// standard maps them (the five it leaves unused stand for themselves); the
// bytes below are ASCII and those from 0xA0 Latin-1, the code points of
// their own values.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

std::optional<ByteOrderMark> ByteOrderMarkOf(std::string_view text) {
    static constexpr char kUtf8[] = {'\xEF', '\xBB', '\xBF'}, kLittle[] = {'\xFF', '\xFE'}, kBig[] = {'\xFE', '\xFF'};
    static constexpr struct {
        std::string_view bytes;
        Encoding encoding;
        bool big_endian;
    } kMarks[] = {
        {{kUtf8, sizeof kUtf8}, Encoding::Utf8, false},
        {{kLittle, sizeof kLittle}, Encoding::Utf16, false},
        {{kBig, sizeof kBig}, Encoding::Utf16, true},
    };
    for (const auto& mark : kMarks) {
        if (text.starts_with(mark.bytes))
            return ByteOrderMark{mark.encoding, mark.big_endian, mark.bytes.size()};
    }
    return std::nullopt;
}

bool IsHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

char32_t JoinSurrogates(char32_t high, char32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

std::size_t TextDecoder::TakeMark(std::string_view head) {
    const std::optional<ByteOrderMark> mark = ByteOrderMarkOf(head);
    encoding_ = asked_.value_or(mark ? mark->encoding : Encoding::Utf8);
    // Without its mark, UTF-16 whose first character has its zero byte
    // first (ASCII, as a header line's is) is big-endian.
    if (!mark && encoding_ == Encoding::Utf16)
        big_endian_ = head.size() >= 2 && head[0] == '\0' && head[1] != '\0';
    // A mark of another encoding than the one asked for is text.
    if (!mark || mark->encoding != encoding_)
        return 0;
    big_endian_ = mark->big_endian;
    return mark->size;
}

std::string_view TextDecoder::Decode(std::string_view bytes) {
    cut_ = 0;
    switch (encoding_) {
    case Encoding::Utf8:
        return CheckUtf8(bytes);
    case Encoding::Utf16:
        return DecodeUtf16(bytes);
    case Encoding::Cp1252:
        break;
    }
    return DecodeCp1252(bytes);
}

std::string_view TextDecoder::CheckUtf8(std::string_view bytes) {
    const char* p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t at = 0;
    while (at < n) {
        if (n - at >= 8) {
            // Eight bytes of ASCII at a time, as most of a file is.
            std::uint64_t eight;
            std::memcpy(&eight, p + at, 8);
            if ((eight & 0x8080808080808080ULL) == 0) {
                at += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(p[at]) < 0x80) {
            at++;
            continue;
        }
        if (const std::size_t len = Utf8Length(bytes.substr(at)); len > 0) {
            at += len;
            continue;
        }
        if (Utf8SequenceLength(p[at]) > n - at)
            cut_ = n - at;
        else
            bad_ = true;
        break;
    }
    return bytes.substr(0, at);
}

std::string_view TextDecoder::DecodeUtf16(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    auto unit = [&](std::size_t at) -> char32_t {
        return big_endian_ ? p[at] << 8 | p[at + 1] : p[at] | p[at + 1] << 8;
    };
    text_.clear();
    std::size_t at = 0;
    for (; n - at >= 2; at += 2) {
        char32_t c = unit(at);
        if (IsLowSurrogate(c)) {
            bad_ = true;
            return text_;
        }
        if (IsHighSurrogate(c)) {
            if (n - at < 4)
                break;
            const char32_t low = unit(at + 2);
            if (!IsLowSurrogate(low)) {
                bad_ = true;
                return text_;
            }
            c = JoinSurrogates(c, low);
            at += 2;
        }
        if (c < 0x80)
            text_ += static_cast<char>(c);
        else
            AppendUtf8(text_, c);
    }
    cut_ = n - at;
    return text_;
}

std::string_view TextDecoder::DecodeCp1252(std::string_view bytes) {
    text_.clear();
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            text_ += c;
        else
            AppendUtf8(text_, b < 0xA0 ? kCp1252High[b - 0x80] : b);
    }
    return text_;
}

}  // namespace qx
