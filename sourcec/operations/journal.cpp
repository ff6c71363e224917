/*
 * Turns the edits made to a database into journal lines, writes and reads these as text, and works
 * out from them what an older count must be taken as. EntryOf compares the tables before and after
 * an edit, JournalText and ParseJournal carry the items to text and back, and WithSnapshot marks a
 * snapshot and prunes. To compare two versions, PlaceOf and PlaceNow give places, EditsBetween the
 * edits between them, and Moves replays those. ReadOlder must run before Then when records were
 * renamed or merged. Order matters throughout, as each line is applied to what the earlier ones
 * left.
 */
#include "journal.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "dates.h"
#include "dbsource.h"
#include "numbers.h"
#include "replacement.h"

namespace qx {

namespace {

constexpr std::string_view kHead = "qxdb edit journal 1";
constexpr char kHex[] = "0123456789ABCDEF";

// A name as the journal writes it: trailing spaces cut, every byte that is
// no printable ASCII (and '%') as %XX; a name of spaces alone is one %20.
void AddName(std::string& text, const FileName& name) {
    // A space inside a name is escaped too, since Fields splits a line at spaces: the name A B is
    // written A%20B, and a byte 0x82 is %82. '%' itself becomes %25, so ReadName can take each '%'
    // as the start of an escape.
    std::size_t end = name.size();
    while (end > 0 && name[end - 1] == ' ')
        end--;
    // ReadName refuses an empty field, so a name of spaces alone needs one byte to stand for it;
    // the rest come back from the fill there.
    if (end == 0) {
        text += "%20";
        return;
    }
    for (std::size_t i = 0; i < end; i++) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte > ' ' && byte < 0x7F && byte != '%') {
            text += static_cast<char>(byte);
        } else {
            text += '%';
            text += kHex[byte >> 4];
            text += kHex[byte & 15];
        }
    }
}

// Takes the digits as kHex writes them, so %8A is an escape and %8a is none.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Undoes AddName. Refused are an empty text, one of more bytes than a name holds, a cut or bad
// escape, and a raw byte that AddName would have escaped.
std::optional<FileName> ReadName(std::string_view text) {
    FileName name;
    // AddName cut the trailing spaces; filling the name first puts them back, so that it compares
    // equal to the name that was written.
    name.fill(' ');
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); i++) {
        // Tested before a byte is stored, so a text that fills the name exactly passes and one
        // byte more is refused. An escape counts as one byte.
        if (n == name.size())
            return std::nullopt;
        char c = text[i];
        if (c == '%') {
            // Both digits must lie within the text: in %20 alone, i + 2 is 2 of a size of 3; in %2
            // it is 2 of 2, and refused.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F) {
            return std::nullopt;
        }
        name[n++] = c;
    }
    if (n == 0)
        return std::nullopt;
    return name;
}

// Writes its own leading space, so a caller puts none before a count.
void AddCount(std::string& text, const std::optional<std::int64_t>& count) {
    text += ' ';
    text += count ? std::to_string(*count) : "-";
}

// A count as written: a number, or "-" for none (when none may be).
bool ReadCount(std::string_view text, bool may_be_none, std::optional<std::int64_t>& count) {
    if (text == "-") {
        // Emptied even when "-" is refused here, so that no earlier value stays behind.
        count.reset();
        return may_be_none;
    }
    // With bounds of 2^40 either way, the difference of two counts is at most 2^41, far within 64
    // bits.
    count = ParseWhole(text, -(std::int64_t{1} << 40), std::int64_t{1} << 40);
    return count.has_value();
}

// Splits at each single space: two in a row give an empty field, and an empty line gives no
// fields. The views point into the line's text and are good only as long as that is.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    while (!line.empty()) {
        const std::size_t end = line.find(' ');
        fields.push_back(line.substr(0, end));
        if (end == std::string_view::npos)
            break;
        line.remove_prefix(end + 1);
    }
    return fields;
}

// A new kind of edit must be added here as well, or ParseJournal refuses the journal that
// JournalText wrote with it.
bool IsEditWord(std::string_view word) {
    for (const char* what : {"remove", "rename", "merge", "set", "reset", "repair", "import", "header"}) {
        if (word == what)
            return true;
    }
    return false;
}

