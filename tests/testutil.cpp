#include "testutil.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qxtest {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/qxtest.XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

bool RemoveFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::remove(path, ec);
}

qx::DateText Date(const char* text) {
    qx::DateText date;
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
    rec.fil_cnt = static_cast<std::int16_t>(count);
    rec.fil_lastdate = Date(date);
    return rec;
}

std::string DatabaseBytes(const qx::FILCTR_HED& hed, const std::vector<qx::FILCTR_REC>& recs) {
    return qx::EncodeDatabase(hed, recs);
}

std::string XmitText(char direction, char cdrom, const std::string& path) {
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
    static const char bytes[] = "\xC4\xDA\xBF\xC0\xD9\xB3\xC3\xB4\xC2\xC5\xC1";
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t g = 0;
        while (g < 11 && !text.substr(i).starts_with(glyphs[g]))
            g++;
        if (g < 11) {
            out += bytes[g];
            i += std::string_view(glyphs[g]).size();
            continue;
        }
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

namespace {

constexpr uid_t kNobody = 65534;

// In the child between fork and exec: only calls that are safe there.
[[noreturn]] void StartChild(const std::string& bin, const std::vector<std::string>& args,
                             const char* gtpath, const SpawnOptions& opts) {
    const char* out = opts.out_path.empty() ? "/dev/null" : opts.out_path.c_str();
    int fd = opts.out_fd >= 0 ? opts.out_fd : ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        ::_exit(124);
    ::dup2(fd, 1);
    if (fd != 1)
        ::close(fd);
    if (opts.err_fd >= 0)
        ::dup2(opts.err_fd, 2);
    int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) {
        ::dup2(null, 0);
        ::close(null);
    }
    if (gtpath)
        ::setenv("GTPATH", gtpath, 1);
    else
        ::unsetenv("GTPATH");
    if (opts.fsize_limit >= 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {static_cast<rlim_t>(opts.fsize_limit),
                               static_cast<rlim_t>(opts.fsize_limit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (opts.unprivileged && ::geteuid() == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(125);
    }
    if (!opts.cwd.empty() && ::chdir(opts.cwd.c_str()) != 0)
        ::_exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(bin.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    ::_exit(127);
}

}  // namespace

pid_t Spawn(const std::string& bin, const std::vector<std::string>& args, const char* gtpath,
            const SpawnOptions& opts) {
    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0)
        StartChild(bin, args, gtpath, opts);
    return pid;
}

int Wait(pid_t pid, double timeout_s) {
    const double end = Now() + timeout_s;
    int wstatus = 0;
    for (;;) {
        pid_t got = ::waitpid(pid, &wstatus, WNOHANG);
        if (got == pid)
            break;
        if (got < 0)
            throw std::runtime_error("waitpid failed");
        if (Now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            return -1;
        }
        SleepFor(0.0005);
    }
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

Outcome Run(const std::string& bin, const std::vector<std::string>& args, const char* gtpath,
            SpawnOptions opts, double timeout_s) {
    int fds[2], errs[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0 || (opts.catch_err && ::pipe2(errs, O_CLOEXEC) != 0))
        throw std::runtime_error("pipe failed");
    opts.out_fd = fds[1];
    opts.err_fd = errs[1];
    const pid_t pid = Spawn(bin, args, gtpath, opts);
    ::close(fds[1]);
    if (errs[1] >= 0)
        ::close(errs[1]);
    const double end = Now() + timeout_s;
    Outcome outcome{0, {}, {}};
    struct pollfd p[2] = {{fds[0], POLLIN, 0}, {errs[0], POLLIN, 0}};
    std::string* into[2] = {&outcome.out, &outcome.err};
    char buf[65536];
    while (p[0].fd >= 0 || p[1].fd >= 0) {
        const int left_ms = static_cast<int>((end - Now()) * 1000);
        if (left_ms <= 0 || ::poll(p, 2, left_ms) == 0)
            break;  // Wait below kills the run that is still going
        for (int i = 0; i < 2; i++) {
            if (p[i].fd < 0 || p[i].revents == 0)
                continue;
            const ssize_t got = ::read(p[i].fd, buf, sizeof buf);
            if (got <= 0) {
                ::close(p[i].fd);
                p[i].fd = -1;  // poll passes over a negative descriptor
            } else {
                into[i]->append(buf, static_cast<std::size_t>(got));
            }
        }
    }
    for (const struct pollfd& one : p) {
        if (one.fd >= 0)
            ::close(one.fd);
    }
    outcome.status = Wait(pid, std::max(0.0, end - Now()));
    return outcome;
}

long PeakMemory(const std::string& bin, const std::vector<std::string>& args, const char* gtpath) {
    std::fflush(stdout);  // or the child writes what is buffered once more
    const pid_t pid = Spawn(bin, args, gtpath);
    int wstatus = 0;
    struct rusage usage {};
    if (::wait4(pid, &wstatus, 0, &usage) != pid)
        throw std::runtime_error("wait4 failed");
    return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0 ? usage.ru_maxrss : -1;
}

void WriteLargeDatabase(const std::string& path, int records) {
    std::ofstream db(path, std::ios::binary);
    db << DatabaseBytes(Header("04/01/1993", "05/06/1993", 0, 0, 'y'), {});
    std::vector<qx::FILCTR_REC> recs;
    for (int i = 0; i < records; i++) {
        recs.push_back(Record(("F" + std::to_string(i)).c_str(), i % 30000, "05/01/1993"));
        if (recs.size() == 4096 || i + 1 == records) {
            db << DatabaseBytes({}, recs).substr(qx::kHedSize);
            recs.clear();
        }
    }
    if (!db)
        throw std::runtime_error("cannot write " + path);
}

double Now() {
    using namespace std::chrono;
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
    Outcome outcome = Run(bin, args, gtpath, opts);
    return {outcome.status, outcome.out};
}

}  // namespace qxtest
