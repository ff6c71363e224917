/*
 * Turns counted log positions into lines of text and back, and works out whether a log may be read
 * on from its last position. Decoding is strict: it takes numbers, hashes and path escapes only in
 * the one spelling that encoding gives them, and a single bad line discards the whole list.
 * LastBlock, HashBlock and ResumeOf work as a chain: the first picks the bytes to hash, the second
 * hashes them, and the third compares that hash with the stored one. No state is kept between
 * calls.
 */
#include "logpositions.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

namespace qx {

namespace {

constexpr std::string_view kFirstLine = "qxkit positions 1";

void PutNumber(std::string& out, std::uint64_t n) {
    out += std::to_string(n);
}

void PutHex(std::string& out, std::uint64_t n) {
    // Sixteen digits and the terminating zero; the zero padding matters because Hex takes exactly
    // 16 digits.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(n));
    out += hex;
}

// Shared by PutPath and Path, so that both agree on which bytes are escaped. The cast keeps bytes
// from 0x80 up out of the control range where char is signed.
bool IsEscaped(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F || c == '\\';
}

void PutPath(std::string& out, std::string_view path) {
    for (char c : path) {
        if (!IsEscaped(c)) {
            out += c;
            continue;
        }
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
        out += hex;
    }
}

// Lower case only, as PutHex and PutPath write it.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The next field of a line, up to a space or its end.
std::string_view Field(std::string_view& line) {
    // Without a space the whole rest is the field and line becomes empty; further calls then give
    // empty fields, which Decimal and Hex refuse.
    const std::size_t space = line.find(' ');
    const std::string_view field = line.substr(0, space);
    line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
    return field;
}

std::optional<std::uint64_t> Decimal(std::string_view text) {
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as the product could wrap. With n at 1844674407370955161, a
        // digit 5 gives exactly UINT64_MAX and passes, while 6 lowers the bound to
        // 1844674407370955160 and is refused.
        if (n > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

std::optional<std::uint64_t> Hex(std::string_view text) {
    if (text.size() != 16)
        return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return std::nullopt;
        n = n << 4 | static_cast<std::uint64_t>(digit);
    }
    return n;
}

std::optional<std::string> Path(std::string_view text) {
    std::string path;
    for (std::size_t i = 0; i < text.size(); i++) {
        if (IsEscaped(text[i]) && text[i] != '\\')
            return std::nullopt;
        if (text[i] != '\\') {
            path += text[i];
            continue;
        }
        // The length test comes first, so that the three bytes after the backslash can be indexed.
        if (text.size() - i < 4 || text[i + 1] != 'x' || HexDigit(text[i + 2]) < 0 || HexDigit(text[i + 3]) < 0)
            return std::nullopt;
        const char c = static_cast<char>(HexDigit(text[i + 2]) << 4 | HexDigit(text[i + 3]));
        if (!IsEscaped(c))
            return std::nullopt;  // written as it stands by EncodePositions
        path += c;
        i += 3;
    }
    if (path.empty())
        return std::nullopt;
    return path;
}

std::optional<LogPosition> DecodeLine(std::string_view line) {
    // Each declarator is complete before the next begins, so the Field calls take the fields from
    // left to right. The path is whatever remains, and may therefore hold spaces.
    const std::optional<std::uint64_t> volume = Decimal(Field(line)), index = Decimal(Field(line));
    const std::optional<std::uint64_t> bytes = Decimal(Field(line)), hash = Hex(Field(line));
    std::optional<std::string> path = Path(line);
    if (!volume || !index || !bytes || !hash || !path)
        return std::nullopt;
    return LogPosition{{*volume, *index}, *bytes, *hash, std::move(*path)};
}

}  // namespace

// Each log needs a path that is not empty and an id of its own, or DecodePositions refuses the
// whole text.
std::string EncodePositions(const std::vector<LogPosition>& logs) {
    std::string text(kFirstLine);
    text += '\n';
    for (const LogPosition& log : logs) {
        PutNumber(text, log.id.volume);
        text += ' ';
        PutNumber(text, log.id.index);
        text += ' ';
        PutNumber(text, log.bytes);
        text += ' ';
        PutHex(text, log.hash);
        text += ' ';
        PutPath(text, log.path);
        text += '\n';
    }
    return text;
}

DecodedPositions DecodePositions(std::string_view text) {
    DecodedPositions decoded;
    std::set<std::pair<std::uint64_t, std::uint64_t>> ids;  // each log once
    std::size_t number = 0;
    while (!text.empty()) {
        number++;
        const std::size_t nl = text.find('\n');
        if (nl == std::string_view::npos) {
            decoded.bad_line = number;  // every line ends, the last too
            break;
        }
        const std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl + 1);
        if (number == 1) {
            if (line != kFirstLine) {
                decoded.bad_line = 1;
                break;
            }
            continue;
        }
        std::optional<LogPosition> log = DecodeLine(line);
        if (!log || !ids.insert({log->id.volume, log->id.index}).second) {
            decoded.bad_line = number;
            break;
        }
        decoded.logs.push_back(std::move(*log));
    }
    if (number == 0)
        decoded.bad_line = 1;  // not even the first line
    if (decoded.bad_line != 0)
        decoded.logs.clear();
    return decoded;
}

LogBlock LastBlock(std::uint64_t counted) {
    // The smaller of the two keeps the subtraction from wrapping: 10000 counted bytes give from
    // 5904, size 4096, and 100 give from 0, size 100.
    const std::uint64_t size = std::min(counted, kLastBlock);
    return {counted - size, size};
}

// FNV-1a, 64 bits: enough to tell a rewritten block from the one counted.
std::uint64_t HashBlock(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (char c : bytes) {
        // Without the cast, a byte from 0x80 up would be sign-extended where char is signed and
        // change the hash.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

Resume ResumeOf(const LogPosition* known, std::uint64_t size, std::optional<std::uint64_t> last) {
    if (known == nullptr)
        return Resume::New;
    if (size < known->bytes)
        return Resume::Shorter;
    // A block that could not be hashed counts as changed. A log of unchanged size with the same
    // block continues, with nothing new to read.
    if (!last || *last != known->hash)
        return Resume::Changed;
    return Resume::Continued;
}

}  // namespace qx
