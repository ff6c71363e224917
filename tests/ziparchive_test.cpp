// The FILE_ID.DIZ of ZIP archives made here, whole and in every way an
// upload can be broken, read from memory and from a file through the Env.
#include "ziparchive.h"

#include <gtest/gtest.h>

#include "faultenv.h"
#include "testutil.h"
#include "zipfixture.h"

using namespace qx;
using qxtest::ZipBytes;
using qxtest::ZipEntry;
using qxtest::ZipOptions;

namespace {

// The text is 64 bytes long, so the cases below that declare a size of 10 contradict it.
const std::string kDiz = "QMODEM 4.6 - the terminal program\r\nwith Zmodem and a host mode\r\n";

// Sets the four bytes at `at` of bytes, little-endian.
std::string Patched32(std::string bytes, std::size_t at, std::uint32_t value) {
    std::string four;
    qxtest::Put32(four, value);
    // Four bytes give way to four, so the length and every other offset stay as they were; the
    // string came by value, which leaves the caller's archive whole.
    bytes.replace(at, 4, four);
    return bytes;
}

// Where the central directory begins, as the end record (the last 22
// bytes of an archive without a comment) says.
std::size_t CentralAt(const std::string& bytes) {
    // Holds only for archives built without a comment, as one would push the end record further
    // from the end of the file.
    const std::size_t end = bytes.size() - 22;
    std::size_t at = 0;
    // The offset lies 16 bytes into the end record, low byte first, so the loop starts from the
    // highest byte: 2A 01 00 00 gives 0x12A.
    for (int i = 3; i >= 0; i--)
        at = at << 8 | static_cast<unsigned char>(bytes[end + 16 + static_cast<std::size_t>(i)]);
    return at;
}

// The program comes first so that the description's header is not at offset 0 and the reader has
// to follow the directory to it. The flag changes only how the description is packed.
std::string Diz(bool deflate = true) {
    return ZipBytes({{"QMODEM.EXE", std::string(300, 'x'), true}, {"FILE_ID.DIZ", kDiz, deflate}});
}

// An archive whose central directory is above the reader's limit.
std::string HugeDirectory() {
    std::vector<ZipEntry> entries;
    // 70 names of 60000 bytes make 4,200,000, just over the 4,194,304 of 4 MiB; 69 would stay
    // below it. Each name still fits the 16-bit length field of a ZIP header.
    for (int i = 0; i < 70; i++)
        entries.push_back({std::string(60000, static_cast<char>('A' + i % 26)), ""});
    // A description that could be found stands last, so only the limit accounts for the refusal.
    entries.push_back({"FILE_ID.DIZ", kDiz});
    return ZipBytes(entries);
}

}  // namespace

