// Edit journals of arbitrary bytes: one that is refused names a line of the
// text; one that is taken is written back the same, and whatever edits it
// tells between any two of its places carry names and counts without a
// fault, and a snapshot taken after them leaves a journal that reads back.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "journal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    qx::Journal journal;
    std::uint64_t bad = 0;
    if (!qx::ParseJournal(text, journal, bad)) {
        FUZZ_CHECK(bad >= 1);
        std::uint64_t lines = 1;
        for (char c : text)
            lines += c == '\n';
        FUZZ_CHECK(bad <= lines);
        return 0;
    }
    const std::string written = qx::JournalText(journal);
    qx::Journal again;
    FUZZ_CHECK(qx::ParseJournal(written, again, bad));
    FUZZ_CHECK(qx::JournalText(again) == written);

    const long now = qx::PlaceNow(journal);
    for (long from = -1; from < now && from < 8; from++) {
        const qx::Moves moves(qx::EditsBetween(journal, from, now));
        for (const qx::JournalItem& item : journal.items) {
            if (item.snapshot)
                continue;
            for (const qx::FileName& name : qx::NamesOf(item.edit)) {
                (void)moves.Then(name, 5);
                (void)moves.After(name);
                for (const qx::FileName& origin : moves.Origins(name))
                    (void)moves.After(origin);
            }
            (void)qx::CountsMoved(item.edit);
        }
    }
    std::vector<qx::CivilDate> days;
    for (const qx::JournalItem& item : journal.items) {
        if (item.snapshot)
            days.push_back(*item.snapshot);
    }
    const qx::Journal pruned = qx::WithSnapshot(journal, qx::CivilDate{2027, 1, 6}, days);
    FUZZ_CHECK(qx::ParseJournal(qx::JournalText(pruned), again, bad));
    return 0;
}
