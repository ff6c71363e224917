#include "pageguard.h"

#include <set>
#include <vector>

#include "dbformat.h"
#include "dbrules.h"
#include "hostfiles.h"
#include "textlines.h"

namespace qx {

namespace {

// The reason of a page that was not the same file when it was opened again
// to be read: a name swapped meanwhile.
Status Changed() {
    return Status::Error(Status::Code::Failed, "changed while it was opened");
}

// Reads up to n bytes from the file's start.
Status ReadHead(File& file, std::size_t n, std::string& head) {
    head.assign(n, '\0');
    std::size_t have = 0;
    while (have < n) {
        std::size_t got = 0;
        if (Status status = file.Read(head.data() + have, n - have, got); !status.ok())
            return status;
        if (got == 0)
            break;
        have += got;
    }
    head.resize(have);
    return {};
}

// The kit's files in the order they are found, each path once.
struct KitFiles {
    std::vector<std::string> paths;
    std::set<std::string> seen;
    void Add(std::string path) {
        if (seen.insert(path).second)
            paths.push_back(std::move(path));
    }
};

// The kit's files of the host directory dir: its own, and the databases of
// the nodes its node list names. A node list that is no regular file is
// never waited on; false when it is longer than kMaxGuardedList.
bool AddKitFiles(Env& env, const std::string& dir, KitFiles& files) {
    const HostPaths host = HostPathsIn(dir);
    for (const std::string* file : {&host.gtxmit, &host.gtlist, &host.gtdldb, &host.gttots})
        files.Add(*file);
    files.Add(PositionsPath(host.gtdldb));
    files.Add(PositionsPath(host.gttots));
    File list;
    if (!OpenFile(env, host.gtlist, OpenMode::Read, list).ok())
        return true;
    LineReader reader(list, kMaxGuardedList);
    std::string_view line;
    while (reader.Next(line)) {
        const std::string node = JoinPath(line, kDbName);
        files.Add(PositionsPath(node));
        files.Add(node);
    }
    return !reader.cut();
}

}  // namespace

Status PageFile::Open(const std::string& path) {
    Status status = bull_.Target(path);
    if (!status.ok())
        return status;
    status = OpenFile(env_, bull_.target(), OpenMode::Write, file_);
    if (status.Is(Status::Code::Missing))
        return {};  // nothing there yet: the page is made
    if (status.ok())
        status = file_.Identify(info_);
    if (!status.ok()) {
        (void)file_.Close();
        return status;
    }
    if (!info_.regular)
        return {};  // written through this very descriptor

    // A regular page is replaced by its name and never written in place:
    // what the guard reads of it is read through an opening of its own,
    // which must have found the file that the first one found.
    File read;
    FileInfo again;
    status = OpenFile(env_, bull_.target(), OpenMode::Read, read);
    if (status.ok())
        status = read.Identify(again);
    if (status.ok() && again.id != info_.id)
        status = Changed();
    if (status.ok())
        status = ReadHead(read, kHedSize, head_);
    if (status.ok())
        file_ = std::move(read);  // whose permission bits the new page takes
    else
        (void)file_.Close();
    return status;
}

Status PageFile::Hold(LockWait wait) {
    if (exists() && !info_.regular)
        return {};
    return bull_.LockBeside(wait);
}

Committed PageFile::Write(std::string_view page) {
    if (!exists() || info_.regular) {
        if (exists())
            bull_.AttributesFrom(file_);
        return bull_.Commit(page);
    }
    Status status = file_.Write(page);
    Status closed = file_.Close();
    if (status.ok())
        status = std::move(closed);
    if (!status.ok())
        return {.why = std::move(status)};
    return {.state = Committed::State::Durable};
}

PageGuard GuardPage(Env& env, const PageFile& page, const std::string& db, const FileId& dbid,
                    const char* gtpath) {
    using Verdict = PageGuard::Verdict;
    if (page.exists() && page.info().id == dbid)
        return {Verdict::Database};

    // The node lists are read whatever the page is, so that one that is too
    // long refuses every page alike.
    KitFiles files;
    std::vector<std::string> dirs;
    if (gtpath != nullptr && *gtpath != '\0')
        dirs.push_back(gtpath);
    if (dirs.empty() || dirs.front() != DirName(db))
        dirs.push_back(DirName(db));
    for (const std::string& dir : dirs) {
        if (!AddKitFiles(env, dir, files))
            return {Verdict::LongList, JoinPath(dir, kListName)};
    }
    files.Add(PositionsPath(db));

    if (!page.exists())
        return {};  // nothing there to replace
    const FileInfo& named = page.info();
    if (named.id == FileId{})
        return {};  // a device without an id of its own, written as it is
    for (const std::string& file : files.paths) {
        FileInfo info;
        if (env.Stat(file, info).ok() && info.id == named.id)
            return {Verdict::KitFile, file};
    }
    if (named.regular && HasDatabaseShape(page.head()))
        return {Verdict::Shaped};
    return {};
}

}  // namespace qx
