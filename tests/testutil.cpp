/*
 * Supplies the fixtures and small file operations that tests build on. A typical path runs from
 * Date through Header and Record into DatabaseBytes, whose string WriteFile puts at a name that
 * TempDir::File gave, after which RunProgram starts a program on it. Whole-file reads and writes
 * throw when they fail, so a broken fixture stops the test, while the existence, removal and
 * directory helpers answer with a bool. Files under a TempDir last only as long as that object, so
 * it must outlive every use of their paths.
 */
#include "testutil.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "platform.h"

namespace qxtest {

TempDir::TempDir() : path_(MakeTempDir()) {}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing, which inside a destructor
    // would end the whole test process.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state too, so this one test covers both the open
    // and the write.
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order, so without the sort comparisons with a fixed
    // list would depend on the file system.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string TempDir::File(const std::string& name) const {
    return qx::JoinPath(path_, name);
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

bool RemoveFile(const std::string& path) {
    // An error also comes back as false, as does a missing name. A directory goes only when it is
    // empty.
    std::error_code ec;
    return std::filesystem::remove(path, ec);
}

bool MakeDir(const std::string& path) {
    std::error_code ec;
    // Also false when the directory already exists; parents are not created.
    return std::filesystem::create_directory(path, ec);
}

void SetMode(const std::string& path, unsigned mode) {
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode & 07777));
}

qx::DateText Date(const char* text) {
    qx::DateText date;
    // Copies exactly kDateSize bytes without checking them, so text must hold at least that many.
    std::memcpy(date.data(), text, qx::kDateSize);
    return date;
}

qx::FILCTR_HED Header(const char* start, const char* last, unsigned fildls, unsigned cdroms,
                      char update) {
    qx::FILCTR_HED hed;
    hed.start_date = Date(start);
    hed.last_date = Date(last);
    hed.num_fildls = fildls;
    hed.num_cdroms = cdroms;
    hed.update = update;
    return hed;
}

qx::FILCTR_REC Record(const char* name, int count, const char* date) {
    qx::FILCTR_REC rec;
    rec.fil_name = qx::MakeFileName(name);
    // The count is narrowed to 16 bits: 32767 is the largest that survives, and 40000 would become
    // -25536.
    rec.fil_cnt = static_cast<std::int16_t>(count);
    rec.fil_lastdate = Date(date);
    return rec;
}

std::string DatabaseBytes(const qx::FILCTR_HED& hed, const std::vector<qx::FILCTR_REC>& recs) {
    return qx::EncodeDatabase(hed, recs);
}

qx::TopTen Filled(const std::vector<qx::FILCTR_REC>& recs, std::size_t size) {
    qx::TopTen top(size);
    for (const qx::FILCTR_REC& rec : recs)
        qx::AddToTable(top, rec);
    return top;
}

std::string XmitText(char direction, char cdrom, const std::string& path) {
    // With '0', '1' and "C:\A" the result is "    123456 0 1 C:\A": direction at offset 11, cdrom
    // at 13, path from 15. No line end is added.
    std::string line = "    123456";
    line += ' ';
    line += direction;
    line += ' ';
    line += cdrom;
    line += ' ';
    return line + path;
}

std::string Cp437(std::string_view text) {
    static const char* const glyphs[] = {"─", "┌", "┐", "└", "┘", "│", "├", "┤", "┬", "┼", "┴"};
    // Runs parallel to glyphs: entry g here replaces entry g there, so both must change together,
    // along with the 11 in the loop below.
    static const char bytes[] = "\xC4\xDA\xBF\xC0\xD9\xB3\xC3\xB4\xC2\xC5\xC1";
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t g = 0;
        while (g < 11 && !text.substr(i).starts_with(glyphs[g]))
            g++;
        if (g < 11) {
            out += bytes[g];
            // A glyph takes several bytes in UTF-8, so the whole sequence is skipped at once.
            i += std::string_view(glyphs[g]).size();
            continue;
        }
        // Every LF gains a CR, so text must come with bare LF ends; "\r\n" would turn into
        // "\r\r\n".
        if (text[i] == '\n')
            out += '\r';
        out += text[i++];
    }
    return out;
}

const char* const kExamplePage =
    "     ┌────────────────────────────────────────────────────────┐\n"
    "     │ 10 Most Wanted Downloads                               │\n"
    "     │ From THE BOARD                                         │\n"
    "     ├───────────────┬───────┬────────────────────────────────┤\n"
    "     │ File Name     │ Count │             Last Download Date │\n"
    "     ├───────────────┼───────┼────────────────────────────────┤\n"
    "     │ CHESS.ZIP     │   117 │                    05/04/1993  │\n"
    "     │ EDITOR.ZIP    │    42 │                    05/05/1993  │\n"
    "     ├───────────────┴───────┴────────────────────────────────┤\n"
    "     │ Total Dl= 159              CDrom Dl= 12                │\n"
    "     │ Database start 04/01/1993      QXBULLT by Quillandrex  │\n"
    "     └────────────────────────────────────────────────────────┘\n";

std::string MissingReason(const std::string& path) {
    qx::Handle handle = qx::kNoHandle;
    const qx::Status status = qx::DefaultEnv().Open(path, qx::OpenMode::Read, handle);
    // The open is meant to fail. If it succeeds, the handle is closed before the throw so that it
    // does not leak.
    if (status.ok()) {
        (void)qx::DefaultEnv().Close(handle);
        throw std::runtime_error(path + " is there");
    }
    return status.reason();
}

void WriteLargeDatabase(const std::string& path, int records) {
    std::ofstream db(path, std::ios::binary);
    db << DatabaseBytes(Header("04/01/1993", "05/06/1993", 0, 0, 'y'), {});
    std::vector<qx::FILCTR_REC> recs;
    for (int i = 0; i < records; i++) {
        recs.push_back(Record(("F" + std::to_string(i)).c_str(), i % 30000, "05/01/1993"));
        // Flushes full batches and the last partial one: 5000 records go out as 4096 and then 904.
        // With zero records only the header is written.
        if (recs.size() == 4096 || i + 1 == records) {
            // DatabaseBytes puts a header before the records each time; cutting off kHedSize bytes
            // leaves one header in the file, the one written first.
            db << DatabaseBytes({}, recs).substr(qx::kHedSize);
            recs.clear();
        }
    }
    if (!db)
        throw std::runtime_error("cannot write " + path);
}

double Now() {
    using namespace std::chrono;
    // The clock's starting point is arbitrary, so only differences between two calls mean
    // anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void SleepFor(double seconds) {
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

RunResult RunProgram(const std::string& bin, const std::vector<std::string>& args,
                     const char* gtpath, const std::string& cwd, long fsize_limit) {
    SpawnOptions opts;
    opts.cwd = cwd;
    opts.fsize_limit = fsize_limit;
    // Standard error is not caught here, and Run's default time limit applies.
    Outcome outcome = Run(bin, args, gtpath, opts);
    return {outcome.status, outcome.out};
}

}  // namespace qxtest
