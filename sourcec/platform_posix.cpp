// The POSIX side of the platform layer.
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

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

// A descriptor of our own, closed when the object goes.
class OwnFd {
public:
    OwnFd() = default;
    explicit OwnFd(int fd) : fd_(fd) {}
    OwnFd(OwnFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    OwnFd& operator=(OwnFd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    OwnFd(const OwnFd&) = delete;
    OwnFd& operator=(const OwnFd&) = delete;
    ~OwnFd() { Reset(); }
    bool ok() const { return fd_ >= 0; }
    int get() const { return fd_; }

private:
    void Reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
};

// The rule of a run as root on its way to a file: a symbolic link is
// followed only when root owns it or the owner of what it points to does (of
// the directory a file not yet there would be made in), as a web server's
// SymLinksIfOwnerMatch and the kernel's protected_symlinks have it. So the
// owner of a directory cannot point root at a file of somebody else. The
// path is walked one name at a time, each directory opened without following
// a link, and the file is then reached from the last directory without
// following one either: nothing swapped in after the check is followed.
bool AsRoot() {
    return ::geteuid() == 0;
}

Status Untrusted() {
    return Status::Error(Status::Code::Failed, "symbolic link not owned by root or by the owner of its target");
}

constexpr int kMaxLinks = 40;  // as the kernel's ELOOP
#ifdef O_PATH
constexpr int kWalkFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kWalkFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

// Where a walk ended: the directory that holds the last name, and that name
// ("." for the directory itself).
struct Place {
    OwnFd dir;
    std::string name;
};

// The names of path, without the empty ones and ".".
std::vector<std::string> Names(const std::string& path) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        std::string name = path.substr(at, end - at);
        if (!name.empty() && name != ".")
            names.push_back(std::move(name));
        at = end + 1;
    }
    return names;
}

Status ReadLinkAt(int dir, const std::string& name, std::string& target) {
    char buf[4096];
    const ssize_t n = ::readlinkat(dir, name.c_str(), buf, sizeof buf);
    if (n < 0)
        return LastErrno();
    if (n == 0 || static_cast<std::size_t>(n) == sizeof buf)
        return Errno(ENAMETOOLONG);
    target.assign(buf, static_cast<std::size_t>(n));
    return {};
}

// What a name is, as far as a walk under the rule cares: whether it is a
// link, and then whose and to where.
struct LinkInfo {
    bool is = false;
    uid_t owner = 0;
    std::string target;
};

// What name in dir is. A link's owner and target are taken through one
// descriptor of it, so that a link swapped in meanwhile cannot be checked as
// one and read as another.
Status ReadLink(int dir, const std::string& name, LinkInfo& link) {
    struct stat st {};
#ifdef O_PATH
    OwnFd fd(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0)
        return LastErrno();
    link.is = S_ISLNK(st.st_mode);
    link.owner = st.st_uid;
    return link.is ? ReadLinkAt(fd.get(), "", link.target) : Status();
#else
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return LastErrno();
    link.is = S_ISLNK(st.st_mode);
    link.owner = st.st_uid;
    return link.is ? ReadLinkAt(dir, name, link.target) : Status();
#endif
}

// Who owns what place names, or, when it names nothing yet, its directory.
Status OwnerOf(const Place& place, uid_t& owner) {
    struct stat st {};
    if (::fstatat(place.dir.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT || ::fstat(place.dir.get(), &st) != 0)
            return LastErrno();
    }
    owner = st.st_uid;
    return {};
}

// Walks path from the directory from (relative paths) under the rule above,
// to the directory of its last name; follow_last follows a link that the last
// name is. links counts the links followed on the whole way.
Status Walk(int from, const std::string& path, bool follow_last, Place& place, int& links);

// Follows link, read in the directory dir, to its end, under the rule: root's
// own links, and those of the owner of what they lead to.
Status Follow(int dir, const LinkInfo& link, Place& end, int& links) {
    if (++links > kMaxLinks)
        return Errno(ELOOP);
    uid_t owner = 0;
    Status status = Walk(dir, link.target, true, end, links);
    if (status.ok())
        status = OwnerOf(end, owner);
    if (!status.ok())
        return status;
    if (link.owner != 0 && link.owner != owner)
        return Untrusted();
    return {};
}

