// The text-line reader on arbitrary files, checked against the rules it
// follows: every CR dropped, 0x1A ends the text, a last line without its
// line end still counts unless it is empty.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "fuzz_check.h"
#include "platform.h"
#include "textlines.h"

namespace {

std::vector<std::string> ExpectedLines(std::string_view data) {
    std::string text(data.substr(0, data.find('\x1A')));
    std::erase(text, '\r');
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos)
            break;
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const int fd = ::memfd_create("nodelist", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::write(fd, data, size) == static_cast<ssize_t>(size));
    FUZZ_CHECK(::lseek(fd, 0, SEEK_SET) == 0);
    qx::File file(qx::DefaultEnv(), fd);

    const std::vector<std::string> expected = ExpectedLines(bytes);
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
    return 0;
}
