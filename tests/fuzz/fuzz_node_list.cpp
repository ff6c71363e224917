// The text-line reader on arbitrary files, checked against the rules it
// follows: every CR dropped, 0x1A ends the text, a last line without its
// line end still counts unless it is empty. The text is a regular file,
// read a buffer at a time, or a pipe whose writer wrote a few bytes at a
// time, so that lines run across reads at any size of file: the input's size
// picks which, and the size of the pieces.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "memenv.h"
#include "platform.h"
#include "textlines.h"

namespace {

// The lines of the text, as views into text, which holds it without its
// carriage returns and what follows 0x1A.
std::vector<std::string_view> ExpectedLines(std::string_view data, std::string& text) {
    text = data.substr(0, data.find('\x1A'));
    std::erase(text, '\r');
    std::vector<std::string_view> lines;
    const std::string_view rest = text;
    std::size_t start = 0;
    for (;;) {
        const std::size_t nl = rest.find('\n', start);
        if (nl == std::string::npos)
            break;
        lines.push_back(rest.substr(start, nl - start));
        start = nl + 1;
    }
    if (start < rest.size())
        lines.push_back(rest.substr(start));
    return lines;
}

void CheckLines(qx::Env& env, const std::string& path, qx::OpenMode mode, std::string_view bytes) {
    std::string text;
    const std::vector<std::string_view> expected = ExpectedLines(bytes, text);
    qx::File file;
    FUZZ_CHECK(qx::OpenFile(env, path, mode, file).ok());
    qx::LineReader reader(file);
    std::string_view line;
    std::size_t n = 0;
    while (reader.Next(line)) {
        FUZZ_CHECK(n < expected.size());
        FUZZ_CHECK(line == expected[n]);
        // The merger makes a node's database path of each line.
        FUZZ_CHECK(qx::JoinPath(line, "GT_DWNLD.DBS").size() == line.size() + 13);
        n++;
    }
    FUZZ_CHECK(!reader.failed());
    FUZZ_CHECK(n == expected.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    qxtest::MemEnv env;
    // A quarter of the inputs are regular files; the rest pipes, in pieces
    // of 1 to 31 bytes.
    if (size % 4 == 0) {
        FUZZ_CHECK(env.WriteFile("/GT_DWNLD.LST", bytes).ok());
        CheckLines(env, "/GT_DWNLD.LST", qx::OpenMode::Read, bytes);
    } else {
        FUZZ_CHECK(env.MakeFifo("/GT_DWNLD.LST", false, bytes, 1 + size % 31).ok());
        CheckLines(env, "/GT_DWNLD.LST", qx::OpenMode::ReadAny, bytes);
    }
    FUZZ_CHECK(env.open_handles() == 0);
    return 0;
}
