// A file replaced as one step, owned from start to end by one object: it
// finds and locks the target, stages the new contents in a temporary file
// beside it and, on Commit, puts them in place. An object that goes without
// a commit removes everything it made and leaves the target as it was, so a
// caller has no step to forget.
//
// The temporary files are named after the target: "GT_DWNLD.DBS" is staged
// as "GT_DWNLD.DBS.qx-" followed by six letters or digits (a backup that
// KeepCopy writes too, before it is renamed to its own name). A run killed at
// the wrong moment can leave one; the next run that holds the lock removes
// such leftovers, as no other writer can be staging while it holds it.
//
// A target that is not locked itself (a page) is locked through a file of
// its own beside it, "BULL.TXT.qx-locked" for "BULL.TXT", named like a
// staged file, as it is one more file that a killed run may leave. The run
// that holds it removes it before it lets the lock go, and one killed
// leaves it for the next run that takes the lock, which removes it in turn;
// no removal of leftovers touches it, as it may be a live run's lock.
//
// Other files may be put in place with the target, as one step (see
// Alongside): the commit then first writes a record of every file it is to
// put in place beside the target, "GT_DWNLD.DBS.qx-commit", and renames
// them only once the record is on the disk. A crash before that leaves
// every file as it was; a crash after it is finished by the next run that
// holds the target, before it does anything else (see FinishCommit), so
// that it leaves every file new. The record is named like a staged file
// too, and no removal of leftovers touches it either.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

namespace qx {

// What a Commit came to.
struct [[nodiscard]] Committed {
    enum class State {
        Old,        // the target holds what it held: the commit failed (why)
        Durable,    // the new contents are in place and last a crash
        Unflushed,  // the new contents are in place, but the directory could not be flushed (why)
    };
    State state = State::Old;
    Status why{};
    // Why the copy that KeepCopy made ready could not be put at its path
    // (or its path looked at), which then holds what it held; ok when it is
    // there, or when none was made ready. A commit that failed for it (Old)
    // has the same why.
    Status copy{};
    // Old: why the directory could not be flushed once the old file was
    // put back (or the commit's record taken away), so that a crash may
    // still bring back the new one; ok when it was, or nothing was moved.
    Status unsettled{};
    // Placed, with files alongside: why one of them could not be put in
    // place yet, or its directory flushed (the state is then Unflushed,
    // with the same why). Every reader sees them as one (see
    // CommittedPath), and the next run that holds the target puts it there
    // for certain.
    Status alongside{};

    // Whether the new contents are in place, durable or not.
    bool placed() const { return state != State::Old; }
    bool unflushed() const { return state == State::Unflushed; }
};

class Replacement {
public:
    explicit Replacement(Env& env);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // Opens the file path names (symlinks followed) for reading and writing
    // and holds its writers' lock, waiting for any other holder. The lock is
    // on the file the path names once it is held: when another run replaced
    // it meanwhile, the new one is locked instead. With create, a missing
    // file is created empty; created() then tells, and the file goes again
    // if the replacement does not commit. Then the leftovers of killed runs
    // are removed (see cleanup()). Missing: no such file and create not
    // asked; NotRegular: not a regular file, never read or waited on; any
    // other failure: the file or its directory refused the open, the
    // creation or the lock, and nothing is left of what was made (unless
    // removing it failed too).
    // The wait for the lock is as wait says (for ever by default): Busy when
    // another run held it all that time, and nothing made is left.
    Status Hold(const std::string& path, bool create, LockWait wait = {});

