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
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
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
    info.permissions = static_cast<std::uint32_t>(st.st_mode & 0777);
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
    int release() { return std::exchange(fd_, -1); }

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

// The same rule keeps a run of root's that reads what another user's file
// names (a node list) to what that user could read: each directory on the
// way is one the reader may search and the file one they may read, by the
// owners and permission bits of what the walk opened. A user id that no
// file has stands for nobody in particular.
constexpr std::uint64_t kNobody = ~std::uint64_t{0};
constexpr unsigned kMayRead = 4;
constexpr unsigned kMaySearch = 1;

Status NotTheReaders() {
    return Status::Error(Status::Code::Failed, "not readable by the user it is read for");
}

// Whether reader may do what (kMayRead, kMaySearch) with st, as the system
// decides it for a process of theirs: the owner's bits for the owner, the
// group's for a member of its group, everybody's for the rest.
bool MayUse(const Reader& reader, const struct stat& st, unsigned what) {
    if (reader.anyone)
        return true;
    unsigned bits = st.st_mode & 07;
    const auto& groups = reader.groups;
    if (static_cast<std::uint64_t>(st.st_uid) == reader.user)
        bits = (st.st_mode >> 6) & 07;
    else if (std::find(groups.begin(), groups.end(), static_cast<std::uint64_t>(st.st_gid)) != groups.end())
        bits = (st.st_mode >> 3) & 07;
    return (bits & what) == what;
}

// Whether reader may search the directory open as dir.
Status CheckSearch(const Reader* reader, int dir) {
    if (reader == nullptr)
        return {};
    struct stat st {};
    if (::fstat(dir, &st) != 0)
        return LastErrno();
    return MayUse(*reader, st, kMaySearch) ? Status() : NotTheReaders();
}

// Root's alone: root owns it, and neither a group other than root's nor
// everybody may write it.
bool RootsAlone(const struct stat& st) {
    const bool group_writes = (st.st_mode & S_IWGRP) != 0 && st.st_gid != 0;
    return st.st_uid == 0 && !group_writes && (st.st_mode & S_IWOTH) == 0;
}

// The groups of the user uid, as a login of theirs would have them; none
// for a user id that the system has no user of.
std::vector<std::uint64_t> GroupsOf(uid_t uid) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == ERANGE)
        buf.resize(buf.size() * 2);
    std::vector<std::uint64_t> groups;
    if (found == nullptr)
        return groups;
    std::vector<gid_t> gids(64);
    for (;;) {
        int n = static_cast<int>(gids.size());
        if (::getgrouplist(pw.pw_name, pw.pw_gid, gids.data(), &n) >= 0) {
            groups.assign(gids.begin(), gids.begin() + n);
            return groups;
        }
        // n is how many there are, where the system says it.
        gids.resize(std::max(static_cast<std::size_t>(n), gids.size() * 2));
    }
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
// name is. links counts the links followed on the whole way. With a reader,
// every directory opened on the way must be one the reader may search.
Status Walk(int from, const std::string& path, bool follow_last, Place& place, int& links, const Reader* reader);

// Follows link, read in the directory dir, to its end, under the rule: root's
// own links, and those of the owner of what they lead to.
Status Follow(int dir, const LinkInfo& link, Place& end, int& links, const Reader* reader) {
    if (++links > kMaxLinks)
        return Errno(ELOOP);
    uid_t owner = 0;
    Status status = Walk(dir, link.target, true, end, links, reader);
    if (status.ok())
        status = OwnerOf(end, owner);
    if (!status.ok())
        return status;
    if (link.owner != 0 && link.owner != owner)
        return Untrusted();
    return {};
}

Status Walk(int from, const std::string& path, bool follow_last, Place& place, int& links, const Reader* reader) {
    OwnFd dir(::openat(from, path.starts_with('/') ? "/" : ".", kWalkFlags));
    if (!dir.ok())
        return LastErrno();
    if (Status status = CheckSearch(reader, dir.get()); !status.ok())
        return status;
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
            if (Status status = Follow(dir.get(), link, end, links, reader); !status.ok())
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
        if (Status status = CheckSearch(reader, dir.get()); !status.ok())
            return status;
    }
    return {};  // not reached: the last name returns
}

