#include "publishing.h"

#include "bulletin.h"
#include "replacement.h"

namespace qx {

namespace {

// Rewrites the header with the flag 'n'. When that cannot be done, the old
// header is written back, so that the flag stays 'y' and the next run
// publishes again rather than refusing.
bool MarkPublished(File& db, FILCTR_HED header) {
    char old[kHedSize], hed[kHedSize];
    EncodeHed(header, old);
    header.update = 'n';
    EncodeHed(header, hed);
    if (db.Seek(0) && db.Write({hed, kHedSize}) && db.Sync())
        return true;
    if (db.Seek(0) && db.Write({old, kHedSize}))
        db.Sync();
    return false;
}

}  // namespace

PublishStatus Publish(Env& env, const std::string& gtdldb, const std::string& gtdlmt,
                      const PageMaker& make) {
    Replacement db(env);
    switch (db.Hold(gtdldb, false)) {
    case OpenStatus::Ok:
        break;
    case OpenStatus::NotRegular:
        return PublishStatus::NotRegular;
    default:
        return PublishStatus::CannotOpen;
    }
    RemoveBullLeftovers(env, gtdlmt);
    DbReader reader(db.file());
    FILCTR_HED header;
    if (!reader.ReadHeader(header))
        return reader.failed() ? PublishStatus::ReadFailed : PublishStatus::ShortHeader;
    if (header.update == 'n')
        return PublishStatus::NothingNew;

    const std::string page = make(reader, header);
    if (reader.failed())
        return PublishStatus::ReadFailed;

    // Publish first, then mark: a page that cannot be written leaves the
    // flag as it was, so the next run still publishes. A page path that
    // names the database itself is refused before anything is written.
    FileInfo dbinfo, bullinfo;
    if (env.Stat(gtdlmt, bullinfo) && db.file().Identify(dbinfo) && bullinfo.id == dbinfo.id)
        return PublishStatus::PageIsDatabase;
    if (!WriteBull(env, gtdlmt, page))
        return PublishStatus::PageFailed;
    if (!MarkPublished(db.file(), header) || !db.file().Close())
        return PublishStatus::MarkFailed;
    return PublishStatus::Published;
}

}  // namespace qx