// One line of an edit into entry; false when it is none.
bool ReadLine(const std::vector<std::string_view>& f, JournalEntry& entry) {
    // f must hold at least one field, which ParseJournal checks first. The line is built apart and
    // pushed at the end, so a refused one leaves entry as it was.
    JournalLine line;
    std::optional<FileName> name, other;
    if (f[0] == "moved" && f.size() == 4) {
        line.kind = JournalLine::Kind::Moved;
        name = ReadName(f[1]);
        if (!name || !ReadCount(f[2], true, line.before) || !ReadCount(f[3], true, line.after))
            return false;
        // A record that was missing both before and after would tell of no change.
        if (!line.before && !line.after)
            return false;
    } else if (f[0] == "renamed" && f.size() == 4) {
        line.kind = JournalLine::Kind::Renamed;
        name = ReadName(f[1]);
        other = ReadName(f[2]);
        if (!name || !other || !ReadCount(f[3], false, line.after))
            return false;
    } else if (f[0] == "merged" && f.size() == 6) {
        line.kind = JournalLine::Kind::Merged;
        name = ReadName(f[1]);
        other = ReadName(f[2]);
        // JournalLine holds into as a plain number while ReadCount fills an optional. "-" is
        // refused here, so there is a value to take once the reads have passed.
        std::optional<std::int64_t> into;
        if (!name || !other || !ReadCount(f[3], false, line.before) || !ReadCount(f[4], false, into) ||
            !ReadCount(f[5], false, line.after))
            return false;
        line.into = *into;
    } else if ((f[0] == "downloads" || f[0] == "cdrom") && f.size() == 3) {
        line.kind = f[0] == "downloads" ? JournalLine::Kind::Downloads : JournalLine::Kind::Cdroms;
        if (!ReadCount(f[1], false, line.before) || !ReadCount(f[2], false, line.after))
            return false;
    } else {
        return false;
    }
    if (name)
        line.name = *name;
    if (other)
        line.other = *other;
    entry.lines.push_back(line);
    return true;
}

// The first record of each name of a table, by name.
std::size_t FirstOf(const DbTable& table, const FileName& name) {
    return table.Find(name);
}

std::int64_t CountAt(const DbTable& table, std::size_t at) {
    return DecodeRecCount(table.rec(at));
}

}  // namespace

std::uint64_t CountsMoved(const JournalEntry& entry) {
    std::uint64_t moved = 0;
    for (const JournalLine& line : entry.lines) {
        switch (line.kind) {
        case JournalLine::Kind::Moved:
            // A missing side counts as 0, so a record added or removed moves its whole count.
            moved += static_cast<std::uint64_t>(std::llabs(line.after.value_or(0) - line.before.value_or(0)));
            break;
        case JournalLine::Kind::Renamed:
            moved += static_cast<std::uint64_t>(std::llabs(line.after.value_or(0)));
            break;
        case JournalLine::Kind::Merged:
            moved += static_cast<std::uint64_t>(std::llabs(line.before.value_or(0)));
            break;
        case JournalLine::Kind::Downloads:
        case JournalLine::Kind::Cdroms:
            break;
        }
    }
    return moved;
}

// Searches the list itself for each name, as a set would lose the order. Renamed and merged lines
// give both their names, a moved line one.
std::vector<FileName> NamesOf(const JournalEntry& entry) {
    std::vector<FileName> names;
    auto add = [&](const FileName& name) {
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    };
    for (const JournalLine& line : entry.lines) {
        if (line.kind == JournalLine::Kind::Downloads || line.kind == JournalLine::Kind::Cdroms)
            continue;
        add(line.name);
        if (line.kind != JournalLine::Kind::Moved)
            add(line.other);
    }
    return names;
}

bool Journal::HasEdits() const {
    return std::any_of(items.begin(), items.end(), [](const JournalItem& item) { return !item.snapshot; });
}

std::string JournalPath(const std::string& folder, const std::string& db_name) {
    return JoinPath(folder, db_name + ".journal");
}