Status Walk(const std::string& path, bool follow_last, Place& place, const Reader* reader = nullptr) {
    int links = 0;
    return Walk(AT_FDCWD, path, follow_last, place, links, reader);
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

// path from the root: a relative path joined to the current directory, so
// that a walk for a reader also passes the directories above that one.
Status Absolute(const std::string& path, std::string& absolute) {
    if (path.starts_with('/')) {
        absolute = path;
        return {};
    }
    std::vector<char> buf(4096);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE)
            return LastErrno();
        buf.resize(buf.size() * 2);
    }
    absolute = JoinPath(buf.data(), path);
    return {};
}

// Whether the directory that place ends in holds the very file st is, and
// then what that directory is.
bool HoldsFile(const Place& place, const struct stat& st, struct stat& dir) {
    struct stat named {};
    if (::fstatat(DirOf(place), place.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (named.st_dev != st.st_dev || named.st_ino != st.st_ino)
        return false;
    return ::fstat(DirOf(place), &dir) == 0;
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
        // A time the C library cannot make a day of is day 0 of month 0 of
        // year 0, which no program dates with.
        if (::localtime_r(&now, &local) == nullptr)
            return {0, 0, 0};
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

    Status OpenFor(const std::string& path, const Reader& reader, Handle& handle) override {
        if (reader.anyone || !AsRoot())
            return Open(path, OpenMode::Read, handle);
        std::string absolute;
        Place place;
        Status status = Absolute(path, absolute);
        if (status.ok())
            status = Walk(absolute, true, place, &reader);
        if (!status.ok())
            return status;
        // Looked at before it is opened, so that a device the reader may not
        // read is not even opened; then decided on what was opened.
        struct stat st {};
        if (::fstatat(DirOf(place), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return LastErrno();
        if (!MayUse(reader, st, kMayRead))
            return NotTheReaders();
        if (!S_ISREG(st.st_mode))
            return NotRegular();
        int fd;
        do
            fd = ::openat(DirOf(place), place.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return LastErrno();
        OwnFd file(fd);
        if (::fstat(file.get(), &st) != 0)
            return LastErrno();
        if (!MayUse(reader, st, kMayRead))
            return NotTheReaders();
        if (!S_ISREG(st.st_mode))
            return NotRegular();
        ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
        handle = file.release();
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

    Status ReaderOf(const std::string& path, Handle handle, Reader& reader) override {
        reader = Reader{};
        if (!AsRoot())
            return {};
        struct stat list {};
        if (::fstat(Fd(handle), &list) != 0)
            return LastErrno();
        // The directory as the walk under the rule finds it now, which
        // counts only while it still holds the file open.
        Place place;
        struct stat dir {};
        const bool held = Walk(path, true, place).ok() && HoldsFile(place, list, dir);
        if (held && RootsAlone(list) && RootsAlone(dir))
            return {};
        reader.anyone = false;
        uid_t owner = list.st_uid;
        if (owner == 0 && held)
            owner = dir.st_uid;
        if (owner == 0) {
            reader.user = kNobody;
            return {};
        }
        reader.user = owner;
        reader.groups = GroupsOf(owner);
        return {};
    }

    Status LimitPermissions(Handle handle, std::uint32_t allowed) override {
        struct stat st {};
        if (::fstat(Fd(handle), &st) != 0)
            return LastErrno();
        const mode_t limited = st.st_mode & (07000 | (allowed & 0777));
        if (limited == (st.st_mode & 07777))
            return {};
        return ::fchmod(Fd(handle), limited) == 0 ? Status() : LastErrno();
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
                status = Follow(DirOf(place), link, end, links, nullptr);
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

bool SameFileNameByte(char a, char b) {
    return a == b;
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
