#include "pageguard.h"

#include <string_view>
#include <vector>

#include "dbformat.h"
#include "dbrules.h"
#include "textlines.h"

namespace qx {

namespace {

// The host's files in dir, and the databases of the nodes its node list
// names (a node list that is no regular file is never waited on).
void AddKitFiles(Env& env, const std::string& dir, std::vector<std::string>& files) {
    for (const char* name : {"GT_XMIT.LST", "GT_DWNLD.LST", "GT_DWNLD.DBS", "GT_DWNLD.TOT"})
        files.push_back(JoinPath(dir, name));
    File list;
    if (!OpenFile(env, JoinPath(dir, "GT_DWNLD.LST"), OpenMode::Read, list).ok())
        return;
    LineReader reader(list);
    std::string_view line;
    while (reader.Next(line))
        files.push_back(JoinPath(line, "GT_DWNLD.DBS"));
}

// Whether the regular file at path begins as a download database does.
bool IsShapedLikeDatabase(Env& env, const std::string& path) {
    File file;
    if (!OpenFile(env, path, OpenMode::Read, file).ok())
        return false;
    char head[kHedSize];
    std::size_t have = 0;
    while (have < kHedSize) {
        std::size_t got = 0;
        if (!file.Read(head + have, kHedSize - have, got).ok() || got == 0)
            break;
        have += got;
    }
    return HasDatabaseShape(std::string_view(head, have));
}

}  // namespace

PageGuard GuardPage(Env& env, const std::string& page, const std::string& db, const FileId& dbid,
                    const char* gtpath) {
    using Verdict = PageGuard::Verdict;
    FileInfo named;
    Status status = env.Stat(page, named);
    if (status.Is(Status::Code::Missing))
        return {};  // nothing there to replace
    if (!status.ok())
        return {Verdict::Failed, "", std::move(status)};
    if (named.id == FileId{})
        return {};  // a device without an id of its own, written as it is
    if (named.id == dbid)
        return {Verdict::Database};

    std::vector<std::string> files;
    if (gtpath != nullptr && *gtpath != '\0')
        AddKitFiles(env, gtpath, files);
    AddKitFiles(env, DirName(db), files);
    for (const std::string& file : files) {
        FileInfo info;
        if (env.Stat(file, info).ok() && info.id == named.id)
            return {Verdict::KitFile, file};
    }
    if (named.regular && IsShapedLikeDatabase(env, page))
        return {Verdict::Shaped};
    return {};
}

}  // namespace qx