// The words and the order of fields must match what ReadLine takes. The last line ends in '\n'
// too, since ParseJournal takes a line without it for a cut file.
std::string JournalText(const Journal& journal) {
    std::string text(kHead);
    text += '\n';
    for (const JournalItem& item : journal.items) {
        if (item.snapshot) {
            text += "snapshot " + IsoText(*item.snapshot) + "\n";
            continue;
        }
        const JournalEntry& e = item.edit;
        text += "edit " + IsoText(e.day) + " " + e.what + "\n";
        for (const JournalLine& line : e.lines) {
            switch (line.kind) {
            case JournalLine::Kind::Moved:
                text += "moved ";
                AddName(text, line.name);
                AddCount(text, line.before);
                AddCount(text, line.after);
                break;
            case JournalLine::Kind::Renamed:
                text += "renamed ";
                AddName(text, line.name);
                text += ' ';
                AddName(text, line.other);
                AddCount(text, line.after);
                break;
            case JournalLine::Kind::Merged:
                text += "merged ";
                AddName(text, line.name);
                text += ' ';
                AddName(text, line.other);
                AddCount(text, line.before);
                AddCount(text, line.into);
                AddCount(text, line.after);
                break;
            case JournalLine::Kind::Downloads:
            case JournalLine::Kind::Cdroms:
                text += line.kind == JournalLine::Kind::Downloads ? "downloads" : "cdrom";
                AddCount(text, line.before);
                AddCount(text, line.after);
                break;
            }
            text += '\n';
        }
    }
    return text;
}

// The items are cleared first and added as lines are read, so after false the journal holds those
// before the bad line; a whole journal comes with true alone.
bool ParseJournal(std::string_view text, Journal& journal, std::uint64_t& bad_line) {
    journal.items.clear();
    bad_line = 0;
    std::uint64_t number = 0;
    while (!text.empty()) {
        number++;
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            bad_line = number;  // a line without its end: the file was cut
            return false;
        }
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (number == 1) {
            if (line != kHead) {
                bad_line = number;
                return false;
            }
            continue;
        }
        const std::vector<std::string_view> f = Fields(line);
        bool good = !f.empty();
        // A snapshot line makes an item of its own, while an edit line opens an item that the
        // lines after it fill.
        if (good && f[0] == "snapshot" && f.size() == 2) {
            const std::optional<CivilDate> day = ParseIsoDate(f[1]);
            good = day.has_value();
            if (good)
                journal.items.push_back({*day, {}});
        } else if (good && f[0] == "edit" && f.size() == 3) {
            const std::optional<CivilDate> day = ParseIsoDate(f[1]);
            good = day && IsEditWord(f[2]);
            if (good)
                journal.items.push_back({std::nullopt, {*day, std::string(f[2]), {}}});
        } else {
            // Any other line belongs to the edit last opened, so one before the first edit or
            // straight after a snapshot is refused. An empty line comes here with good already
            // false, which keeps ReadLine from looking at f[0].
            good = good && !journal.items.empty() && !journal.items.back().snapshot &&
                   ReadLine(f, journal.items.back().edit);
        }
        if (!good) {
            bad_line = number;
            return false;
        }
    }
    if (number == 0) {
        bad_line = 1;
        return false;
    }
    return true;
}

