/*
 * Builds the fault tests' inputs in memory from a caller's seed, so a run can be repeated with the
 * same bytes, and leaves writing them to the caller.
 */
#include "faults_util.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "dbformat.h"
#include "testutil.h"

namespace qxfault {

double Scale() {
    // The variable wins over the sanitizer default too; text that is no number reads as 0 and is
    // raised to 0.05.
    if (const char* s = std::getenv("QX_FAULT_SCALE"))
        return std::max(0.05, std::atof(s));
#ifdef QX_SANITIZED
    return 0.25;
#else
    return 1.0;
#endif
}

std::string BigXmitList(int lines, int names, std::uint32_t seed) {
    std::mt19937 rng(seed);
    // `names` must be at least 1, or the range is empty.
    std::uniform_int_distribution<int> pick(0, names - 1);
    std::string list;
    list.reserve(static_cast<std::size_t>(lines) * 40);
    char name[32];
    for (int i = 0; i < lines; i++) {
        std::snprintf(name, sizeof name, "C:\\FILES\\F%06d.ZIP", pick(rng));
        list += qxtest::XmitText('0', rng() % 8 == 0 ? '1' : '0', name);
        list += "\r\n";
    }
    return list;
}

std::string BigDatabase(int recs, char update, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<qx::FILCTR_REC> all;
    all.reserve(static_cast<std::size_t>(recs));
    char name[16];
    for (int i = 0; i < recs; i++) {
        // Zero padding keeps the names unique and in ascending order.
        std::snprintf(name, sizeof name, "F%06d.ZIP", i);
        all.push_back(qxtest::Record(name, 1 + static_cast<int>(rng() % 5000), "04/30/1993"));
    }
    // The header's 123456 and 789 are fixed, not summed from the records.
    return qxtest::DatabaseBytes(qxtest::Header("04/01/1993", "04/30/1993", 123456, 789, update), all);
}

void CopyFiles(const std::string& from, const std::string& to) {
    for (const auto& entry : std::filesystem::directory_iterator(from)) {
        // Subdirectories are skipped; a link to a regular file is copied as its contents.
        if (entry.is_regular_file())
            std::filesystem::copy_file(entry.path(), std::filesystem::path(to) / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
    }
}

}  // namespace qxfault