Status Walk(int from, const std::string& path, bool follow_last, Place& place, int& links) {
    OwnFd dir(::openat(from, path.starts_with('/') ? "/" : ".", kWalkFlags));
    if (!dir.ok())
        return LastErrno();
    const std::vector<std::string> names = Names(path);
    if (names.empty()) {
        place = {std::move(dir), "."};
        return {};
    }
    for (std::size_t i = 0; i < names.size(); i++) {
        const std::string& name = names[i];
        const bool last = i + 1 == names.size();
        LinkInfo link;
        if (Status status = ReadLink(dir.get(), name, link); !status.ok()) {
            if (status.Is(Status::Code::Missing) && last) {
                place = {std::move(dir), name};
                return {};
            }
            return status;
        }
        if (link.is && (follow_last || !last)) {
            Place end;
            if (Status status = Follow(dir.get(), link, end, links); !status.ok())
                return status;
            if (last) {
                place = std::move(end);
                return {};
            }
            dir = OwnFd(::openat(end.dir.get(), end.name.c_str(), kWalkFlags));
        } else if (last) {
            place = {std::move(dir), name};
            return {};
        } else {
            dir = OwnFd(::openat(dir.get(), name.c_str(), kWalkFlags));
        }
        if (!dir.ok())
            return LastErrno();
    }
    return {};  // not reached: the last name returns
}

Status Walk(const std::string& path, bool follow_last, Place& place) {
    int links = 0;
    return Walk(AT_FDCWD, path, follow_last, place, links);
}

// Where path leads, for a call on its last name: as root walked under the
// rule (follow_last: a link there is followed too), else left to the system
// (place.dir AT_FDCWD, place.name the path).
Status Locate(const std::string& path, bool follow_last, Place& place) {
    if (!AsRoot()) {
        place.name = path;
        return {};
    }
    return Walk(path, follow_last, place);
}

// Both names of a call on two paths, their last names not followed.
Status LocateBoth(const std::string& from, const std::string& to, Place& a, Place& b) {
    Status status = Locate(from, false, a);
    if (status.ok())
        status = Locate(to, false, b);
    return status;
}

// The descriptor of a place for the *at calls.
int DirOf(const Place& place) {
    return place.dir.ok() ? place.dir.get() : AT_FDCWD;
}

// Opens the directory dir names, for reading.
Status OpenDir(const std::string& dir, int& fd) {
    Place place;
    Status status = Locate(dir, true, place);
    if (!status.ok())
        return status;
    const int nofollow = place.dir.ok() ? O_NOFOLLOW : 0;
    fd = ::openat(DirOf(place), place.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | nofollow);
    return fd < 0 ? LastErrno() : Status();
}

