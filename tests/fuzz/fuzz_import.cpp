// Import files of arbitrary bytes, each read in the form its first byte
// names (CSV or JSON, in each encoding import knows, with each delimiter),
// from a file as qxdb import reads one, and in the default forms also in
// pieces of any size: what is taken is what a database may hold, whatever
// the pieces are; list's CSV and JSON of it read back the same records; and
// an update changes only the records it says it changed.
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "dates.h"
#include "dbimport.h"
#include "dbrules.h"
#include "dbtable.h"
#include "fuzz_check.h"
#include "memenv.h"
#include "selection.h"
#include "tables.h"

namespace {

// An import file that comes at most n bytes at a time.
class Pieces final : public qx::ImportInput {
public:
    Pieces(std::string_view text, std::size_t n) : text_(text), n_(n) {}
    qx::Status Read(char* buf, std::size_t n, std::size_t& got) override {
        got = std::min({n, n_, text_.size() - at_});
        if (got > 0)
            std::memcpy(buf, text_.data() + at_, got);
        at_ += got;
        return qx::Status();
    }
    qx::Status Rewind() override {
        at_ = 0;
        return qx::Status();
    }

private:
    std::string_view text_;
    std::size_t n_;
    std::size_t at_ = 0;
};

std::string Listed(const std::vector<qx::FILCTR_REC>& recs, qx::Format format) {
    std::ostringstream out;
    qx::RowWriter rows(out, format, qx::Shape::Files, recs.size());
    for (std::size_t i = 0; i < recs.size(); i++)
        rows.Row(qx::FileCells(i + 1, recs[i]));
    rows.Finish();
    return out.str();
}

bool Same(const qx::FILCTR_REC& a, const qx::FILCTR_REC& b) {
    return a.fil_name == b.fil_name && a.fil_cnt == b.fil_cnt && a.fil_lastdate == b.fil_lastdate;
}

bool Same(const std::vector<qx::FILCTR_REC>& a, const std::vector<qx::FILCTR_REC>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); i++) {
        if (!Same(a[i], b[i]))
            return false;
    }
    return true;
}

// What an import of in into a fresh table takes: its records, or its error
// as text.
struct Taken {
    bool ok = false;
    std::vector<qx::FILCTR_REC> recs;
    std::string error;
};

Taken Import(qx::ImportInput& in, const qx::ImportForm& form) {
    qx::DbTable table;
    table.Create(qx::FILCTR_HED{});
    qx::ImportTarget target(table);
    qx::ImportError error;
    Taken taken;
    taken.ok = qx::ImportRows(in, form, target, error);
    if (!taken.ok) {
        FUZZ_CHECK(error.what != qx::ImportError::What::Read);
        FUZZ_CHECK(error.line >= 1);
        FUZZ_CHECK(error.what == qx::ImportError::What::NotUtf8 || !error.reason.empty());
        taken.error = std::to_string(error.line) + ": " + error.reason;
        return taken;
    }
    FUZZ_CHECK(target.rows == table.size());
    for (std::size_t at = 0; at < table.size(); at++)
        taken.recs.push_back(table.Record(at));
    return taken;
}

// Every record is one a database may hold, no name twice.
void CheckRecords(const std::vector<qx::FILCTR_REC>& recs) {
    std::set<qx::FileName> names;
    for (const qx::FILCTR_REC& rec : recs) {
        FUZZ_CHECK(rec.fil_cnt >= 0);
        FUZZ_CHECK(qx::ParseDateText(rec.fil_lastdate).has_value());
        FUZZ_CHECK(names.insert(rec.fil_name).second);
        FUZZ_CHECK(!qx::ShownName(rec.fil_name).empty());
        for (char c : rec.fil_name)
            FUZZ_CHECK(!qx::IsControlByte(c));
    }
}

