// Import files of arbitrary bytes, read as CSV and as JSON: what is taken
// is what a database may hold, and list's CSV and JSON of it read back the
// same records.
#include <cstdint>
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
#include "selection.h"
#include "tables.h"

namespace {

std::string Listed(const std::vector<qx::FILCTR_REC>& recs, qx::Format format) {
    std::ostringstream out;
    qx::RowWriter rows(out, format, qx::Shape::Files, recs.size());
    for (std::size_t i = 0; i < recs.size(); i++)
        rows.Row(qx::FileCells(i + 1, recs[i]));
    rows.Finish();
    return out.str();
}

bool Same(const std::vector<qx::FILCTR_REC>& a, const std::vector<qx::FILCTR_REC>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); i++) {
        if (a[i].fil_name != b[i].fil_name || a[i].fil_cnt != b[i].fil_cnt || a[i].fil_lastdate != b[i].fil_lastdate)
            return false;
    }
    return true;
}

// The records an import of text takes, or nothing, with the error, when it
// refuses text.
bool Imported(std::string_view text, bool json, std::vector<qx::FILCTR_REC>& recs, qx::ImportError& error) {
    qx::DbTable table;
    table.Create(qx::FILCTR_HED{});
    if (!(json ? qx::ImportJson(text, table, error) : qx::ImportCsv(text, table, error)))
        return false;
    recs.clear();
    for (std::size_t at = 0; at < table.size(); at++)
        recs.push_back(table.Record(at));
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (bool json : {false, true}) {
        std::vector<qx::FILCTR_REC> recs;
        qx::ImportError error;
        if (!Imported(text, json, recs, error)) {
            FUZZ_CHECK(error.line >= 1 && !error.reason.empty());
            continue;
        }
        std::set<qx::FileName> names;
        for (const qx::FILCTR_REC& rec : recs) {
            FUZZ_CHECK(rec.fil_cnt >= 0);
            FUZZ_CHECK(qx::ParseDateText(rec.fil_lastdate).has_value());
            FUZZ_CHECK(names.insert(rec.fil_name).second);
            FUZZ_CHECK(!qx::ShownName(rec.fil_name).empty());
            for (char c : rec.fil_name)
                FUZZ_CHECK(!qx::IsControlByte(c));
        }
        for (qx::Format format : {qx::Format::Csv, qx::Format::Json}) {
            std::vector<qx::FILCTR_REC> again;
            const std::string listed = Listed(recs, format);
            FUZZ_CHECK(Imported(listed, format == qx::Format::Json, again, error));
            FUZZ_CHECK(Same(recs, again));
        }
    }
    return 0;
}
