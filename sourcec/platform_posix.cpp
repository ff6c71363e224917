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

// The status of a call that failed with errno: the system's words for it.
Status Errno(int error) {
    if (error == ENOENT)
        return Status::Error(Status::Code::Missing, std::strerror(error));
    return Status::Error(Status::Code::Failed, std::strerror(error));
}

Status LastErrno() {
    return Errno(errno);
}

Status NotRegular() {
    return Status::Error(Status::Code::NotRegular, "not a regular file");
}

void Describe(const struct stat& st, FileInfo& info) {
    info.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    info.regular = S_ISREG(st.st_mode);
    info.size = static_cast<std::uint64_t>(st.st_size);
}

// Writes all of data: 0, or the errno of the write that failed. A write
// that puts nothing down without an error counts as an I/O error.
int WriteAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        ssize_t put = ::write(fd, data, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return errno;
        if (put == 0)
            return EIO;
        data += put;
        n -= static_cast<std::size_t>(put);
    }
    return 0;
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

    Status Open(const std::string& path, OpenMode mode, Handle& handle) override {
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
            const int error = errno;
            // A socket, a FIFO's writing end, a directory opened for writing.
            if ((error == ENXIO || error == EISDIR) && mode != OpenMode::Truncate)
                return NotRegular();
            if (error == EEXIST && mode == OpenMode::CreateNew)
                return Status::Error(Status::Code::Exists, std::strerror(error));
            return Errno(error);
        }
        if (mode == OpenMode::Read || mode == OpenMode::Update) {
            struct stat st {};
            if (::fstat(fd, &st) != 0) {
                Status status = LastErrno();
                ::close(fd);
                return status;
            }
            if (!S_ISREG(st.st_mode)) {
                ::close(fd);
                return NotRegular();
            }
        }
        // The open itself must not wait; what follows may: a printer that
        // takes its time is still written whole.
        if (flags & O_NONBLOCK)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        handle = fd;
        return {};
    }

    Status Read(Handle handle, char* buf, std::size_t n, std::size_t& got) override {
        got = 0;
        for (;;) {
            const ssize_t n_read = ::read(Fd(handle), buf, n);
            if (n_read < 0 && errno == EINTR)
                continue;
            if (n_read < 0)
                return LastErrno();
            got = static_cast<std::size_t>(n_read);
            return {};
        }
    }

    Status Write(Handle handle, std::string_view data) override {
        const int error = WriteAll(Fd(handle), data.data(), data.size());
        return error == 0 ? Status() : Errno(error);
    }

    Status Seek(Handle handle, std::uint64_t offset) override {
        const auto at = static_cast<off_t>(offset);
        const off_t now = ::lseek(Fd(handle), at, SEEK_SET);
        if (now < 0)
            return LastErrno();
        if (now != at)
            return Errno(EINVAL);
        return {};
    }

    Status Sync(Handle handle) override { return ::fsync(Fd(handle)) == 0 ? Status() : LastErrno(); }

    Status Lock(Handle handle) override {
        while (::flock(Fd(handle), LOCK_EX) != 0) {
            if (errno != EINTR)
                return LastErrno();
        }
        return {};
    }

    Status Close(Handle handle) override { return ::close(Fd(handle)) == 0 ? Status() : LastErrno(); }

    Status Identify(Handle handle, FileInfo& info) override {
        struct stat st {};
        if (::fstat(Fd(handle), &st) != 0)
            return LastErrno();
        Describe(st, info);
        return {};
    }

    Status Stat(const std::string& path, FileInfo& info) override {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return LastErrno();
        Describe(st, info);
        return {};
    }

    Status ResolveLinks(const std::string& path, std::string& resolved) override {
        std::string at = path;
        for (int hops = 0; hops < 40; hops++) {
            char target[4096];
            const ssize_t n = ::readlink(at.c_str(), target, sizeof target);
            if (n < 0) {
                // No link (EINVAL), or nothing there yet (ENOENT, ENOTDIR): the chain
                // ends here.
                if (errno != EINVAL && errno != ENOENT && errno != ENOTDIR)
                    return LastErrno();
                resolved = at;
                return {};
            }
            if (n == 0 || static_cast<std::size_t>(n) == sizeof target)
                return Errno(ENAMETOOLONG);
            std::string next(target, static_cast<std::size_t>(n));
            if (next[0] != '/' && at.find('/') != std::string::npos)
                next = JoinPath(DirName(at), next);
            at = next;
        }
        return Errno(ELOOP);
    }

    Status CopyAttributes(const std::string& from, Handle handle) override {
        struct stat old {};
        if (::stat(from.c_str(), &old) != 0) {
            if (errno != ENOENT)
                return LastErrno();
            return ::fchmod(Fd(handle), DefaultMode()) == 0 ? Status() : LastErrno();
        }
        if (::fchmod(Fd(handle), old.st_mode & 07777) != 0)
            return LastErrno();
        if (::fchown(Fd(handle), old.st_uid, old.st_gid) != 0) {
            // Only the owner's group can be kept by an ordinary user; the
            // file then belongs to whoever runs the program.
        }
        return {};
    }

    Status Rename(const std::string& from, const std::string& to) override {
        return ::rename(from.c_str(), to.c_str()) == 0 ? Status() : LastErrno();
    }

    Status Link(const std::string& from, const std::string& to) override {
        return ::link(from.c_str(), to.c_str()) == 0 ? Status() : LastErrno();
    }

    Status Remove(const std::string& path) override {
        return ::unlink(path.c_str()) == 0 ? Status() : LastErrno();
    }

    Status SyncDir(const std::string& dir) override {
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return LastErrno();
        Status status = ::fsync(fd) == 0 ? Status() : LastErrno();
        ::close(fd);
        return status;
    }

    Status MakeDir(const std::string& path) override {
        if (::mkdir(path.c_str(), 0777) == 0)
            return {};
        const int error = errno;
        if (error == EEXIST)
            return Status::Error(Status::Code::Exists, std::strerror(error));
        return Errno(error);
    }

    Status ListDir(const std::string& dir, std::vector<std::string>& names) override {
        names.clear();
        DIR* d = ::opendir(dir.c_str());
        if (d == nullptr)
            return LastErrno();
        for (;;) {
            errno = 0;
            const struct dirent* entry = ::readdir(d);
            if (entry == nullptr)
                break;
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        Status status = errno == 0 ? Status() : LastErrno();
        ::closedir(d);
        if (!status.ok())
            names.clear();
        return status;
    }

    Status WriteConsole(std::string_view data) override {
        const int error = WriteAll(STDOUT_FILENO, data.data(), data.size());
        if (error == EPIPE)
            return Status::Error(Status::Code::Gone, std::strerror(error));
        return error == 0 ? Status() : Errno(error);
    }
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