// The text as an update of a table of a few records: those it names change
// (and are told), the rest stay, and the new ones follow in order.
void CheckUpdate(std::string_view text) {
    auto rec = [](const char* name, std::int16_t cnt, int day) {
        return qx::FILCTR_REC{qx::MakeFileName(name), cnt, qx::MakeDateText({1993, 5, day})};
    };
    const std::vector<qx::FILCTR_REC> base = {rec("A", 1, 1), rec("B", 2, 2), rec("A", 3, 3)};
    qx::DbTable table;
    FUZZ_CHECK(table.Load(qx::EncodeDatabase(qx::FILCTR_HED{}, base)) == qx::LoadResult::Ok);
    qx::TextInput in(text);
    qx::ImportTarget target(table, true);
    qx::ImportError error;
    if (!qx::ImportRows(in, qx::ImportForm{}, target, error))
        return;
    FUZZ_CHECK(target.before == base.size() && table.size() >= base.size());
    std::vector<bool> told(table.size(), false);
    std::size_t added = base.size();
    for (const qx::Updated& u : target.updated) {
        FUZZ_CHECK(u.at < table.size() && !told[u.at]);
        told[u.at] = true;
        if (u.at >= base.size()) {
            FUZZ_CHECK(u.at == added++);
            continue;
        }
        FUZZ_CHECK(u.cnt == base[u.at].fil_cnt && u.date == base[u.at].fil_lastdate);
        FUZZ_CHECK(!Same(table.Record(u.at), base[u.at]));
        FUZZ_CHECK(table.First(u.at) == u.at);
    }
    FUZZ_CHECK(added == table.size());
    for (std::size_t at = 0; at < base.size(); at++)
        FUZZ_CHECK(told[at] || Same(table.Record(at), base[at]));
}

// The sixteen forms, by the low four bits of an input's first byte ('@' is
// the first, CSV as import reads it by default; 'L' JSON's).
std::vector<qx::ImportForm> Forms() {
    const std::optional<qx::Encoding> encodings[] = {std::nullopt, qx::Encoding::Utf8, qx::Encoding::Utf16,
                                                     qx::Encoding::Cp1252};
    std::vector<qx::ImportForm> forms;
    for (const std::optional<qx::Encoding>& encoding : encodings) {
        for (char delimiter : {'\0', ';', '\t'})
            forms.push_back({.format = qx::Format::Csv, .encoding = encoding, .delimiter = delimiter});
    }
    for (const std::optional<qx::Encoding>& encoding : encodings)
        forms.push_back({.format = qx::Format::Json, .encoding = encoding});
    return forms;
}

// The text as the file qxdb import reads.
Taken ImportFile(std::string_view text, const qx::ImportForm& form) {
    qxtest::MemEnv env;
    FUZZ_CHECK(env.WriteFile("/import", text).ok());
    qx::File file;
    FUZZ_CHECK(qx::OpenFile(env, "/import", qx::OpenMode::Read, file).ok());
    qx::FileInput in(file);
    return Import(in, form);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<qx::ImportForm> forms = Forms();
    if (size == 0)
        return 0;
    const qx::ImportForm& form = forms[data[0] & 0x0F];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Taken whole = ImportFile(text, form);
    // In pieces: in the default forms only, to keep the runs quick.
    if (!form.encoding && form.delimiter == '\0') {
        for (std::size_t n : {1, 5}) {
            Pieces in(text, n);
            const Taken pieces = Import(in, form);
            FUZZ_CHECK(pieces.ok == whole.ok && pieces.error == whole.error && Same(pieces.recs, whole.recs));
        }
    }
    if (whole.ok) {
        CheckRecords(whole.recs);
        for (qx::Format listed : {qx::Format::Csv, qx::Format::Json}) {
            const std::string text_again = Listed(whole.recs, listed);
            qx::TextInput again_in(text_again);
            const Taken again = Import(again_in, qx::ImportForm{.format = listed});
            FUZZ_CHECK(again.ok && Same(again.recs, whole.recs));
        }
    }
    CheckUpdate(text);
    return 0;
}
