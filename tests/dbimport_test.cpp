// The import files read as streams: whatever pieces the file comes in, the
// same records or the same error; what is too long to keep is refused, not
// kept; a read that fails is the file's failure.
#include "dbimport.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testutil.h"

using namespace qx;

namespace {

// An import file that comes n bytes at a time at most. From the rewind
// numbered fail_from on, reads past fail_at fail; from the one numbered
// then_at on it holds `then`, when that is given. (Import reads a file once
// to count its lines, rewinds to take its rows, and rewinds again to find
// where a name given twice was first.)
class Pieces final : public ImportInput {
public:
    Pieces(std::string text, std::size_t n) : text_(std::move(text)), n_(n) {}
    std::size_t fail_at = std::string::npos;
    int fail_from = 0;
    std::string then;
    int then_at = 2;

    Status Read(char* buf, std::size_t n, std::size_t& got) override {
        got = 0;
        const std::size_t end = rewinds_ >= fail_from ? fail_at : std::string::npos;
        if (at_ >= end)
            return Status::Error(Status::Code::Failed, "Input/output error");
        got = std::min({n, n_, text_.size() - at_, end - at_});
        std::memcpy(buf, text_.data() + at_, got);
        at_ += got;
        return Status();
    }
    Status Rewind() override {
        at_ = 0;
        if (++rewinds_ >= then_at && !then.empty())
            text_ = then;
        return Status();
    }

private:
    std::string text_;
    std::size_t n_;
    std::size_t at_ = 0;
    int rewinds_ = 0;
};

// What an import of in took, as text: the records one a line, or the error.
std::string Taken(ImportInput& in, Format format) {
    DbTable table;
    table.Create(FILCTR_HED{});
    ImportTarget target(table);
    ImportError error;
    if (!ImportRows(in, ImportForm{.format = format}, target, error)) {
        if (error.what == ImportError::What::Read)
            return "read: " + error.why.reason();
        return std::to_string(error.line) + ": " + error.reason;
    }
    std::string out;
    for (std::size_t at = 0; at < table.size(); at++) {
        const FILCTR_REC rec = table.Record(at);
        out += std::string(rec.fil_name.data(), rec.fil_name.size()) + "|" + std::to_string(rec.fil_cnt) + "|" +
               std::string(rec.fil_lastdate.data(), rec.fil_lastdate.size()) + "\n";
    }
    return out + std::to_string(target.rows) + " rows";
}

const std::size_t kSizes[] = {1, 2, 3, 5, 7, 64};

}  // namespace

TEST(ImportStream, PiecesOfAnySizeGiveTheSameRecordsAndErrors) {
    const struct {
        Format format;
        std::string text;
    } cases[] = {
        {Format::Csv, "\xEF\xBB\xBF" "name,note,count,last_download\r\n"
                      "\"A,\"\"B\"\"\",\"two\r\nlines, \"\"quoted\"\"\",7,1993-05-02\r\n"
                      "\r\n"
                      "C.ZIP,cr\ralone,  8 ,1993-05-03\n"
                      "D.ZIP,,0,1993-05-04"},
        {Format::Csv, "name,count,last_download\nA.ZIP,1,1993-05-01\n\"A.ZIP\",2,1993-05-01\n"},
        {Format::Csv, "name,count,last_download\nA.ZIP,1,1993-05-01\n\"B.ZIP\n"},
        {Format::Csv, "name,count,last_download\nA.ZIP,1,1993-05-01\n\"B.ZIP\"x,1,1993-05-01\n"},
        {Format::Csv, "name,count,last_download\nA.ZIP,1\n"},
        {Format::Json, "{\"x\": [1, {\"y\": null}], \"files\": [\n"
                       "  {\"name\": \"caf\\u00e9\", \"count\": 3, \"last_download\": \"1993-05-01\", \"n\": true},\n"
                       "  {\"last_download\": \"1993-05-02\", \"count\": 0, \"name\": \"\\\"Q\\\"\"}\n"
                       "], \"z\": \"end\"}\n"},
        {Format::Json, "{\"files\": [{\"name\": \"A\", \"count\": 1, \"last_download\": \"1993-05-01\"},\n"
                       "{\"name\": \"B\", \"count\": 1e3, \"last_download\": \"1993-05-01\"}]}"},
        {Format::Json, "{\"files\": [\n  {\"name\": \"A.ZIP\""},
    };
    for (const auto& c : cases) {
        TextInput whole(c.text);
        const std::string want = Taken(whole, c.format);
        for (std::size_t n : kSizes) {
            Pieces in(c.text, n);
            EXPECT_EQ(Taken(in, c.format), want) << c.text << " in pieces of " << n;
        }
    }
    // What the first case takes, to be sure it is taken at all.
    TextInput first(cases[0].text);
    EXPECT_EQ(Taken(first, Format::Csv), "A,\"B\"       |7|05/02/1993\n"
                                         "C.ZIP       |8|05/03/1993\n"
                                         "D.ZIP       |0|05/04/1993\n"
                                         "3 rows");
}

