// Archives of arbitrary bytes, read from memory as the reader reads a file:
// it reads the FILE_ID.DIZ or tells why not, never both, never more than
// its limit, and what it read becomes the lines of a description that keep
// a page's bounds.
#include <cstdint>
#include <string>
#include <string_view>

#include "describing.h"
#include "fuzz_check.h"
#include "pagerows.h"
#include "ziparchive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const qx::DizRead read = qx::ReadDizIn(bytes);
    FUZZ_CHECK(read.method == 0 || read.fault == qx::ArchiveFault::Method);
    if (read.fault != qx::ArchiveFault::None) {
        FUZZ_CHECK(!read.found && read.text.empty());
        FUZZ_CHECK(read.fault != qx::ArchiveFault::Unreadable);  // memory gives what it holds
        return 0;
    }
    FUZZ_CHECK(read.text.size() <= qx::kMaxDizBytes);
    FUZZ_CHECK(read.found || read.text.empty());
    const std::vector<std::string> lines = qx::DizLines(read.text);
    FUZZ_CHECK(lines.size() <= qx::kDescriptionLines);
    for (const std::string& line : lines) {
        FUZZ_CHECK(!line.empty() && line.size() <= qx::kDescriptionWidth);
        FUZZ_CHECK(line.find_first_of("\r\n\t") == std::string::npos);
        FUZZ_CHECK(line.front() != ' ' && line.back() != ' ');
    }
    return 0;
}
