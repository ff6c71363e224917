// The tests' POSIX side: scratch directories, runs of the built programs
// with fork and exec, users, mounts and resource limits.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testutil.h"

namespace qxtest {

namespace {

// Serves as both user and group id wherever a child gives up root. The refusal messages in
// CanRunUnprivileged and RunUnprivileged spell the number out, so they must change with it.
constexpr uid_t kNobody = 65534;

// In the child between fork and exec: only calls that are safe there.
[[noreturn]] void StartChild(const std::string& bin, const std::vector<std::string>& args,
                             const char* gtpath, const SpawnOptions& opts, int out_fd, int err_fd) {
    const char* out = opts.out_path.empty() ? "/dev/null" : opts.out_path.c_str();
    // A descriptor from Run or Spawn wins over opts.out_path. Opening the file here, before ids
    // and directory change, means it is created with the parent's rights and a relative path is
    // taken from the parent's directory.
    int fd = out_fd >= 0 ? out_fd : ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        ::_exit(124);
    ::dup2(fd, 1);
    // When open itself returned 1, dup2 changed nothing and closing it would lose the output.
    if (fd != 1)
        ::close(fd);
    int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) {
        ::dup2(null, 0);
        ::close(null);
    }
    // With neither a descriptor nor a path, the child keeps the parent's standard error.
    if (err_fd < 0 && !opts.err_path.empty())
        err_fd = ::open(opts.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err_fd >= 0)
        ::dup2(err_fd, 2);
    // Closing has to follow the redirections above, since a dup2 onto 0 or 1 would open the
    // descriptor again.
    if (opts.close_stdin)
        ::close(0);
    if (opts.close_stdout)
        ::close(1);
    // putenv keeps the pointer and makes no copy, so the entries must stay alive until execv; opts
    // does.
    for (const std::string& entry : opts.env)
        ::putenv(const_cast<char*>(entry.c_str()));
    // Coming after opts.env, this decides: gtpath replaces a GTPATH entry given there, and null
    // removes it.
    if (gtpath)
        ::setenv("GTPATH", gtpath, 1);
    else
        ::unsetenv("GTPATH");
    // A negative limit means none is set, while 0 is a real limit. Soft and hard values are set
    // alike, so an unprivileged program cannot raise its own limit again.
    if (opts.fsize_limit >= 0) {
        struct rlimit limit = {static_cast<rlim_t>(opts.fsize_limit),
                               static_cast<rlim_t>(opts.fsize_limit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (opts.address_limit >= 0) {
        struct rlimit limit = {static_cast<rlim_t>(opts.address_limit),
                               static_cast<rlim_t>(opts.address_limit)};
        ::setrlimit(RLIMIT_AS, &limit);
    }
    if (opts.stack_limit >= 0) {
        struct rlimit limit = {static_cast<rlim_t>(opts.stack_limit), static_cast<rlim_t>(opts.stack_limit)};
        ::setrlimit(RLIMIT_STACK, &limit);
    }
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. A parent that is not root skips this and runs the program under its own ids.
    if (opts.unprivileged && ::geteuid() == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(125);
    }
    // The directory is entered with the reduced ids, so those must be able to reach it. A relative
    // bin is then resolved from here.
    if (!opts.cwd.empty() && ::chdir(opts.cwd.c_str()) != 0)
        ::_exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(bin.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    // execv needs the null end mark and returns only on failure, so status 127 means the program
    // never started.
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    ::_exit(127);
}

Pid SpawnTo(const std::string& bin, const std::vector<std::string>& args, const char* gtpath,
            const SpawnOptions& opts, int out_fd, int err_fd = -1) {
    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    // StartChild never returns, so the child cannot fall through into the test's own code.
    if (pid == 0)
        StartChild(bin, args, gtpath, opts, out_fd, err_fd);
    return pid;
}

}  // namespace

// On Linux this is 128 + 9 = 137, the value Wait computes for a child ended by SIGKILL from
// elsewhere. A run that Wait itself kills gives -1 instead.
const int kKilledStatus = 128 + SIGKILL;

bool IsPosix() {
    return true;
}

// mkdtemp writes the chosen name over the X's in templ, so the same string is returned. The
// directory has mode 0700: one made by root stays shut to a child running as kNobody until its
// owner or mode is changed.
std::string MakeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/qxtest.XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return templ;
}

bool MakeFifo(const std::string& path) {
    return ::mkfifo(path.c_str(), 0644) == 0;
}

// Making a device node takes root. Other users get a symbolic link, which lstat reports as a link
// and not as a device.
bool MakeNullDevice(const std::string& path) {
    if (::geteuid() == 0)
        return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    return ::symlink("/dev/null", path.c_str()) == 0;
}

std::string NullDevice() {
    return "/dev/null";
}

Pid Spawn(const std::string& bin, const std::vector<std::string>& args, const char* gtpath,
          const SpawnOptions& opts) {
    if (!opts.broken_stdout)
        return SpawnTo(bin, args, gtpath, opts, -1);
    int fds[2];
    // Close-on-exec keeps the spare pipe descriptors out of the program; the copy dup2 makes on 1
    // does not carry the flag and survives.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    ::close(fds[0]);  // as `prog | head -1` once head has gone
    const Pid pid = SpawnTo(bin, args, gtpath, opts, fds[1]);
    ::close(fds[1]);
    return pid;
}

// Reaps the child, so a pid can be waited for once. Returns the exit status, 128 plus the signal
// number, or -1 after a timeout.
int Wait(Pid pid, double timeout_s) {
    const double end = Now() + timeout_s;
    int wstatus = 0;
    for (;;) {
        pid_t got = ::waitpid(static_cast<pid_t>(pid), &wstatus, WNOHANG);
        if (got == pid)
            break;
        if (got < 0)
            throw std::runtime_error("waitpid failed");
        // Tested after waitpid, so even a timeout of 0 collects a child that has already ended.
        // The blocking waitpid after the kill leaves no zombie behind.
        if (Now() > end) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            ::waitpid(static_cast<pid_t>(pid), &wstatus, 0);
            return -1;
        }
        SleepFor(0.0005);
    }
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

void Kill(Pid pid) {
    ::kill(static_cast<pid_t>(pid), SIGKILL);
}

bool Running(Pid pid) {
    // A child that ended but was not waited for still answers: ask waitid
    // without reaping it.
    siginfo_t info {};
    // With WNOHANG, waitid also returns 0 when the child is still going, and si_pid staying 0
    // tells that case apart. A pid that is no child makes the call fail and counts as not running.
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

Outcome Run(const std::string& bin, const std::vector<std::string>& args, const char* gtpath,
            SpawnOptions opts, double timeout_s) {
    // Without catch_err, errs stays at -1: SpawnTo then falls back to opts.err_path, and the loop
    // below treats that side as closed already.
    int fds[2], errs[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0 || (opts.catch_err && ::pipe2(errs, O_CLOEXEC) != 0))
        throw std::runtime_error("pipe failed");
    // The parent's writing ends must be closed after this, or read would never report the end of
    // the output.
    const Pid pid = SpawnTo(bin, args, gtpath, opts, fds[1], errs[1]);
    ::close(fds[1]);
    if (errs[1] >= 0)
        ::close(errs[1]);
    // One deadline covers both reading and the final Wait. With 10 s given and 4 s spent reading,
    // Wait gets the remaining 6.
    const double end = Now() + timeout_s;
    Outcome outcome{0, {}, {}};
    struct pollfd p[2] = {{fds[0], POLLIN, 0}, {errs[0], POLLIN, 0}};
    std::string* into[2] = {&outcome.out, &outcome.err};
    char buf[65536];
    while (p[0].fd >= 0 || p[1].fd >= 0) {
        const int left_ms = static_cast<int>((end - Now()) * 1000);
        if (left_ms <= 0 || ::poll(p, 2, left_ms) == 0)
            break;  // Wait below kills the run that is still going
        // Both pipes are served in one loop, because a program blocked on a full error pipe would
        // never finish its output. Any event leads to a read, so a hang-up without data gives 0
        // and closes that side.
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
    // A program may close its output and keep running, so the time left still applies. After a
    // timeout, outcome keeps the text read so far.
    outcome.status = Wait(pid, std::max(0.0, end - Now()));
    return outcome;
}

std::intptr_t HoldAsStrictReader(const std::string&) {
    return kNoReader;  // POSIX has no sharing modes: a rename never waits for a reader
}

std::intptr_t ListenOnFifo(const std::string& path) {
    // Non-blocking, a read-only open of a FIFO returns at once even without a writer. While the
    // descriptor is held, a writer's open finds a reader and need not wait.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return fd < 0 ? kNoReader : fd;
}

void ReleaseReader(std::intptr_t reader) {
    if (reader != kNoReader)
        ::close(static_cast<int>(reader));
}

bool IsRoot() {
    return ::geteuid() == 0;
}

bool GiveTo(const std::string& path, unsigned uid) {
    return GiveTo(path, uid, uid);
}

bool GiveTo(const std::string& path, unsigned uid, unsigned gid) {
    // lchown changes a symbolic link itself and not its target, matching the lstat in OwnerOf.
    return ::lchown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)) == 0;
}

long OwnerOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_uid) : -1;
}

bool CanRunUnprivileged(std::string& why) {
    if (::geteuid() != 0)
        return true;
    // Tried in a throwaway child, because the test process could not take root back after dropping
    // it.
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

// Runs work in a forked child and brings its string back through a pipe. Other changes work makes
// in memory stay in the child. On false, why holds the reason and result may hold part of the
// text.
bool RunUnprivileged(const std::function<std::string()>& work, std::string& result, std::string& why) {
    result.clear();
    int fds[2];
    if (::pipe(fds) != 0) {
        why = std::strerror(errno);
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        why = "fork failed";
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        ::close(fds[0]);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(125);
        ::umask(022);
        // An exception must not leave this block, or the child would go on as a second copy of the
        // test run. Status 123 marks a throw, 124 a failed write.
        try {
            const std::string out = work();
            // write may take less than asked: of 100 bytes, a first call taking 60 leaves at = 60
            // and 40 to send.
            for (std::size_t at = 0; at < out.size();) {
                const ssize_t put = ::write(fds[1], out.data() + at, out.size() - at);
                if (put < 0 && errno == EINTR)
                    continue;
                if (put <= 0)
                    ::_exit(124);
                at += static_cast<std::size_t>(put);
            }
        } catch (...) {
            ::_exit(123);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    char buf[4096];
    // Read to the end before waitpid: a child with more text than the pipe holds would otherwise
    // block in write and never exit.
    for (;;) {
        const ssize_t got = ::read(fds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        result.append(buf, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0)
        return true;
    why = WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 125
              ? "running as root, and setgroups/setgid/setuid to 65534 is refused here"
              : "the child ended with status " + std::to_string(WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus));
    return false;
}

bool MountSmallFs(const std::string& dir, long bytes, std::string& error) {
    // For 65536 bytes this gives "size=65536,mode=0755".
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    // Mounting needs privilege, so an ordinary user gets false here with the system's reason in
    // error.
    if (::mount("qxfaults", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
        return true;
    error = std::strerror(errno);
    return false;
}

void UnmountSmallFs(const std::string& dir) {
    ::umount2(dir.c_str(), MNT_DETACH);
}

// Has no timeout: a program that hangs holds up the caller. wait4 reports usage for this one
// child, in kilobytes on Linux, so earlier runs do not affect the figure.
long PeakMemory(const std::string& bin, const std::vector<std::string>& args, const std::string& gtpath) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::setenv("GTPATH", gtpath.c_str(), 1);
        std::vector<char*> argv = {const_cast<char*>(bin.c_str())};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(bin.c_str(), argv.data());
        ::_exit(127);
    }
    int wstatus = 0;
    struct rusage usage {};
    ::wait4(pid, &wstatus, 0, &usage);
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0)
        throw std::runtime_error(bin + " failed");
    return usage.ru_maxrss;
}

bool ShellOutput(const std::string& command, std::string& out) {
    out.clear();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    char buf[4096];
    for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
        out.append(buf, got);
    // True means the shell was run and collected, not that the command succeeded; its exit status
    // is dropped. Its standard error is not captured in out.
    return ::pclose(pipe) != -1;
}

}  // namespace qxtest
