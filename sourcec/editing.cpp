#include "editing.h"

#include <cctype>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "calendar.h"
#include "complain.h"
#include "cp437.h"
#include "dates.h"
#include "dbcheck.h"
#include "dbimport.h"
#include "dbsource.h"
#include "replacement.h"
#include "selection.h"
#include "tables.h"

namespace qx {

namespace {

// The database held for an edit: locked, read whole and decoded.
struct Held {
    explicit Held(Env& sys) : db(sys) {}
    Replacement db;
    std::string bytes;  // the file as it was read
    FILCTR_HED hed;
    std::vector<FILCTR_REC> recs;
    bool short_file = false;       // shorter than its header: no header at all
    std::uint64_t trailing = 0;    // bytes after the last whole record
};

// Takes the database's lock and reads it. A damaged file (a piece after the
// last whole record, or less than a header) is refused unless the edit
// mends or replaces it. False after the message.
bool Hold(const DbRunEnv& env, const std::string& path, bool take_damaged, Held& held) {
    Status status = held.db.Hold(path, false);
    if (status.ok())
        status = ReadAll(held.db.file(), held.bytes);
    if (!status.ok()) {
        SayFailed(env, path, status);
        return false;
    }
    held.short_file = !DecodeDatabase(held.bytes, held.hed, held.recs);
    held.trailing = held.short_file ? 0 : (held.bytes.size() - kHedSize) % kRecSize;
    if (!take_damaged && (held.short_file || held.trailing > 0)) {
        Complain(env.err) << path << ": damaged, run qxdb repair\n";
        return false;
    }
    return true;
}

// Puts the edited database in place, unless it is a dry run or nothing
// changed. An edit that changed a record raises the flag: a new bulletin is
// due. Returns the exit status, `status` when all went well.
int Write(const DbRunEnv& env, const DbArgs& args, const std::string& path, Held& held,
          bool records_changed, int status = 0) {
    if (records_changed)
        held.hed.update = 'y';
    if (args.dry_run) {
        env.out << "dry run: nothing written\n";
        return status;
    }
    const std::string bytes = EncodeDatabase(held.hed, held.recs);
    if (bytes == held.bytes)
        return status;
    const Status committed = held.db.Commit(bytes);
    if (!committed.ok()) {
        SayFailed(env, path, committed);
        return 2;
    }
    return status;
}

// A stored name as people read it.
std::string Shown(const FileName& name) {
    return PadText(ShownName(name), 0, false);
}

std::string Described(const FILCTR_REC& rec) {
    return "count " + std::to_string(rec.fil_cnt) + ", last download " + ShownDate(rec.fil_lastdate);
}

// The first record of the name, or nullptr.
FILCTR_REC* Find(std::vector<FILCTR_REC>& recs, const FileName& name) {
    for (FILCTR_REC& rec : recs) {
        if (rec.fil_name == name)
            return &rec;
    }
    return nullptr;
}

// The later of two last-download dates, compared as days; a valid date
// wins over one that is not.
DateText Later(const DateText& a, const DateText& b) {
    const std::optional<CivilDate> da = ParseDateText(a), db = ParseDateText(b);
    if (!db)
        return a;
    if (!da)
        return b;
    return DayNumber(*db) > DayNumber(*da) ? b : a;
}

// Adds from's count to into's, stopping at 32767, and keeps the later date.
void Fold(FILCTR_REC& into, const FILCTR_REC& from) {
    into.fil_cnt = AddCount(into.fil_cnt, from.fil_cnt);
    into.fil_lastdate = Later(into.fil_lastdate, from.fil_lastdate);
}

}  // namespace

int RunRemove(const DbRunEnv& env, const DbArgs& args, const std::string& path) {
    Held held(env.sys);
    if (!Hold(env, path, false, held))
        return 2;
    struct Wanted {
        std::string pattern;  // code page 437, when the argument is a pattern
        FileName name;        // else the stored name
        bool matched = false;
    };
    std::vector<Wanted> wanted;
    for (const std::string& arg : args.operands) {
        if (IsPattern(arg))
            wanted.push_back({Utf8ToCp437(arg), {}, false});
        else
            wanted.push_back({"", TypedName(arg), false});
    }
    std::vector<FILCTR_REC> kept;
    for (const FILCTR_REC& rec : held.recs) {
        bool gone = false;
        for (Wanted& w : wanted) {
            const bool match = w.pattern.empty() ? rec.fil_name == w.name
                                                 : MatchPattern(w.pattern, ShownName(rec.fil_name));
            w.matched = w.matched || match;
            gone = gone || match;
        }
        if (gone)
            env.out << "removed " << Shown(rec.fil_name) << " (count " << rec.fil_cnt << ")\n";
        else
            kept.push_back(rec);
    }
    int status = 0;
    for (std::size_t i = 0; i < wanted.size(); i++) {
        if (!wanted[i].matched) {
            Complain(env.err) << args.operands[i] << ": matches nothing in " << path << "\n";
            status = 1;
        }
    }
    if (kept.size() == held.recs.size())
        return 1;  // nothing matched: nothing to write
    held.recs = std::move(kept);
    return Write(env, args, path, held, true, status);
}

int RunRename(const DbRunEnv& env, const DbArgs& args, const std::string& path) {
    const std::string& old_arg = args.operands[0];
    const std::string& new_arg = args.operands[1];
    FileName new_name;
    const std::string why = CheckName(new_arg, new_name);
    if (!why.empty()) {
        Complain(env.err) << why << "\n";
        return 2;
    }
    const FileName old_name = TypedName(old_arg);
    if (old_name == new_name) {
        Complain(env.err) << "'" << old_arg << "' and '" << new_arg << "' are the same name\n";
        return 2;
    }
    Held held(env.sys);
    if (!Hold(env, path, false, held))
        return 2;
    FILCTR_REC* from = Find(held.recs, old_name);
    if (from == nullptr) {
        Complain(env.err) << old_arg << ": not in " << path << "\n";
        return 1;
    }
    FILCTR_REC* into = Find(held.recs, new_name);
    if (into == nullptr) {
        from->fil_name = new_name;
        env.out << "renamed " << Shown(old_name) << " to " << Shown(new_name) << "\n";
        return Write(env, args, path, held, true);
    }
    if (!args.merge) {
        Complain(env.err) << new_arg << ": already in " << path << " (--merge adds the count of "
                          << old_arg << " to it)\n";
        return 2;
    }
    Fold(*into, *from);
    env.out << "merged " << Shown(old_name) << " into " << Shown(new_name) << " (" << Described(*into)
            << ")\n";
    held.recs.erase(held.recs.begin() + (from - held.recs.data()));
    return Write(env, args, path, held, true);
}

int RunSet(const DbRunEnv& env, const DbArgs& args, const std::string& path) {
    const std::string& arg = args.operands[0];
    Held held(env.sys);
    if (!Hold(env, path, false, held))
        return 2;
    FILCTR_REC* rec = Find(held.recs, TypedName(arg));
    if (rec == nullptr) {
        if (!args.add) {
            Complain(env.err) << arg << ": not in " << path << " (--add adds it)\n";
            return 1;
        }
        FILCTR_REC fresh;
        const std::string why = CheckName(arg, fresh.fil_name);
        if (!why.empty()) {
            Complain(env.err) << why << "\n";
            return 2;
        }
        fresh.fil_cnt = static_cast<std::int16_t>(args.count);
        fresh.fil_lastdate = MakeDateText(args.date.value_or(env.today));
        held.recs.push_back(fresh);
        env.out << "added " << Shown(fresh.fil_name) << " (" << Described(fresh) << ")\n";
        return Write(env, args, path, held, true);
    }
    const FILCTR_REC before = *rec;
    rec->fil_cnt = static_cast<std::int16_t>(args.count);
    if (args.date)
        rec->fil_lastdate = MakeDateText(*args.date);
    if (rec->fil_cnt == before.fil_cnt && rec->fil_lastdate == before.fil_lastdate) {
        env.out << "unchanged " << Shown(rec->fil_name) << " (" << Described(*rec) << ")\n";
        return Write(env, args, path, held, false);
    }
    env.out << "set " << Shown(rec->fil_name) << " (" << Described(before) << ") to " << Described(*rec)
            << "\n";
    return Write(env, args, path, held, true);
}

int RunReset(const DbRunEnv& env, const DbArgs& args, const std::string& path) {
    Held held(env.sys);
    if (!Hold(env, path, true, held))
        return 2;
    const std::size_t records = held.recs.size();
    held.hed = NewDBS(MakeDateText(env.today));
    if (args.keep_names) {
        for (FILCTR_REC& rec : held.recs)
            rec.fil_cnt = 0;
        env.out << "reset " << path << ": started " << IsoText(env.today) << ", " << records
                << " records kept with count 0\n";
    } else {
        held.recs.clear();
        env.out << "reset " << path << ": started " << IsoText(env.today) << ", " << records
                << " records removed\n";
    }
    return Write(env, args, path, held, true);
}

int RunRepair(const DbRunEnv& env, const DbArgs& args, const std::string& path) {
    Held held(env.sys);
    if (!Hold(env, path, true, held))
        return 2;
    if (held.short_file) {
        // Without a header there is nothing to mend from; reset starts afresh.
        WriteProblemLine(env.out, path, {TextCell("header"), NullCell(), NullCell(), TextCell("short-file"),
                                         TextCell(ShortFile(held.bytes.size()).detail)});
        return 1;
    }
    if (held.trailing > 0)
        env.out << "dropped " << held.trailing << " bytes after the last whole record\n";
    if (held.hed.update != 'y' && held.hed.update != 'n') {
        env.out << "set the update flag '" << PadText(std::string(1, held.hed.update), 0, false)
                << "' to y\n";
        held.hed.update = 'y';
    }

    // Counts below 0 become 0, then every later record of a name is folded
    // into its first, as the counter would have counted it there.
    bool changed = false;
    std::vector<FILCTR_REC> mended;
    std::vector<std::size_t> numbers;  // each mended record's number in the old file
    std::unordered_map<std::string, std::size_t> first;  // stored name -> index in mended
    for (std::size_t i = 0; i < held.recs.size(); i++) {
        FILCTR_REC rec = held.recs[i];
        const std::size_t n = i + 1;
        if (rec.fil_cnt < 0) {
            env.out << "set record " << n << " (" << Shown(rec.fil_name) << ") from count " << rec.fil_cnt
                    << " to 0\n";
            rec.fil_cnt = 0;
            changed = true;
        }
        const auto [at, fresh] = first.try_emplace(std::string(rec.fil_name.data(), kNameSize), mended.size());
        if (fresh) {
            mended.push_back(rec);
            numbers.push_back(n);
            continue;
        }
        FILCTR_REC& into = mended[at->second];
        Fold(into, rec);
        env.out << "merged record " << n << " into record " << numbers[at->second] << " ("
                << Shown(into.fil_name) << ", " << Described(into) << ")\n";
        changed = true;
    }
    held.recs = std::move(mended);

    // What is left is told as check tells it.
    Checker checker([&](const Problem& problem) {
        WriteProblemLine(env.out, path,
                         {TextCell(problem.record ? "record" : "header"),
                          problem.record ? NumberCell(static_cast<std::int64_t>(problem.record)) : NullCell(),
                          TextCell(ShownName(problem.name)), TextCell(problem.code), TextCell(problem.detail)});
    }, held.recs.size());
    checker.Header(held.hed);
    for (const FILCTR_REC& rec : held.recs)
        checker.Record(rec);
    checker.End(0);
    return Write(env, args, path, held, changed, checker.problems() > 0 ? 1 : 0);
}

int RunImport(const DbRunEnv& env, const DbArgs& args, const std::string& path) {
    const std::string& file = args.operands[0];
    Format format = args.format;
    if (!args.format_given) {
        std::string lower = file;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.ends_with(".csv")) {
            format = Format::Csv;
        } else if (lower.ends_with(".json")) {
            format = Format::Json;
        } else {
            Complain(env.err) << file << ": cannot tell its format; give --format csv or --format json\n";
            return 2;
        }
    }
    std::string text;
    if (!ReadWholeFile(env, file, text))
        return 2;
    std::vector<FILCTR_REC> recs;
    ImportError error;
    if (!(format == Format::Csv ? ImportCsv(text, recs, error) : ImportJson(text, recs, error))) {
        Complain(env.err) << file << ":" << error.line << ": " << error.reason << "\n";
        return 2;
    }

