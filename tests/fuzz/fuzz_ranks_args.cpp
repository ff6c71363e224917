// The bulletin maker's whole run on command lines of arbitrary bytes, one
// argument per input line, on a host in memory: it ends with one of its
// statuses, changes no database but for the update flag, leaves no file
// open and no file behind but the page (the lock beside it and the files
// it stages go again). Nothing reaches a disk, so an argument may name any
// path.
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "dates.h"
#include "dbformat.h"
#include "fuzz_check.h"
#include "memenv.h"
#include "platform.h"
#include "ranking.h"
#include "runs.h"

namespace {

const char* const kHost = "/host";
// Relative to the host, the working directory.
const char* const kDatabases[] = {"GT_DWNLD.DBS", "GT_DWNLD.TOT", "n1/GT_DWNLD.DBS", "n1/GT_DWNLD.TOT"};

std::string Database() {
    std::vector<qx::FILCTR_REC> recs;
    for (int i = 0; i < 14; i++) {
        qx::FILCTR_REC rec;
        rec.fil_name = qx::MakeFileName("FILE" + std::to_string(i) + ".ZIP");
        rec.fil_cnt = static_cast<std::int16_t>((i * 37) % 23);
        rec.fil_lastdate = qx::MakeDateText({1993, 5, 1 + i});
        recs.push_back(rec);
    }
    qx::FILCTR_HED hed = qx::NewDBS(qx::MakeDateText({1993, 4, 1}));
    hed.num_fildls = 321;
    hed.num_cdroms = 4;
    return qx::EncodeDatabase(hed, recs);
}

// The host with its databases, made once and copied for each run.
qxtest::MemEnv& Host(const std::string& db) {
    static qxtest::MemEnv host;
    static const bool made = [&] {
        FUZZ_CHECK(host.MakeDirs(qx::JoinPath(kHost, "n1")).ok());
        FUZZ_CHECK(host.ChangeDir(kHost).ok());
        for (const char* name : kDatabases)
            FUZZ_CHECK(host.WriteFile(name, db).ok());
        return true;
    }();
    (void)made;
    return host;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string db = Database();
    qxtest::MemEnv env;
    env.CopyFrom(Host(db));

    // Arguments as a shell would pass them: no NUL.
    std::vector<std::string> argv;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    while (!text.empty() && argv.size() < 6) {
        const std::size_t nl = text.find('\n');
        std::string arg(text.substr(0, nl));
        for (char& c : arg) {
            if (c == '\0')
                c = '_';
        }
        argv.push_back(arg);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    }

    static std::ostringstream out;  // emptied for each run: made once
    out.str("");
    const qx::RunEnv run{env, kHost, {1993, 5, 6}, out};
    const int status = qx::RunRanks(run, argv);
    FUZZ_CHECK(status == 0 || status == 2);
    FUZZ_CHECK(out.str().starts_with("QXRANKS by Quillandrex\nBeta version 1. Released 5/6/93\n"));
    FUZZ_CHECK(env.open_handles() == 0);

    // No name more than the host's but a page that was not there.
    qx::FileInfo page, before;
    const bool made = !argv.empty() && env.Stat(argv[0], page).ok() && page.regular &&
                      !Host(db).Stat(argv[0], before).ok();
    static const std::size_t names = Host(db).names();
    FUZZ_CHECK(env.names() == names + (made ? 1 : 0));

    static const std::string published = [] {
        std::string marked = db;
        marked[28] = 'n';
        return marked;
    }();
    for (const char* name : kDatabases) {
        // A bulletin path that names a database is refused.
        FUZZ_CHECK(env.Holds(name, db) || env.Holds(name, published));
    }
    return 0;
}
