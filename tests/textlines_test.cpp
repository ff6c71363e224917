#include "textlines.h"

#include <gtest/gtest.h>

#include "testutil.h"

using namespace qx;

namespace {

std::vector<std::string> ReadLines(const std::string& text) {
    qxtest::TempDir dir;
    qxtest::WriteFile(dir.File("t"), text);
    File file;
    EXPECT_EQ(OpenForReading(dir.File("t"), file), OpenStatus::Ok);
    LineReader reader(file);
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.Next(line))
        lines.emplace_back(line);
    EXPECT_FALSE(reader.failed());
    return lines;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(LineReader, DosTextRules) {
    struct Case {
        const char* what;
        std::string text;
        Lines lines;
    } cases[] = {
        {"empty file", "", {}},
        {"crlf", "a\r\nb\r\n", {"a", "b"}},
        {"last line without end", "a\nb", {"a", "b"}},
        {"empty lines count", "\n\r\n\n", {"", "", ""}},
        {"returns dropped anywhere", "a\rb\r\r\nc\r", {"ab", "c"}},
        {"only returns after the last end", "a\n\r\r", {"a"}},
        {"0x1A ends the text", "a\nb\x1A" "c\nd\n", {"a", "b"}},
        {"0x1A at a line start", "a\n\x1A" "b\n", {"a"}},
        {"nul bytes are kept", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadLines(c.text), c.lines) << c.what;
}

TEST(LineReader, LinesAreReadWholeAcrossBuffers) {
    std::string longline(200000, 'x');
    longline[70000] = '\r';
    std::string want = longline;
    want.erase(70000, 1);
    EXPECT_EQ(ReadLines("a\n" + longline + "\r\nb"), (Lines{"a", want, "b"}));
    EXPECT_EQ(ReadLines(longline + "\x1A" + "tail"), (Lines{want}));
    EXPECT_EQ(ReadLines(std::string(90, 'n') + "\r\n"), (Lines{std::string(90, 'n')}));
}

TEST(LineReader, ReadErrorIsReported) {
    qxtest::TempDir dir;
    File file;
    ASSERT_EQ(OpenForReading(dir.path(), file), OpenStatus::Ok);  // a directory cannot be read
    LineReader reader(file);
    std::string_view line;
    EXPECT_FALSE(reader.Next(line));
    EXPECT_TRUE(reader.failed());
}