    // For a target that is not locked (a bulletin): the file path names,
    // symlinks followed, is what Commit replaces.
    Status Target(const std::string& path);
    // Then, for such a target, takes the writers' lock of its own, on the
    // file LockName names (made when it is missing), waiting as Hold does,
    // and removes the leftovers of killed runs (see cleanup()). The lock
    // file goes again when the object goes. Fails as Hold does, and leaves
    // nothing it made (unless removing it failed too).
    // REQUIRES: Target succeeded.
    Status LockBeside(LockWait wait = {});
    // Removes the leftovers of killed runs beside the target. Hold does it
    // itself; after Target, only a caller that knows no other run can be
    // staging beside the target may. Fails when the directory cannot be
    // listed; a leftover that cannot be removed stays for a later run.
    Status RemoveLeftovers();

    // The held file, at its start; for reading the old contents.
    File& file() { return held_; }
    bool created() const { return created_; }
    // The file replaced, symlinks followed.
    const std::string& target() const { return target_; }
    // How Hold's removal of leftovers went: a directory that could not be
    // listed keeps them, which is no failure of the hold.
    const Status& cleanup() const { return cleanup_; }

    // Puts data in place of the target: written to a temporary file in its
    // directory with the target's permission bits, flushed, renamed over the
    // target (and the copy KeepCopy made ready renamed over its path), and
    // the directory flushed. What it came to is one of three (see
    // Committed): the target holds what it held before (the file itself,
    // not a copy) and the temporary files are gone; the new contents are in
    // place and last a crash; or they are in place but the directory could
    // not be flushed and no old file could be put back (the file system
    // makes no second name for it, or there was none), so that they may not
    // last a crash. Only
    // the first is a failure: in the other two the new contents are there
    // for every later reader.
    Committed Commit(std::string_view data);
    // Commit gives the new file the permission bits (and owner, where
    // allowed) of the open file rather than the held target's (the default
    // ones after Target alone): a copy of one file under another name (a
    // snapshot of a database) is as private as the file it copies, and a
    // page keeps the bits of the old page that was checked.
    // REQUIRES: file stays open until Commit.
    void AttributesFrom(File& file) { attributes_ = file.handle(); }
    // Commit gives the new file none of the permission bits that allowed
    // lacks (see FileInfo::permissions), whatever the file it takes them
    // from has: totals of nodes are no more open than the most private.
    void LimitPermissions(std::uint32_t allowed) { allowed_ = allowed; }
    // Makes the temporary file Commit is to write now, with the room for
    // size bytes taken (see Env::Reserve), so that the Commit of contents of
    // about that size only fills it: for a caller that works the contents
    // out meanwhile, on a thread of its own. It may run while the caller
    // reads file(), but beside no other call of this object. A failure is
    // nobody's: Commit then makes its file as it would have. A file made and
    // not committed goes with the object.
    // REQUIRES: Hold or Target succeeded; no Commit yet.
    void Prepare(std::uint64_t size);

    // Makes ready a copy of the held file as it is now, to be kept at path
    // (a backup) by the Commit that follows: written to a temporary file
    // beside the target with the target's permission bits and flushed. The
    // copy takes path's place only once the new contents are in the
    // target's place, in the same flush of the directory, so a commit that
    // fails leaves what path held byte for byte, and a crash leaves either
    // the old target with what path held or the new target with the copy.
    // On failure the temporary file is gone and path is as it was; a copy
    // made ready and not committed goes with the object.
    // REQUIRES: Hold succeeded; path is in the target's directory; no
    // Commit yet.
    Status KeepCopy(const std::string& path);