// What path names, links followed as Locate allows.
Status StatAt(const std::string& path, struct stat& st) {
    Place place;
    Status status = Locate(path, true, place);
    if (!status.ok())
        return status;
    const int flags = place.dir.ok() ? AT_SYMLINK_NOFOLLOW : 0;
    return ::fstatat(DirOf(place), place.name.c_str(), &st, flags) == 0 ? Status() : LastErrno();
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
        case OpenMode::CreatePrivate:
            flags |= O_RDWR | O_CREAT | O_EXCL;
            break;
        case OpenMode::Write:
            // A terminal written as the page never becomes ours to control.
            flags |= O_WRONLY | O_NONBLOCK | O_NOCTTY;
            break;
        }
        Place place;
        Status walked = Locate(path, true, place);
        if (!walked.ok())
            return walked;
        if (place.dir.ok())
            flags |= O_NOFOLLOW;  // the walk followed every link it may
        int fd;
        do
            fd = ::openat(DirOf(place), place.name.c_str(), flags, mode == OpenMode::CreatePrivate ? 0600 : 0666);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            const int error = errno;
            // A socket, a FIFO's writing end, a directory opened for writing.
            if ((error == ENXIO || error == EISDIR) && mode != OpenMode::Write)
                return NotRegular();
            if (error == EEXIST && (mode == OpenMode::CreateNew || mode == OpenMode::CreatePrivate))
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

    Status Reserve(Handle handle, std::uint64_t size) override {
        if (size == 0)
            return {};
        while (::fallocate(Fd(handle), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
            if (errno != EINTR)
                return LastErrno();
        }
        return {};
    }

    Status Lock(Handle handle, LockWait wait = {}) override {
        if (wait.forever()) {
            while (::flock(Fd(handle), LOCK_EX) != 0) {
                if (errno != EINTR)
                    return LastErrno();
            }
            return {};
        }
        // Asked again every few milliseconds until the time is up, as
        // flock -w does.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait.ms);
        for (;;) {
            if (::flock(Fd(handle), LOCK_EX | LOCK_NB) == 0)
                return {};
            if (errno != EWOULDBLOCK && errno != EINTR)
                return LastErrno();
            const auto now = std::chrono::steady_clock::now();
            if (now >= end)
                return LockBusy();
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(20)));
        }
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
        Status status = StatAt(path, st);
        if (status.ok())
            Describe(st, info);
        return status;
    }

    Status ResolveLinks(const std::string& path, std::string& resolved) override {
        // Each link of the chain is read once, and as root followed only
        // under the rule: the path given back is made of the links checked.
        std::string at = path;
        int links = 0;
        for (;;) {
            Place place;
            LinkInfo link;
            Status status = Locate(at, false, place);
            if (status.ok())
                status = ReadLink(DirOf(place), place.name, link);
            if (status.Is(Status::Code::Missing) || (status.ok() && !link.is)) {
                resolved = at;  // the chain ends here, at a file or where one may be made
                return {};
            }
            if (!status.ok())
                return status;
            Place end;
            if (AsRoot())
                status = Follow(DirOf(place), link, end, links);
            else if (++links > kMaxLinks)
                status = Errno(ELOOP);
            if (!status.ok())
                return status;
            if (link.target[0] != '/' && at.find('/') != std::string::npos)
                link.target = JoinPath(DirName(at), link.target);
            at = std::move(link.target);
        }
    }

    Status CopyAttributes(Handle from, Handle to) override {
        if (from == kNoHandle)
            return ::fchmod(Fd(to), DefaultMode()) == 0 ? Status() : LastErrno();
        struct stat old {};
        if (::fstat(Fd(from), &old) != 0)
            return LastErrno();
        if (::fchmod(Fd(to), old.st_mode & 07777) != 0)
            return LastErrno();
        if (::fchown(Fd(to), old.st_uid, old.st_gid) != 0) {
            // Only the owner's group can be kept by an ordinary user; the
            // file then belongs to whoever runs the program.
        }
        return {};
    }

    // The names themselves are renamed, linked and removed, never what a
    // link there points to; as root the directories on the way are walked
    // under the rule.
    Status Rename(const std::string& from, const std::string& to) override {
        Place a, b;
        Status status = LocateBoth(from, to, a, b);
        if (!status.ok())
            return status;
        return ::renameat(DirOf(a), a.name.c_str(), DirOf(b), b.name.c_str()) == 0 ? Status() : LastErrno();
    }

    Status Link(const std::string& from, const std::string& to) override {
        Place a, b;
        Status status = LocateBoth(from, to, a, b);
        if (!status.ok())
            return status;
        return ::linkat(DirOf(a), a.name.c_str(), DirOf(b), b.name.c_str(), 0) == 0 ? Status() : LastErrno();
    }

    Status Remove(const std::string& path) override {
        Place place;
        Status status = Locate(path, false, place);
        if (!status.ok())
            return status;
        return ::unlinkat(DirOf(place), place.name.c_str(), 0) == 0 ? Status() : LastErrno();
    }

    Status SyncDir(const std::string& dir) override {
        int fd = -1;
        Status status = OpenDir(dir, fd);
        if (!status.ok())
            return status;
        status = ::fsync(fd) == 0 ? Status() : LastErrno();
        ::close(fd);
        return status;
    }

    Status MakeDir(const std::string& path) override {
        Place place;
        if (Status status = Locate(path, false, place); !status.ok())
            return status;
        if (::mkdirat(DirOf(place), place.name.c_str(), 0777) == 0)
            return {};
        const int error = errno;
        if (error == EEXIST)
            return Status::Error(Status::Code::Exists, std::strerror(error));
        return Errno(error);
    }

    Status ListDir(const std::string& dir, std::vector<std::string>& names) override {
        names.clear();
        int fd = -1;
        if (Status status = OpenDir(dir, fd); !status.ok())
            return status;
        DIR* d = ::fdopendir(fd);
        if (d == nullptr) {
            Status status = LastErrno();
            ::close(fd);
            return status;
        }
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

Status OutOfMemory() {
    return Errno(ENOMEM);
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