    Held held(env.sys);
    if (!Hold(env, path, false, held))
        return 2;
    // What changes, name by name: the first record of a name in the old file
    // against its row; a later record of the name, or a name with no row,
    // goes.
    auto key = [](const FILCTR_REC& rec) { return std::string(rec.fil_name.data(), kNameSize); };
    std::unordered_map<std::string, const FILCTR_REC*> before;
    for (const FILCTR_REC& rec : held.recs)
        before.try_emplace(key(rec), &rec);
    std::unordered_set<std::string> rows;
    for (const FILCTR_REC& rec : recs)
        rows.insert(key(rec));
    for (const FILCTR_REC& rec : held.recs) {
        if (before[key(rec)] != &rec || !rows.count(key(rec)))
            env.out << "removed " << Shown(rec.fil_name) << " (" << Described(rec) << ")\n";
    }
    for (const FILCTR_REC& rec : recs) {
        const auto at = before.find(key(rec));
        if (at == before.end())
            env.out << "added " << Shown(rec.fil_name) << " (" << Described(rec) << ")\n";
        else if (at->second->fil_cnt != rec.fil_cnt || at->second->fil_lastdate != rec.fil_lastdate)
            env.out << "set " << Shown(rec.fil_name) << " (" << Described(*at->second) << ") to "
                    << Described(rec) << "\n";
    }
    env.out << "imported " << recs.size() << " records from " << file << " (" << held.recs.size()
            << " before)\n";
    held.recs = std::move(recs);
    return Write(env, args, path, held, true);
}

}  // namespace qx
