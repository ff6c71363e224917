// The POSIX side of the platform layer.
#include "platform.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qx {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool WriteAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        ssize_t put = ::write(fd, data, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

std::string DirName(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// The file a path finally names, its symlinks followed; a relative link is
// read from the link's own directory.
std::string FollowLinks(std::string path) {
    for (int hops = 0; hops < 40; hops++) {
        char target[4096];
        ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        if (n < 0 || static_cast<std::size_t>(n) == sizeof target)
            return path;
        std::string next(target, static_cast<std::size_t>(n));
        if (next[0] != '/' && path.find('/') != std::string::npos)
            next = DirName(path) + "/" + next;
        path = next;
    }
    return path;
}

void SyncDirectory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // The rename has already taken effect; a directory that cannot be
    // flushed leaves either the old or the new file after a crash.
    ::fsync(fd);
    ::close(fd);
}

mode_t DefaultMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

const char* GetEnvVar(const char* name) {
    return std::getenv(name);
}

CivilDate LocalToday() {
    std::time_t now = std::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string JoinPath(std::string_view dir, std::string_view name) {
    std::string path(dir);
    path += '/';
    path += name;
    return path;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

File::~File() {
    Close();
}

void File::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

OpenStatus OpenForReading(const std::string& path, File& file) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? OpenStatus::Missing : OpenStatus::Failed;
    file = File(fd);
    return OpenStatus::Ok;
}

OpenStatus OpenLocked(const std::string& path, bool create, File& file, bool* created) {
    for (;;) {
        bool made = false;
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && create) {
            // O_EXCL refuses to follow a symlink, so create its target.
            fd = ::open(FollowLinks(path).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno == EEXIST)
                continue;  // another run created it first
            made = fd >= 0;
        }
        if (fd < 0)
            return errno == ENOENT ? OpenStatus::Missing : OpenStatus::Failed;
        File held(fd);
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR)
                return OpenStatus::Failed;
        }
        // A run that held the lock before us may have renamed a new file
        // over the path, or removed it: then lock whatever the path names now.
        struct stat mine {}, named {};
        if (::fstat(fd, &mine) != 0)
            return OpenStatus::Failed;
        if (::stat(path.c_str(), &named) != 0 || !SameFile(mine, named))
            continue;
        file = std::move(held);
        if (created)
            *created = made;
        return OpenStatus::Ok;
    }
}

long ReadSome(File& file, char* buf, std::size_t n) {
    for (;;) {
        ssize_t got = ::read(file.fd(), buf, n);
        if (got < 0 && errno == EINTR)
            continue;
        return static_cast<long>(got);
    }
}

bool ReadRest(File& file, std::string& bytes) {
    bytes.clear();
    struct stat st {};
    if (::fstat(file.fd(), &st) == 0 && st.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        long got = ReadSome(file, buf, sizeof buf);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        bytes.append(buf, static_cast<std::size_t>(got));
    }
}

bool WriteAtAndSync(File& file, long offset, std::string_view data) {
    if (::lseek(file.fd(), offset, SEEK_SET) != offset)
        return false;
    return WriteAll(file.fd(), data.data(), data.size()) && ::fsync(file.fd()) == 0;
}

bool ReplaceFile(const std::string& path, std::string_view data) {
    const std::string target = FollowLinks(path);
    const std::string dir = DirName(target);
    std::string temp = target + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;

    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        ::fchmod(fd, old.st_mode & 07777);
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Only the owner's group can be kept by an ordinary user; the
            // file then belongs to whoever runs the program.
        }
    } else {
        ::fchmod(fd, DefaultMode());
    }

    bool ok = WriteAll(fd, data.data(), data.size()) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    SyncDirectory(dir);
    return true;
}

bool WriteWholeFile(const std::string& path, std::string_view data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, data.data(), data.size());
    struct stat st {};
    if (ok && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        ok = ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    return ok;
}

const char* FindLastByte(const char* p, std::size_t n, char c) {
    return static_cast<const char*>(::memrchr(p, c, n));
}

bool RemoveFile(const std::string& path) {
    return ::unlink(FollowLinks(path).c_str()) == 0;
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

ConsoleBuf::ConsoleBuf(std::size_t size) : buf_(size > 0 ? size : 1) {
    setp(buf_.data(), buf_.data() + buf_.size());
}

ConsoleBuf::~ConsoleBuf() {
    Drain();
}

void ConsoleBuf::Drain() {
    WriteAll(STDOUT_FILENO, pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(buf_.data(), buf_.data() + buf_.size());
}

ConsoleBuf::int_type ConsoleBuf::overflow(int_type c) {
    Drain();
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int ConsoleBuf::sync() {
    Drain();
    return 0;
}

}  // namespace qx
