/*
 * An edit passes through here twice: Take fills a Held with the database file and its table, and
 * once the edit has worked on them in memory, Finish carries the resulting bytes to the disk.
 * Finish stages the backup and the journal on held.db before its one Commit, and that order is
 * what lets them share the new file's fate. The download total is worked out from raw bytes, so
 * the same check serves a table and the bytes given to Finish. Finish reports only through
 * EditOutcome, and never marks a failed edit as written.
 */
#include "editsteps.h"

#include <cassert>
#include <cstdint>

#include "dbformat.h"
#include "dbrules.h"
#include "history.h"

namespace qx {

std::optional<Failure> Take(const std::string& path, bool take_damaged, Held& held) {
    if (std::optional<Failure> failure = HoldDatabase(path, held))
        return failure;
    // This test reads what HoldDatabase filled in, so it can only follow it. On a refusal held
    // stays filled, and it is the caller's to drop.
    if (!take_damaged && (held.short_file || held.table.trailing() > 0))
        return Failure{.what = Failure::What::Damaged, .path = path};
    return std::nullopt;
}

void RaiseFlag(DbTable& table) {
    FILCTR_HED hed = table.header();
    hed.update = 'y';
    table.SetHeader(hed);
}

std::int64_t SumOfCounts(std::string_view bytes) {
    // The loop steps by whole records, so a piece at the end would make the last decode run past
    // the bytes. A header alone passes and sums to 0.
    assert(bytes.size() >= kHedSize && (bytes.size() - kHedSize) % kRecSize == 0);
    std::int64_t sum = 0;
    for (std::size_t at = kHedSize; at < bytes.size(); at += kRecSize)
        sum += DecodeRecCount(bytes.data() + at);
    return sum;
}

// Counts of 5 and 7 under a total of 10 give a change from 10 to 12; under a total of 12 they give
// none.
std::optional<Change> TotalRaise(std::string_view bytes) {
    const std::int64_t sum = SumOfCounts(bytes);
    const std::uint32_t downloads = DecodeHed(bytes.data()).num_fildls;
    const std::optional<std::uint32_t> total = CoveringTotal(sum, downloads);
    if (!total)
        return std::nullopt;
    return Change{.what = Change::What::TotalRaised, .number = downloads, .into = *total};
}

bool CoverCounts(DbTable& table, std::vector<Change>& changes) {
    const std::optional<Change> raise = TotalRaise(table.bytes());
    if (!raise)
        return false;
    FILCTR_HED hed = table.header();
    // Change holds into as 64 bits, but TotalRaise set it from a 32-bit total, so the cast loses
    // nothing.
    hed.num_fildls = static_cast<std::uint32_t>(raise->into);
    table.SetHeader(hed);
    changes.push_back(*raise);
    return true;
}

// The suffix follows the whole name, so GT.DBS becomes GT.DBS.bak and databases that differ only
// in extension keep separate backups.
std::string BackupPath(const std::string& target) {
    return target + ".bak";
}

namespace {

// The journal with the edit's entry, when the folder holds a snapshot of
// the database (else no snapshot compares across the edit, and text stays
// empty): the entry tells what the held file as it was and bytes differ in.
std::optional<Failure> JournalWith(Held& held, std::string_view bytes, const std::string& path, const EditNote& note,
                                   std::string& journal_path, std::optional<std::string>& text) {
    std::vector<Snapshot> snaps;
    FolderNotes notes;
    if (std::optional<Failure> failure = FindSnapshots(held.sys, path, note.dir, note.day, snaps, notes))
        return failure;
    // FindSnapshots puts snapshots dated after note.day into notes, so a folder holding only those
    // counts as empty here.
    if (snaps.empty())
        return std::nullopt;
    const std::string folder = HistoryDir(path, note.dir);
    Journal journal;
    if (std::optional<Failure> failure = ReadJournal(held.sys, path, folder, journal))
        return failure;
    std::string old;
    // The table in held may already carry the edit, so the old state is read again from the file,
    // from its start wherever earlier reads stopped.
    Status status = held.db.file().Seek(0);
    if (status.ok())
        status = ReadDatabase(held.db.file(), old);
    if (!status.ok())
        return FileFailure(path, std::move(status));
    DbTable before;
    if (before.Load(std::move(old)) != LoadResult::Ok)
        before.Create(FILCTR_HED{});  // too short for a header: nothing was counted in it
    JournalEntry entry = EntryOf(note.what, note.day, before, bytes, note.moves);
    if (entry.lines.empty())
        return std::nullopt;  // no count moved: nothing for a comparison to take out
    // The entry joins the items ReadJournal gave, as text becomes the whole new journal and not a
    // piece to append.
    journal.items.push_back({std::nullopt, std::move(entry)});
    journal_path = JournalPath(folder, BaseName(path));
    text = JournalText(journal);
    return std::nullopt;
}

}  // namespace

void Finish(Held& held, std::string_view bytes, const std::string& path, bool changed, bool dry_run,
            const EditNote& note, EditOutcome& outcome) {
    assert(!held.mode.dry_run || dry_run);
    outcome.dry_run = dry_run;
    // This comes before the total is looked at, so an edit that changed nothing does not raise it
    // either.
    if (!changed)
        return;
    // The caller's bytes are only a view, so the header is corrected in this copy. It is declared
    // out here because bytes then points into it until the commit.
    std::string covered;
    if (const std::optional<Change> raise = TotalRaise(bytes)) {
        covered.assign(bytes);
        FILCTR_HED hed = DecodeHed(covered.data());
        hed.num_fildls = static_cast<std::uint32_t>(raise->into);
        EncodeHed(hed, covered.data());
        bytes = covered;
        outcome.changes.push_back(*raise);
    }
    if (dry_run)
        return;
    std::optional<std::string> journal;
    // JournalWith reads the old file through held.db, so it has to run before Commit replaces that
    // file.
    if ((outcome.failure = JournalWith(held, bytes, path, note, outcome.journal, journal)))
        return;
    // The backup is made ready first and takes its place with the new file,
    // so that an edit that fails leaves the backup before it as it was; the
    // journal too.
    if (held.mode.backup) {
        outcome.backup = BackupPath(held.db.target());
        if (Status status = held.db.KeepCopy(outcome.backup); !status.ok()) {
            outcome.failure =
                Failure{.what = Failure::What::BackupFailed, .path = outcome.backup, .why = std::move(status)};
            return;
        }
    }
    if (journal) {
        if (Status status = held.db.Alongside(outcome.journal, *journal); !status.ok()) {
            outcome.failure = FileFailure(outcome.journal, std::move(status));
            return;
        }
    }
    Committed done = held.db.Commit(bytes);
    if (!done.placed()) {
        // A copy status that is not ok means the backup stopped the commit, so the failure names
        // the backup; otherwise it names the database.
        outcome.failure = done.copy.ok() ? FileFailure(path, std::move(done.why))
                                         : Failure{.what = Failure::What::BackupFailed,
                                                   .path = outcome.backup,
                                                   .why = std::move(done.copy)};
        outcome.unsettled = std::move(done.unsettled);
        return;
    }
    outcome.written = true;
    // When the journal is late, only its own status is told and unflushed stays ok.
    if (!done.alongside.ok())
        outcome.journal_later = std::move(done.alongside);
    else if (done.unflushed())
        outcome.unflushed = std::move(done.why);
    outcome.backup_failed = std::move(done.copy);
    if (!journal)
        outcome.journal.clear();
}

}  // namespace qx