std::optional<Failure> ReadJournal(Env& sys, const std::string& db_path, const std::string& folder, Journal& journal,
                                   bool* exists) {
    journal.items.clear();
    if (exists != nullptr)
        *exists = false;
    // The journal is named after the path as given, not after the file that links lead to.
    const std::string path = JournalPath(folder, BaseName(db_path));
    // The record of a commit lies beside the file itself, links followed.
    std::string target, current;
    Status status = sys.ResolveLinks(db_path, target);
    if (status.ok())
        status = CommittedPath(sys, target, path, current);
    // If following the links failed, target may still be empty; the path as given then names the
    // commit record in the failure.
    if (!status.ok())
        return FileFailure(CommitRecordName(target.empty() ? db_path : target), std::move(status));
    if (current.empty())
        return std::nullopt;  // a commit under way removes it
    std::string text;
    File file;
    status = OpenFile(sys, current, OpenMode::Read, file);
    // The file that CommittedPath named can be moved to its final path between that call and this
    // open. One more try at that path finds it; a journal missing there as well is none, not a
    // failure.
    if (status.Is(Status::Code::Missing) && current != path)
        status = OpenFile(sys, current = path, OpenMode::Read, file);  // put in place meanwhile
    if (status.Is(Status::Code::Missing))
        return std::nullopt;
    if (status.ok())
        status = ReadAll(file, text);
    if (!status.ok())
        return FileFailure(path, std::move(status));
    std::uint64_t bad = 0;
    if (!ParseJournal(text, journal, bad))
        return Failure{.what = Failure::What::BadJournal, .path = path, .number = bad};
    // Set last, so exists is true only when the journal was read and parsed whole.
    if (exists != nullptr)
        *exists = true;
    return std::nullopt;
}

// Puts the renames and merges first, then the counts that changed, then the totals. Moves relies
// on this: the before of a Moved line already includes the counts that moves brought to the name.
JournalEntry EntryOf(const std::string& what, const CivilDate& day, const DbTable& before, std::string_view after,
                     const std::vector<NameMove>& moves) {
    JournalEntry entry{day, what, {}};
    DbTable now;
    now.Load(std::string(after));
    // The older names the moves gave another, and the names they went to.
    std::map<FileName, FileName> went;
    for (const NameMove& move : moves) {
        JournalLine line;
        line.name = move.from;
        line.other = move.to;
        // Counts of both names are taken from the table before the edit; only a merge also needs
        // the count its target ended with. A name not found there counts as 0.
        const std::size_t from = FirstOf(before, move.from), to = FirstOf(before, move.to);
        const std::size_t now_to = FirstOf(now, move.to);
        const std::int64_t count_from = from != DbTable::kNone ? CountAt(before, from) : 0;
        if (move.merged) {
            line.kind = JournalLine::Kind::Merged;
            line.before = count_from;
            line.into = to != DbTable::kNone ? CountAt(before, to) : 0;
            line.after = now_to != DbTable::kNone ? CountAt(now, now_to) : 0;
        } else {
            line.kind = JournalLine::Kind::Renamed;
            line.after = count_from;
        }
        entry.lines.push_back(line);
        went[move.from] = move.to;
    }
    // Each name's count before (those moved counted under the name they
    // went to) against its count after.
    std::map<FileName, std::int64_t> moved_into;  // the counts the moves brought to a name
    // With TOOL10.ZIP at 50 merged into TOOL20.ZIP at 1, TOOL20.ZIP is expected to hold 51. If it
    // does, the merged line tells all and no Moved line follows; if it holds 60, "moved TOOL20.ZIP
    // 51 60" is added.
    for (const auto& [from, to] : went) {
        const std::size_t at = FirstOf(before, from);
        if (at != DbTable::kNone)
            moved_into[to] += CountAt(before, at);
    }
    auto tell = [&](const FileName& name, std::optional<std::int64_t> was, std::optional<std::int64_t> is) {
        // A missing count equals another missing one but not a count of 0, so a record that came
        // or went with count 0 is still told.
        if (was == is)
            return;
        JournalLine line;
        line.kind = JournalLine::Kind::Moved;
        line.name = name;
        line.before = was;
        line.after = is;
        entry.lines.push_back(line);
    };
    for (std::size_t at = 0; at < before.size(); at++) {
        // Later records of a name already seen are passed over, so a name is told by its first
        // record on either side.
        if (before.First(at) != at)
            continue;
        const FILCTR_REC rec = before.Record(at);
        if (went.count(rec.fil_name))
            continue;  // told under the name it went to
        std::optional<std::int64_t> was = rec.fil_cnt;
        if (const auto into = moved_into.find(rec.fil_name); into != moved_into.end())
            *was += into->second;
        const std::size_t now_at = FirstOf(now, rec.fil_name);
        tell(rec.fil_name, was, now_at != DbTable::kNone ? std::optional<std::int64_t>(CountAt(now, now_at)) : std::nullopt);
    }
    for (std::size_t at = 0; at < now.size(); at++) {
        if (now.First(at) != at)
            continue;
        const FileName name = now.Record(at).fil_name;
        // A name that gave its record away and is there again counts as newly come. With A renamed
        // to B and B to C, the loop above passed over B, and here it is compared with the count A
        // had.
        const bool was_there = FirstOf(before, name) != DbTable::kNone && !went.count(name);
        if (was_there)
            continue;
        // Stays empty for a record that no move explains, which makes it an added one.
        std::optional<std::int64_t> was;
        if (const auto into = moved_into.find(name); into != moved_into.end())
            was = into->second;
        tell(name, was, CountAt(now, at));
    }
    const FILCTR_HED a = before.header(), b = now.header();
    if (a.num_fildls != b.num_fildls)
        entry.lines.push_back({JournalLine::Kind::Downloads, {}, {}, a.num_fildls, b.num_fildls});
    if (a.num_cdroms != b.num_cdroms)
        entry.lines.push_back({JournalLine::Kind::Cdroms, {}, {}, a.num_cdroms, b.num_cdroms});
    return entry;
}