TEST(ImportStream, AFieldTooLongToBeAValueIsRefusedAndOneNotWantedIsPassedOver) {
    const std::string head = "note,name,count,last_download\n";
    const std::string note(1 << 20, 'n');
    Pieces fine(head + note + ",A.ZIP,1,1993-05-01\n", 1 << 16);
    EXPECT_EQ(Taken(fine, Format::Csv), "A.ZIP       |1|05/01/1993\n1 rows");

    const std::string name = "A.ZIP" + std::string(4092, ' ');  // 4097 bytes
    for (const auto& [text, format] : {
             std::pair{head + "x," + name + ",1,1993-05-01\n", Format::Csv},
             {"{\"files\": [{\"name\": \"" + name + "\", \"count\": 1, \"last_download\": \"1993-05-01\"}]}",
              Format::Json},
         }) {
        Pieces in(text, 1000);
        EXPECT_EQ(Taken(in, format), std::string(format == Format::Csv ? "2" : "1") +
                                         ": 'name' is longer than 4096 bytes");
    }
    Pieces count(head + "x,A.ZIP," + std::string(5000, '1') + ",1993-05-01\n", 1000);
    EXPECT_EQ(Taken(count, Format::Csv), "2: 'count' is longer than 4096 bytes");
}

TEST(ImportStream, AReadThatFailsIsTheFilesFailure) {
    const std::string csv = "name,count,last_download\nA.ZIP,1,1993-05-01\nB.ZIP,2,1993-05-01\n";
    const std::string json = "{\"files\": [{\"name\": \"A\", \"count\": 1, \"last_download\": \"1993-05-01\"}]}";
    for (const auto& [text, format] : {std::pair{csv, Format::Csv}, {json, Format::Json}}) {
        // While the lines are counted, and while the rows are taken.
        for (int from : {0, 1}) {
            for (std::size_t at = 0; at < text.size(); at++) {
                Pieces in(text, 4);
                in.fail_at = at;
                in.fail_from = from;
                EXPECT_EQ(Taken(in, format), "read: Input/output error") << at;
            }
        }
    }
}

TEST(ImportStream, ANameGivenTwiceIsToldWithTheLineItWasFirstGivenOn) {
    const std::string csv = "name,count,last_download\nA.ZIP,1,1993-05-01\nB.ZIP,1,1993-05-01\n"
                            "C.ZIP,1,1993-05-01\nB.ZIP  ,2,1993-05-01\n";
    Pieces in(csv, 5);
    EXPECT_EQ(Taken(in, Format::Csv), "5: name 'B.ZIP  ' is already on line 3");

    // The second look finds another file in its place.
    Pieces changed(csv, 5);
    changed.then = "name,count,last_download\nX.ZIP,1,1993-05-01\n";
    EXPECT_EQ(Taken(changed, Format::Csv), "5: the file changed while it was read");
}

TEST(ImportStream, BytesAreCountedEightAtATimeAsOneAtATime) {
    // Runs of every length around the words and the counters' rounds of 255
    // words, at every alignment, the byte sought next to its neighbours.
    std::string text;
    for (int i = 0; i < 5000; i++)
        text += static_cast<char>(i % 7 == 0 || i % 13 == 0 ? '\n' : "\x0b\x09\x8a\xff"[i % 4]);
    text += std::string(255 * 8 * 2 + 5, '\n');
    for (std::size_t from : {0, 1, 3, 7}) {
        for (std::size_t n : {0, 1, 7, 8, 9, 63, 2040, 2041, 4095, 9000}) {
            n = std::min(n, text.size() - from);
            const char* p = text.data() + from;
            for (char c : {'\n', '\xff', '\x0b'})
                EXPECT_EQ(CountByte(p, n, c), static_cast<std::size_t>(std::count(p, p + n, c))) << from << " " << n;
        }
    }
}
