#include "textlines.h"

#include <gtest/gtest.h>

#include "faultenv.h"
#include "testutil.h"

using namespace qx;

namespace {

std::vector<std::string> ReadLines(const std::string& text) {
    qxtest::TempDir dir;
    qxtest::WriteFile(dir.File("t"), text);
    File file;
    EXPECT_TRUE(OpenFile(DefaultEnv(), dir.File("t"), OpenMode::ReadAny, file).ok());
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

// Read line by line and block by block.
TEST(LineReader, ReadErrorIsReported) {
    for (bool blocks : {false, true}) {
        SCOPED_TRACE(blocks ? "blocks" : "lines");
        qxtest::TempDir dir;
        qxtest::WriteFile(dir.File("t"), "a\n" + std::string(kLineBufSize, 'b') + "\nc\n");
        qxtest::FaultEnv env;
        env.FailAt(qxtest::Call::Read, 2);  // after the first buffer
        File file;
        ASSERT_TRUE(OpenFile(env, dir.File("t"), OpenMode::ReadAny, file).ok());
        LineReader reader(file);
        auto next = [&](std::string_view& got) { return blocks ? reader.NextBlock(got) : reader.Next(got); };
        std::string_view got;
        ASSERT_TRUE(next(got));
        EXPECT_EQ(got, blocks ? "a\n" : "a");
        EXPECT_FALSE(next(got));
        EXPECT_TRUE(reader.failed());
    }
}

// The reader looks for 0x1A once per buffer and hands out lines as views into
// it; the text around each buffer boundary is where that could go wrong.
// Every result is checked against the rules applied to the whole text at once.
TEST(LineReader, BufferBoundaries) {
    auto model = [](std::string text) {
        text = text.substr(0, text.find('\x1A'));
        std::erase(text, '\r');
        Lines lines;
        std::size_t from = 0;
        for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
            lines.push_back(text.substr(from, nl - from));
        if (from < text.size())
            lines.push_back(text.substr(from));
        return lines;
    };
    const std::size_t edge = kLineBufSize;
    const std::string line = "    123456 0 0 C:\\FILES\\CHESS.ZIP\r\n";
    for (std::size_t shift = 0; shift < line.size() + 2; shift++) {
        // Whole lines up to a little before the boundary, so that each byte
        // of a line, its CR and its LF in turn fall on the buffer's end.
        std::string text(shift, 'x');
        text += '\n';
        while (text.size() + line.size() < edge + 3 * line.size())
            text += line;
        const struct {
            const char* what;
            std::string text;
        } cases[] = {
            {"lines across the boundary", text},
            {"0x1A just before the boundary", text.substr(0, edge - 1) + "\x1A" + text.substr(edge)},
            {"0x1A first in the next buffer", text.substr(0, edge) + "\x1A" + text.substr(edge)},
            {"0x1A later in the next buffer", text + "\x1A" + line},
            {"a stray CR at the boundary", text.substr(0, edge) + "\r" + text.substr(edge)},
        };
        for (const auto& c : cases)
            EXPECT_EQ(ReadLines(c.text), model(c.text)) << c.what << ", shift " << shift;
    }
}

// Blocks are runs of whole lines as they stand: joined, they are the text up
// to its 0x1A, and each ends in a line end but the text's last.
TEST(LineReader, BlocksAreWholeLines) {
    auto blocks = [](const std::string& text) {
        qxtest::TempDir dir;
        qxtest::WriteFile(dir.File("t"), text);
        File file;
        EXPECT_TRUE(OpenFile(DefaultEnv(), dir.File("t"), OpenMode::ReadAny, file).ok());
        LineReader reader(file);
        Lines got;
        std::string_view block;
        while (reader.NextBlock(block))
            got.emplace_back(block);
        EXPECT_FALSE(reader.failed());
        return got;
    };
    const std::string line = "    123456 0 0 C:\\FILES\\CHESS.ZIP\r\n";
    std::string many;
    while (many.size() < 3 * kLineBufSize)
        many += line;
    const std::string longline(3 * kLineBufSize, 'x');
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"one line", line},
        {"no line end at the end", line + "tail\r"},
        {"lines across buffers", many + "end"},
        {"a line longer than the buffer", "a\n" + longline + "\r\nb"},
        {"0x1A ends the text", many + "ab\x1A" "cd\n"},
        {"0x1A at the start", "\x1A" "a\n"},
    };
    for (const auto& c : cases) {
        const Lines got = blocks(c.text);
        std::string joined;
        for (std::size_t i = 0; i < got.size(); i++) {
            EXPECT_FALSE(got[i].empty()) << c.what;
            if (i + 1 < got.size()) {
                EXPECT_EQ(got[i].back(), '\n') << c.what << ", block " << i;
            }
            joined += got[i];
        }
        EXPECT_EQ(joined, c.text.substr(0, c.text.find('\x1A'))) << c.what;
    }
}

namespace {

// The console's writes of some bytes, each kept whole; the writes from the
// n-th on fail.
class ConsoleRecorder : public EnvWrapper {
public:
    explicit ConsoleRecorder(int fail_from = 0) : EnvWrapper(DefaultEnv()), fail_from_(fail_from) {}
    Status WriteConsole(std::string_view data) override {
        if (data.empty())
            return Status();
        writes.emplace_back(data);
        if (fail_from_ > 0 && static_cast<int>(writes.size()) >= fail_from_)
            return Status::Error(Status::Code::Failed, "No space left on device");
        return Status();
    }
    std::vector<std::string> writes;

private:
    int fail_from_;
};

}  // namespace

// Small pieces gather in the buffer; a piece of half the buffer or more goes
// out as it stands, after what the buffer held, so the bytes keep their
// order; the first failed write is the one the buffer tells.
TEST(ConsoleBuf, LargePiecesGoOutWholeAfterWhatWasBuffered) {
    const std::string large(64, 'L');
    {
        ConsoleRecorder env;
        {
            ConsoleBuf console(env, 100);
            std::ostream out(&console);
            out << "ab" << large << "cd" << std::string(30, 's');
        }
        EXPECT_EQ(env.writes, (Lines{"ab", large, "cd" + std::string(30, 's')}));
    }
    {
        ConsoleRecorder env(2);
        std::string told;
        {
            ConsoleBuf console(env, 100);
            std::ostream out(&console);
            out << "ab" << large << "cd";
            console.pubsync();
            told = console.status().reason();
        }
        EXPECT_EQ(env.writes, (Lines{"ab", large, "cd"}));
        EXPECT_EQ(told, "No space left on device");
    }
}
