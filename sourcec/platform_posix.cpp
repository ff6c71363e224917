// The POSIX side of the platform layer.
#include "platform.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qx {

namespace {

int Fd(Handle handle) {
    return static_cast<int>(handle);
}

void Describe(const struct stat& st, FileInfo& info) {
    info.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    info.regular = S_ISREG(st.st_mode);
    info.size = static_cast<std::uint64_t>(st.st_size);
}

bool WriteAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        ssize_t put = ::write(fd, data, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = EIO;
            return false;
        }
        data += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

mode_t DefaultMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

class PosixEnv : public Env {
public:
    void PrepareProcess() override {
        // A descriptor left closed by whoever started us would be taken by
        // the next file we open, and the console written into it.
        for (int fd = 0; fd <= 2; fd++) {
            if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
                continue;
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0 && null != fd) {
                ::dup2(null, fd);
                ::close(null);
            }
        }
        ::signal(SIGPIPE, SIG_IGN);
        ::signal(SIGXFSZ, SIG_IGN);
    }

    const char* GetEnvVar(const char* name) override { return std::getenv(name); }

    CivilDate LocalToday() override {
        std::time_t now = std::time(nullptr);
        struct tm local {};
        ::localtime_r(&now, &local);
        return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    }

    OpenStatus Open(const std::string& path, OpenMode mode, Handle& handle) override {
        int flags = O_CLOEXEC;
        switch (mode) {
        case OpenMode::Read:
            flags |= O_RDONLY | O_NONBLOCK;
            break;
        case OpenMode::ReadAny:
            flags |= O_RDONLY;
            break;
        case OpenMode::Update:
            flags |= O_RDWR | O_NONBLOCK;
            break;
        case OpenMode::CreateNew:
            flags |= O_RDWR | O_CREAT | O_EXCL;
            break;
        case OpenMode::Truncate:
            flags |= O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK;
            break;
        }
        int fd;
        do
            fd = ::open(path.c_str(), flags, 0666);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            // A socket, a FIFO's writing end, a directory opened for writing.
            if ((errno == ENXIO || errno == EISDIR) && mode != OpenMode::Truncate)
                return OpenStatus::NotRegular;
            Failed();
            if (errno == ENOENT)
                return OpenStatus::Missing;
            if (errno == EEXIST && mode == OpenMode::CreateNew)
                return OpenStatus::Exists;
            return OpenStatus::Failed;
        }
        if (mode == OpenMode::Read || mode == OpenMode::Update) {
            struct stat st {};
            if (::fstat(fd, &st) != 0) {
                Failed();
                ::close(fd);
                return OpenStatus::Failed;
            }
            if (!S_ISREG(st.st_mode)) {
                ::close(fd);
                return OpenStatus::NotRegular;
            }
        }
        // The open itself must not wait; what follows may: a printer that
        // takes its time is still written whole.
        if (flags & O_NONBLOCK)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        handle = fd;
        return OpenStatus::Ok;
    }

    std::int64_t Read(Handle handle, char* buf, std::size_t n) override {
        for (;;) {
            ssize_t got = ::read(Fd(handle), buf, n);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                Failed();
            return got;
        }
    }

    bool Write(Handle handle, std::string_view data) override {
        return WriteAll(Fd(handle), data.data(), data.size()) || Failed();
    }

    bool Seek(Handle handle, std::uint64_t offset) override {
        const auto at = static_cast<off_t>(offset);
        return ::lseek(Fd(handle), at, SEEK_SET) == at;
    }

    bool Sync(Handle handle) override { return ::fsync(Fd(handle)) == 0 || Failed(); }

    bool Lock(Handle handle) override {
        while (::flock(Fd(handle), LOCK_EX) != 0) {
            if (errno != EINTR)
                return Failed();
        }
        return true;
    }

    bool Close(Handle handle) override { return ::close(Fd(handle)) == 0 || Failed(); }

    bool Identify(Handle handle, FileInfo& info) override {
        struct stat st {};
        if (::fstat(Fd(handle), &st) != 0)
            return false;
        Describe(st, info);
        return true;
    }

    bool Stat(const std::string& path, FileInfo& info) override {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return false;
        Describe(st, info);
        return true;
    }

    std::string ResolveLinks(const std::string& path) override {
        std::string at = path;
        for (int hops = 0; hops < 40; hops++) {
            char target[4096];
            ssize_t n = ::readlink(at.c_str(), target, sizeof target);
            if (n <= 0 || static_cast<std::size_t>(n) == sizeof target)
                return at;
            std::string next(target, static_cast<std::size_t>(n));
            if (next[0] != '/' && at.find('/') != std::string::npos)
                next = JoinPath(DirName(at), next);
            at = next;
        }
        return at;
    }

    void CopyAttributes(const std::string& from, Handle handle) override {
        struct stat old {};
        if (::stat(from.c_str(), &old) != 0) {
            ::fchmod(Fd(handle), DefaultMode());
            return;
        }
        ::fchmod(Fd(handle), old.st_mode & 07777);
        if (::fchown(Fd(handle), old.st_uid, old.st_gid) != 0) {
            // Only the owner's group can be kept by an ordinary user; the
            // file then belongs to whoever runs the program.
        }
    }

    bool Rename(const std::string& from, const std::string& to) override {
        return ::rename(from.c_str(), to.c_str()) == 0 || Failed();
    }

    bool Link(const std::string& from, const std::string& to) override {
        return ::link(from.c_str(), to.c_str()) == 0 || Failed();
    }

    bool Remove(const std::string& path) override { return ::unlink(path.c_str()) == 0; }

    bool SyncDir(const std::string& dir) override {
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return Failed();
        const bool ok = ::fsync(fd) == 0 || Failed();
        ::close(fd);
        return ok;
    }

    std::vector<std::string> ListDir(const std::string& dir) override {
        std::vector<std::string> names;
        DIR* d = ::opendir(dir.c_str());
        if (d == nullptr)
            return names;
        while (const struct dirent* entry = ::readdir(d)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(d);
        return names;
    }

    bool WriteConsole(std::string_view data) override {
        if (WriteAll(STDOUT_FILENO, data.data(), data.size()))
            return true;
        Failed();
        console_gone_ = error_ == EPIPE;
        return false;
    }

    std::string LastError() override { return error_ != 0 ? std::strerror(error_) : ""; }
    bool ConsoleGone() override { return console_gone_; }

private:
    // Keeps errno of a call that failed for LastError; false, for the
    // caller to return.
    bool Failed() {
        error_ = errno;
        console_gone_ = false;
        return false;
    }

    int error_ = 0;
    bool console_gone_ = false;
};

}  // namespace

Env& DefaultEnv() {
    static PosixEnv env;
    return env;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
    std::string path(dir);
    path += '/';
    path += name;
    return path;
}

std::string DirName(const std::string& path) {
    std::size_t end = path.rfind('/');
    if (end == std::string::npos)
        return ".";
    while (end > 0 && path[end - 1] == '/')
        end--;
    // The root keeps its separator.
    return end == 0 ? "/" : path.substr(0, end);
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* FindLastByte(const char* p, std::size_t n, char c) {
    return static_cast<const char*>(::memrchr(p, c, n));
}

void AdviseLargePages(void* p, std::size_t n) {
#ifdef MADV_HUGEPAGE
    // madvise wants a page-aligned start; the pages the range only partly
    // covers are left alone.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(p) + n;
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}

}  // namespace qx