// Each row pairs an archive with the fault, the found flag and the text expected. An archive that
// is sound but has no description at its top level is no fault: it gives None with found false.
TEST(ZipArchive, ReadsTheDescriptionOrTellsWhyNot) {
    using F = ArchiveFault;
    const std::string whole = Diz();
    // Offsets in the patched rows come from the ZIP layout. A directory entry has 46 fixed bytes
    // and then its name, so 46 + 10 for QMODEM.EXE reaches the second entry, and 42 more its local
    // header offset. The cut at 40 keeps just the first local header, 30 bytes and the 10 of the
    // name. Both cuts lose the end record, as plain text lacks it, yet they must be told as
    // Truncated and not Damaged.
    const struct {
        const char* label;
        std::string bytes;
        F fault;
        bool found;
        std::string text;
    } cases[] = {
        {"stored", Diz(false), F::None, true, kDiz},
        {"deflated", whole, F::None, true, kDiz},
        {"named in small letters", ZipBytes({{"file_id.diz", "small", true}}), F::None, true, "small"},
        {"after other entries, with a comment",
         ZipBytes({{"A", "a"}, {"B", "b", true}, {"FILE_ID.DIZ", "third"}}, {.comment = "made by hand"}), F::None,
         true, "third"},
        {"the first of two", ZipBytes({{"FILE_ID.DIZ", "one"}, {"FILE_ID.DIZ", "two"}}), F::None, true, "one"},
        {"behind a self-extractor's program", ZipBytes({{"FILE_ID.DIZ", kDiz, true}}, {.prefix = "MZ" + std::string(900, '\x90')}),
         F::None, true, kDiz},
        {"empty", ZipBytes({{"FILE_ID.DIZ", ""}}), F::None, true, ""},
        {"no FILE_ID.DIZ", ZipBytes({{"README.TXT", "hello", true}}), F::None, false, ""},
        {"one in a folder only", ZipBytes({{"DOCS/FILE_ID.DIZ", "deep"}}), F::None, false, ""},
        {"no entries at all", ZipBytes({}), F::None, false, ""},

        {"no ZIP at all", "just some text, no archive\r\n", F::Damaged, false, ""},
        {"an empty file", "", F::Damaged, false, ""},
        {"a checksum that fails", ZipBytes({{"FILE_ID.DIZ", kDiz, true, 0, {}, 0x12345678u}}), F::Damaged, false, ""},
        {"a deflate stream that fails",
         ZipBytes({{"FILE_ID.DIZ", "\xff\xff\xff\xff not deflate", false, 0, std::uint16_t{8}}}), F::Damaged, false, ""},
        {"inflating to more than it says",
         ZipBytes({{"FILE_ID.DIZ", kDiz, true, 0, {}, {}, {}, std::uint32_t{10}}}), F::Damaged, false, ""},
        {"stored, its sizes apart", ZipBytes({{"FILE_ID.DIZ", kDiz, false, 0, {}, {}, {}, std::uint32_t{10}}}),
         F::Damaged, false, ""},
        {"a directory entry without its signature", Patched32(whole, CentralAt(whole), 0), F::Damaged, false, ""},
        {"an entry's own header gone", Patched32(ZipBytes({{"FILE_ID.DIZ", kDiz, true}}), 0, 0x01020304), F::Damaged,
         false, ""},
        {"an entry said to be past the directory",
         Patched32(Diz(false), CentralAt(Diz(false)) + 46 + 10 + 42, 0x00FFFFF0), F::Damaged, false, ""},

        {"cut short", whole.substr(0, whole.size() / 2), F::Truncated, false, ""},
        {"cut after its first header", whole.substr(0, 40), F::Truncated, false, ""},

        {"encrypted", ZipBytes({{"FILE_ID.DIZ", kDiz, false, 0x0001}}), F::Encrypted, false, ""},
        {"encrypted with AES", ZipBytes({{"FILE_ID.DIZ", kDiz, false, 0, std::uint16_t{99}}}), F::Encrypted, false, ""},
        {"zip64", ZipBytes({{"FILE_ID.DIZ", kDiz}}, {.zip64_locator = true}), F::Zip64, false, ""},
        {"a zip64 entry", ZipBytes({{"FILE_ID.DIZ", kDiz, false, 0, {}, {}, 0xFFFFFFFFu, 0xFFFFFFFFu}}), F::Zip64, false,
         ""},
        {"a FILE_ID.DIZ of 100 KiB", ZipBytes({{"FILE_ID.DIZ", std::string(100 * 1024, ' '), true}}), F::TooLarge,
         false, ""},
        {"one said to be 4 GB", ZipBytes({{"FILE_ID.DIZ", kDiz, true, 0, {}, {}, {}, 0xFFFFFFF0u}}), F::TooLarge, false,
         ""},
        {"a directory above 4 MiB", HugeDirectory(), F::TooLarge, false, ""},
        {"imploded", ZipBytes({{"FILE_ID.DIZ", kDiz, false, 0, std::uint16_t{6}}}), F::Method, false, ""},
    };
    qxtest::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string file = dir.File("TEST.ZIP");
        qxtest::WriteFile(file, c.bytes);
        // Both reads are finished before the first check, and both must meet the same
        // expectations.
        for (const DizRead& read : {ReadDizIn(c.bytes), ReadDizFile(DefaultEnv(), file)}) {
            EXPECT_EQ(read.fault, c.fault);
            EXPECT_EQ(read.found, c.found);
            // A read that finds nothing must leave the text empty, with no partly unpacked bytes
            // in it.
            EXPECT_EQ(read.text, c.found ? c.text : "");
            // The method is given only with the Method fault, here 6; the AES row, whose method is
            // 99, must still leave it at 0.
            EXPECT_EQ(read.method, c.fault == F::Method ? 6 : 0);
        }
    }
}

TEST(ZipArchive, AFileThatCannotBeReadIsTold) {
    qxtest::TempDir dir;
    const std::string file = dir.File("QMODEM.ZIP");
    DizRead read = ReadDizFile(DefaultEnv(), file);
    EXPECT_EQ(read.fault, ArchiveFault::Unreadable);
    EXPECT_TRUE(read.why.Is(Status::Code::Missing));

    // A directory now takes the archive's name, which must be told apart from a missing file.
    ASSERT_TRUE(qxtest::MakeDir(file));
    read = ReadDizFile(DefaultEnv(), file);
    EXPECT_EQ(read.fault, ArchiveFault::Unreadable);
    EXPECT_TRUE(read.why.Is(Status::Code::NotRegular));
    // The name has to be free again before the archive can be written under it.
    ASSERT_TRUE(qxtest::RemoveFile(file));

    // Each read of the archive failing in turn: the end, the directory,
    // the entry's header, its data.
    qxtest::WriteFile(file, Diz());
    for (int n = 1; n <= 4; n++) {
        SCOPED_TRACE(n);
        // A new environment each round starts the count of reads from the beginning, so n means
        // the n-th read of this run.
        qxtest::FaultEnv faults;
        faults.FailAt(qxtest::Call::Read, n);
        read = ReadDizFile(faults, file);
        // Shows that the n-th read was really reached; otherwise the round would prove nothing.
        EXPECT_TRUE(faults.faulted());
        EXPECT_EQ(read.fault, ArchiveFault::Unreadable);
        EXPECT_EQ(read.why.reason(), qxtest::FaultEnv::kInjected);
    }
    qxtest::FaultEnv counted;
    EXPECT_TRUE(ReadDizFile(counted, file).found);
    // Ties the loop's bound to the reader: if it comes to need more or fewer than four reads, this
    // fails and the loop above must change with it.
    EXPECT_EQ(counted.calls(qxtest::Call::Read), 4);
}
