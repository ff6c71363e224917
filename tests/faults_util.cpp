#include "faults_util.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dbformat.h"
#include "testutil.h"

namespace qxfault {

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

double Scale() {
    if (const char* s = std::getenv("QX_FAULT_SCALE"))
        return std::max(0.05, std::atof(s));
#ifdef QX_SANITIZED
    return 0.25;
#else
    return 1.0;
#endif
}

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
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    opts.out_fd = fds[1];
    const pid_t pid = Spawn(bin, args, gtpath, opts);
    ::close(fds[1]);
    const double end = Now() + timeout_s;
    Outcome outcome{0, {}};
    char buf[65536];
    for (;;) {
        struct pollfd p = {fds[0], POLLIN, 0};
        const int left_ms = static_cast<int>((end - Now()) * 1000);
        if (left_ms <= 0 || ::poll(&p, 1, left_ms) == 0)
            break;  // Wait below kills the run that is still going
        const ssize_t got = ::read(fds[0], buf, sizeof buf);
        if (got <= 0)
            break;
        outcome.out.append(buf, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    outcome.status = Wait(pid, std::max(0.0, end - Now()));
    return outcome;
}

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void SleepFor(double seconds) {
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

bool CanRunUnprivileged(std::string& why) {
    if (::geteuid() != 0)
        return true;
    pid_t pid = ::fork();
    if (pid < 0) {
        why = "fork failed";
        return false;
    }
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(1);
        ::_exit(::getuid() == kNobody && ::geteuid() == kNobody ? 0 : 1);
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0)
        return true;
    why = "running as root, and setgroups/setgid/setuid to 65534 is refused here";
    return false;
}

std::string BigXmitList(int lines, int names, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, names - 1);
    std::string list;
    list.reserve(static_cast<std::size_t>(lines) * 40);
    char name[32];
    for (int i = 0; i < lines; i++) {
        std::snprintf(name, sizeof name, "C:\\FILES\\F%06d.ZIP", pick(rng));
        list += qxtest::XmitText('0', rng() % 8 == 0 ? '1' : '0', name);
        list += "\r\n";
    }
    return list;
}

std::string BigDatabase(int recs, char update, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<qx::FILCTR_REC> all;
    all.reserve(static_cast<std::size_t>(recs));
    char name[16];
    for (int i = 0; i < recs; i++) {
        std::snprintf(name, sizeof name, "F%06d.ZIP", i);
        all.push_back(qxtest::Record(name, 1 + static_cast<int>(rng() % 5000), "04/30/1993"));
    }
    return qxtest::DatabaseBytes(qxtest::Header("04/01/1993", "04/30/1993", 123456, 789, update), all);
}

std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void CopyFiles(const std::string& from, const std::string& to) {
    for (const auto& entry : std::filesystem::directory_iterator(from)) {
        if (entry.is_regular_file())
            std::filesystem::copy_file(entry.path(), std::filesystem::path(to) / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
    }
}

}  // namespace qxfault