// Searched from the end because a day can be marked more than once, and its last mark is the one
// that counts.
long PlaceOf(const Journal& journal, const CivilDate& day) {
    for (std::size_t i = journal.items.size(); i-- > 0;) {
        const JournalItem& item = journal.items[i];
        if (item.snapshot && *item.snapshot == day)
            return static_cast<long>(i);
    }
    return -1;
}

// One past the last index, so that as the newer end in EditsBetween it takes in the last item.
long PlaceNow(const Journal& journal) {
    return static_cast<long>(journal.items.size());
}

// Both ends are left out: with a snapshot at 0, edits at 1 and 2 and a snapshot at 3, the places 0
// and 3 give the two edits. An older place of -1 starts at item 0. The pointers lead into journal,
// which must outlive them unchanged.
std::vector<const JournalEntry*> EditsBetween(const Journal& journal, long older, long newer) {
    std::vector<const JournalEntry*> edits;
    for (long i = std::max<long>(older + 1, 0); i < newer && i < PlaceNow(journal); i++) {
        const JournalItem& item = journal.items[static_cast<std::size_t>(i)];
        if (!item.snapshot)
            edits.push_back(&item.edit);
    }
    return edits;
}

Journal WithSnapshot(const Journal& journal, const CivilDate& today, const std::vector<CivilDate>& snapshots) {
    Journal marked = journal;
    marked.items.push_back({today, {}});
    // The snapshots' places: a snapshot without a mark came before every
    // edit, and keeps them all.
    long first = PlaceNow(marked);
    // A day without a mark gives -1, which makes each edit later than first. With no days given,
    // first stays past the end and no edit is kept.
    for (const CivilDate& day : snapshots)
        first = std::min(first, PlaceOf(marked, day));
    Journal kept;
    for (long i = 0; i < PlaceNow(marked); i++) {
        const JournalItem& item = marked.items[static_cast<std::size_t>(i)];
        if (item.snapshot) {
            // Today's mark is kept even if the list of days lacks it.
            const bool wanted = std::find(snapshots.begin(), snapshots.end(), *item.snapshot) != snapshots.end() ||
                                *item.snapshot == today;
            // Of several marks of one day only the last stays. From the items May 1, edit, May 2,
            // edit, with May 3 marked now and only May 2 and May 3 in the folder, May 2, the
            // second edit and May 3 are left.
            if (wanted && PlaceOf(marked, *item.snapshot) == i)
                kept.items.push_back(item);
        } else if (i > first) {
            kept.items.push_back(item);
        }
    }
    return kept;
}

