// FILES.BBS lists of arbitrary bytes: the first line names the files asked
// for (a blank between them), the rest is the list. Each name gets the
// lines of one entry at most, within the bounds of an entry, and those
// lines become a description that keeps a page's bounds.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "describing.h"
#include "filesbbs.h"
#include "fuzz_check.h"
#include "pagerows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t end = input.find('\n');
    const std::string_view first = input.substr(0, end);
    const std::string_view text = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    std::vector<std::string> names;
    for (std::size_t at = 0; at <= first.size() && names.size() < 8;) {
        const std::size_t blank = std::min(first.find(' ', at), first.size());
        if (blank > at)
            names.emplace_back(first.substr(at, blank - at));
        at = blank + 1;
    }
    const auto entries = qx::FindEntries(text, names);
    FUZZ_CHECK(entries.size() == names.size());
    for (const auto& entry : entries) {
        if (!entry)
            continue;
        FUZZ_CHECK(!entry->empty() && entry->size() <= qx::kMaxEntryLines);
        for (const std::string& line : *entry)
            FUZZ_CHECK(line.find('\n') == std::string::npos && line.find('\x1A') == std::string::npos);
        for (bool utf8 : {false, true}) {
            const std::vector<std::string> lines = qx::DescriptionLines(*entry, utf8);
            FUZZ_CHECK(lines.size() <= qx::kDescriptionLines);
            for (const std::string& line : lines) {
                FUZZ_CHECK(!line.empty() && line.size() <= qx::kDescriptionWidth);
                FUZZ_CHECK(line.front() != ' ' && line.back() != ' ' && line.find('\t') == std::string::npos);
            }
        }
    }
    return 0;
}