    // Makes ready another file, at path (in any directory, but not the
    // target), to be put in place by the Commit that follows in the same
    // step as the target: data written to a temporary file beside path
    // (named after it as a staged file beside the target is), with the
    // permission bits of the file open as like (the held target's when
    // kNoHandle), flushed, and its name flushed with its directory. Whoever
    // holds the target's lock is the only writer of path: the leftovers of
    // killed runs beside path go first. On failure nothing made is left; a
    // file made ready and not committed goes with the object.
    // REQUIRES: Hold succeeded; no Commit yet.
    Status Alongside(const std::string& path, std::string_view data, Handle like = kNoHandle);
    // The same for a file that the commit removes.
    Status RemoveAlongside(const std::string& path);
    // Puts what Alongside made ready in place, the held target as it is:
    // for a file that must change with the target's lock held but not the
    // target itself (a copy of it taken under its lock).
    // REQUIRES: Hold succeeded; Alongside made something ready; no KeepCopy.
    Committed CommitAlongside();

private:
    // A temporary file beside beside (the target when empty).
    Status MakeTemp(File& file, std::string& path, const std::string& beside = "");
    Status StageData(std::string_view data, std::string& staged);
    Committed PlaceStaged(const std::string& staged);
    // A file a commit replaces: whether there was one, and a second name of
    // it (empty when the file system made none), to put it back by.
    struct OldName {
        bool was = false;
        std::string second;
    };
    Status NameOld(const std::string& path, OldName& old);
    // Puts the old file back at path (removes what is there, when there was
    // none); whether it could.
    bool PutBack(OldName& old, const std::string& path);
    void DropName(OldName& old);
    void DropCopy();
    void DropAlongside();
    // A commit with files alongside: through its record (see the top).
    Committed CommitRecorded(const std::string& staged);
    // Puts the record in place and flushes its directory; placed tells
    // that it was renamed into place, whether the flush went well or not.
    Status WriteRecord(const std::string& record, const std::string& text, bool& placed);
    // A commit stopped before anything went in place: its record (when
    // placed) and what it made ready go; settled tells that the record's
    // removal lasts a crash, else what is made ready alongside stays.
    Committed Abandon(const std::string& staged, bool placed, Status why);
    // Lists the target's directory; finishes a commit a crash interrupted
    // (failing when it cannot; moved tells that it put a new file in the
    // target's place), then removes the leftovers of killed runs.
    Status Tidy(bool& moved);

    Env& env_;
    // Draws the temporary files' names: one per object, since the objects
    // of a run may stage on threads of their own (the counter prepares its
    // file on a second one) and a generator is no thing to share.
    std::mt19937_64 rng_;
    std::string target_;
    Handle attributes_ = kNoHandle;  // none: the held target's own
    std::uint32_t allowed_ = 0777;
    File held_;
    File beside_;  // LockBeside's lock file, while held
    std::string beside_path_;
    File prepared_;              // Prepare's temporary file, open until Commit takes it
    std::string prepared_path_;
    std::string copy_path_;       // where KeepCopy's copy goes; empty: no copy
    std::string copy_staged_;     // its temporary file
    // The files made ready to go with the commit: each file's path and its
    // temporary file, none when the commit removes it.
    struct Along {
        std::string path;
        std::string staged;
    };
    std::vector<Along> along_;
    Status cleanup_;
    bool created_ = false;
    bool committed_ = false;
};

// Whether name is a temporary file of this unit beside a target named base
// (a lock file of LockBeside included).
bool IsStagedName(const std::string& name, const std::string& base);
// The lock file of LockBeside for the target at path.
std::string LockName(const std::string& target);
// The record of a commit with files alongside the target at path.
std::string CommitRecordName(const std::string& target);

// Finishes the commit whose record lies beside target, when a crash stopped
// it after the record was on the disk: every file it made ready and did not
// put in place yet goes in place, the directories are flushed, the record
// goes. Ok when there is no record. A record that is no record of this
// unit's (no file it could have written) is removed unread further. On
// failure the record stays for the next run.
// REQUIRES: the caller holds target's lock.
Status FinishCommit(Env& env, const std::string& target, bool* moved_target = nullptr);

// What a reader who takes no lock should read for path, a file that a
// commit with files alongside target puts in place: the file made ready for
// it, while a commit is under way (or was stopped by a crash) and has put
// the target in place already; else path itself. A reader that then finds
// the file made ready gone (put in place meanwhile) reads path.
Status CommittedPath(Env& env, const std::string& target, const std::string& path, std::string& current);

}  // namespace qx