// Replays the edits oldest first. The counts in renamed and merged lines are not used: they are
// those of the moment of the edit, while Then needs those of the older version, which may be
// lower.
Moves::Moves(const std::vector<const JournalEntry*>& edits) {
    // A name's history as the edits move it on, from the older version's
    // names to the newer one's: a name no edit touched carries its own.
    auto carried = [&](const FileName& name) -> Carried& {
        auto found = names_.find(name);
        if (found == names_.end())
            found = names_.emplace(name, Carried{{name}, 0}).first;
        return found->second;
    };
    for (const JournalEntry* entry : edits) {
        for (const JournalLine& line : entry->lines) {
            switch (line.kind) {
            case JournalLine::Kind::Moved:
                if (!line.before)
                    names_[line.name] = Carried{{}, line.after.value_or(0)};  // added: no history
                else if (!line.after)
                    names_[line.name] = Carried{};  // removed: its history goes with it
                else
                    carried(line.name).delta += *line.after - *line.before;
                break;
            case JournalLine::Kind::Renamed: {
                // Copied before the old name is emptied. The old name stays in the map without
                // origins, so that it is known as touched and After does not take it for
                // unchanged.
                Carried moved = carried(line.name);
                names_[line.name] = Carried{};
                names_[line.other] = std::move(moved);
                break;
            }
            case JournalLine::Kind::Merged: {
                // The target takes over the origins and the delta of the other, so that what
                // earlier edits did to either record stays in the sum.
                Carried from = carried(line.name);
                Carried& into = carried(line.other);
                into.origins.insert(into.origins.end(), from.origins.begin(), from.origins.end());
                into.delta += from.delta;
                names_[line.name] = Carried{};
                break;
            }
            case JournalLine::Kind::Downloads:
                downloads_ += line.after.value_or(0) - line.before.value_or(0);
                break;
            case JournalLine::Kind::Cdroms:
                cdroms_ += line.after.value_or(0) - line.before.value_or(0);
                break;
            }
        }
    }
}

std::optional<Failure> Moves::ReadOlder(Env& sys, const std::string& older_path) {
    older_.clear();
    std::set<FileName> wanted;
    for (const auto& [name, carried] : names_) {
        for (const FileName& origin : carried.origins) {
            // A name's own older count comes to Then as paired, so only counts under another name
            // need reading. Without any, the older file is not opened.
            if (origin != name)
                wanted.insert(origin);
        }
    }
    if (wanted.empty())
        return std::nullopt;
    Scan db;
    if (std::optional<Failure> failure = OpenScan(sys, older_path, db))
        return failure;
    FILCTR_REC rec;
    while (db.reader.Next(rec)) {
        // The first record of a name counts, as it does in EntryOf.
        if (wanted.count(rec.fil_name) && !older_.count(rec.fil_name))
            older_[rec.fil_name] = rec.fil_cnt;
    }
    return ScanFailure(older_path, db);
}

// Adds the older counts of the origins to the delta. With TOOL10.ZIP at 45 and TOOL20.ZIP at 1 in
// the older version, merged later, TOOL20.ZIP gets 46; a count of 60 now makes 14 downloads. An
// origin the older version lacks adds nothing.
std::int64_t Moves::Then(const FileName& name, std::optional<std::int64_t> paired) const {
    const auto found = names_.find(name);
    if (found == names_.end())
        return paired.value_or(0);
    std::int64_t then = found->second.delta;
    for (const FileName& origin : found->second.origins) {
        if (origin == name) {
            then += paired.value_or(0);
        } else if (const auto count = older_.find(origin); count != older_.end()) {
            then += count->second;
        }
    }
    return then;
}

// A name touched but found among no origins has lost its record on the way, hence none; a name not
// touched answers for itself.
std::optional<FileName> Moves::After(const FileName& older) const {
    if (!names_.count(older))
        return older;
    for (const auto& [name, carried] : names_) {
        if (std::find(carried.origins.begin(), carried.origins.end(), older) != carried.origins.end())
            return name;
    }
    return std::nullopt;
}

// Empty for a name that was added, removed or moved away, since it carries nothing of the older
// version.
std::vector<FileName> Moves::Origins(const FileName& name) const {
    const auto found = names_.find(name);
    if (found == names_.end())
        return {name};
    return found->second.origins;
}

// From 46 to 60 gives 14; from 50 down to 8 gives 8.
std::int64_t CountedSince(std::int64_t then, std::int64_t now) {
    return now >= then ? now - then : now;
}

}  // namespace qx
