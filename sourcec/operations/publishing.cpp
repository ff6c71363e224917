#include "publishing.h"

#include "dbrules.h"
#include "pageguard.h"
#include "replacement.h"

namespace qx {

namespace {

// Rewrites the header with the flag 'n'. When that cannot be done, the old
// header is written back, so that the flag stays 'y' and the next run
// publishes again rather than refusing.
Status MarkPublished(File& db, FILCTR_HED header) {
    char old[kHedSize], hed[kHedSize];
    EncodeHed(header, old);
    header.update = 'n';
    EncodeHed(header, hed);
    Status status = db.Seek(0);
    if (status.ok())
        status = db.Write({hed, kHedSize});
    if (status.ok())
        status = db.Sync();
    if (status.ok())
        return status;
    if (db.Seek(0).ok() && db.Write({old, kHedSize}).ok())
        (void)db.Sync();
    return status;
}

}  // namespace

PublishOutcome Publish(Env& env, const std::string& gtdldb, const std::string& gtdlmt,
                       const PageMaker& make, const char* gtpath) {
    return PublishMade(
        env, gtdldb, gtdlmt,
        [&](DbReader& reader, const FILCTR_HED& header, std::string& page) {
            page = make(reader, header);
            return true;
        },
        gtpath);
}

PublishOutcome PublishMade(Env& env, const std::string& gtdldb, const std::string& gtdlmt,
                           const FalliblePageMaker& make, const char* gtpath, Publishable what) {
    Replacement db(env);
    Status status = db.Hold(gtdldb, false);
    if (status.Is(Status::Code::NotRegular))
        return {PublishStatus::NotRegular, std::move(status)};
    if (!status.ok())
        return {PublishStatus::CannotOpen, std::move(status)};
    FileInfo dbinfo;
    status = db.file().Identify(dbinfo);
    if (!status.ok())
        return {PublishStatus::ReadFailed, std::move(status)};
    DbReader reader(db.file());
    FILCTR_HED header;
    if (!reader.ReadHeader(header)) {
        if (reader.failed())
            return {PublishStatus::ReadFailed, reader.status(), dbinfo.size};
        return {PublishStatus::ShortHeader, {}, dbinfo.size};
    }
    if (what == Publishable::Databases) {
        char head[kHedSize];
        EncodeHed(header, head);
        if (!HasDatabaseShape({head, kHedSize}))
            return {PublishStatus::NotDownloadDatabase, {}, dbinfo.size};
    }

    // The gate first, under the database's lock and before the page or its
    // lock is touched: with nothing new the page is none of this run's
    // business, whatever its path or directory.
    if (header.update == 'n')
        return {PublishStatus::NothingNew, {}, dbinfo.size};

    // A page path that names the database itself, or another file of the
    // kit, is refused before anything is written: the page is opened once,
    // and what was opened is checked and written. It is held from here, so
    // that the leftovers of its killed writers go, on every run.
    PageFile page(env);
    status = page.Open(gtdlmt);
    if (!status.ok())
        return {PublishStatus::PageFailed, std::move(status), dbinfo.size};
    PageGuard guard = GuardPage(env, page, db.target(), dbinfo.id, gtpath);
    if (guard.verdict != PageGuard::Verdict::Free)
        return {PublishStatus::PageIsDatabase, {}, dbinfo.size, std::move(guard)};
    status = page.Hold();
    if (!status.ok())
        return {PublishStatus::PageFailed, std::move(status), dbinfo.size};

    std::string bytes;
    const bool made = make(reader, header, bytes);
    if (reader.failed())
        return {PublishStatus::ReadFailed, reader.status(), dbinfo.size};
    if (!made)
        return {PublishStatus::NotMade, {}, dbinfo.size};

    // Publish first, then mark: a page that cannot be written leaves the
    // flag as it was, so the next run still publishes.
    // A page in place is published, whether its directory was flushed or
    // not: every later reader sees it.
    Committed written = page.Write(bytes);
    if (!written.placed())
        return {PublishStatus::PageFailed, std::move(written.why), dbinfo.size};
    Status unflushed = written.unflushed() ? std::move(written.why) : Status();
    status = MarkPublished(db.file(), header);
    if (status.ok())
        status = db.file().Close();
    if (!status.ok())
        return {PublishStatus::MarkFailed, std::move(status), dbinfo.size, {}, std::move(unflushed)};
    return {PublishStatus::Published, {}, dbinfo.size, {}, std::move(unflushed)};
}

}  // namespace qx
