// The bulletin maker's whole run on command lines of arbitrary bytes, one
// argument per input line, in a scratch host directory: it ends with one of
// its statuses and changes no database but for the update flag.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "dates.h"
#include "dbformat.h"
#include "fuzz_check.h"
#include "platform.h"
#include "ranking.h"
#include "runs.h"

namespace {

namespace fs = std::filesystem;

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

std::string ReadAll(const std::string& path) {
    std::string bytes;
    qx::File file;
    if (qx::OpenFile(qx::DefaultEnv(), path, qx::OpenMode::Read, file).ok())
        (void)qx::ReadAll(file, bytes);
    return bytes;
}

// The host: <scratch>/host with a node n1, the working directory, so that
// every path without a '/' stays inside the scratch directory.
const std::string& Host() {
    static const std::string host = [] {
        std::string scratch = (fs::temp_directory_path() / "qxfuzz.XXXXXX").string();
        FUZZ_CHECK(::mkdtemp(scratch.data()) != nullptr);
        const std::string dir = scratch + "/host";
        FUZZ_CHECK(::mkdir(dir.c_str(), 0755) == 0);
        FUZZ_CHECK(::mkdir((dir + "/n1").c_str(), 0755) == 0);
        FUZZ_CHECK(::chdir(dir.c_str()) == 0);
        static const std::string removed = scratch;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(removed, ec);
        });
        return dir;
    }();
    return host;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& host = Host();
    static const std::string db = Database();
    for (const fs::directory_entry& entry : fs::directory_iterator(host)) {
        if (entry.path().filename() != "n1")
            fs::remove_all(entry.path());
    }
    for (const char* name : kDatabases) {
        std::ofstream f(host + "/" + name, std::ios::binary);
        f << db;
        FUZZ_CHECK(f.good());
    }

    // Arguments as a shell would pass them: no NUL; and no '/', so that
    // nothing is written outside the scratch directory.
    std::vector<std::string> argv;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    while (!text.empty() && argv.size() < 6) {
        const std::size_t nl = text.find('\n');
        std::string arg(text.substr(0, nl));
        for (char& c : arg) {
            if (c == '\0' || c == '/')
                c = '_';
        }
        argv.push_back(arg);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    }

    std::ostringstream out;
    const qx::RunEnv env{qx::DefaultEnv(), host.c_str(), {1993, 5, 6}, out};
    const int status = qx::RunRanks(env, argv);
    FUZZ_CHECK(status == 0 || status == 2);
    FUZZ_CHECK(out.str().starts_with("QXRANKS by Quillandrex\nBeta version 1. Released 5/6/93\n"));

    std::string published = db;
    published[28] = 'n';
    for (const char* name : kDatabases) {
        // A bulletin path that names a database is refused.
        const std::string now = ReadAll(host + "/" + name);
        FUZZ_CHECK(now == db || now == published);
    }
    return 0;
}
