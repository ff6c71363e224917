#include "memenv.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qxtest {

namespace {

using Status = qx::Status;
using Code = qx::Status::Code;

// The system's words for each failure, as strerror gives them on POSIX.
Status NoSuchFile() {
    return Status::Error(Code::Missing, "No such file or directory");
}
constexpr const char* kTaken = "File exists";
Status NameTaken() {
    return Status::Error(Code::Exists, kTaken);
}
Status NotRegular() {
    return Status::Error(Code::NotRegular, "not a regular file");
}
Status Failed(const char* why) {
    return Status::Error(Code::Failed, why);
}
constexpr const char* kNotDir = "Not a directory";
constexpr const char* kIsDir = "Is a directory";
constexpr const char* kBadHandle = "Bad file descriptor";
constexpr const char* kNoSeek = "Illegal seek";
constexpr const char* kLoop = "Too many levels of symbolic links";
constexpr const char* kNotEmpty = "Directory not empty";
constexpr const char* kNotPermitted = "Operation not permitted";
constexpr const char* kInvalid = "Invalid argument";
constexpr const char* kBusy = "Device or resource busy";

constexpr int kMaxLinks = 40;  // as the kernel's ELOOP
constexpr std::uint64_t kVolume = 1;
constexpr unsigned kFileMode = 0644;  // 0666 under the usual umask 022
constexpr unsigned kPrivateMode = 0600;
constexpr unsigned kDirMode = 0755;

// The system's own separator: '\' on Windows, where '/' separates too.
const char kOwnSeparator = qx::JoinPath("", "")[0];

bool IsSeparator(char c) {
    return c == '/' || c == kOwnSeparator;
}

// The next name of path from at on, skipping separators and "."; empty at
// the end. at moves past it.
std::string_view NextName(std::string_view path, std::size_t& at) {
    for (;;) {
        while (at < path.size() && IsSeparator(path[at]))
            at++;
        const std::size_t start = at;
        while (at < path.size() && !IsSeparator(path[at]))
            at++;
        const std::string_view name = path.substr(start, at - start);
        if (name != ".")
            return name;
    }
}

constexpr qx::Handle kFirstHandle = 3;  // after the standard descriptors

}  // namespace

MemEnv::MemEnv() {
    root_ = NewNode(Kind::Dir, kDirMode);
    root_->parent = root_;
    cwd_ = root_;
    open_.reserve(8);
}

MemEnv::~MemEnv() = default;  // the parents are weak: the tree goes with root_

std::shared_ptr<MemEnv::Node> MemEnv::NewNode(Kind kind, unsigned mode) {
    auto node = std::make_shared<Node>();
    node->kind = kind;
    node->id = next_id_++;
    node->mode = mode;
    return node;
}

Status MemEnv::Find(const std::string& path, bool follow_last, Spot& spot) {
    if (path.empty())
        return NoSuchFile();
    int links = 0;
    Status status = FindFrom(IsSeparator(path[0]) ? root_ : cwd_, path, follow_last, spot, links);
    // A path ending in a separator names a directory or nothing.
    if (status.ok() && IsSeparator(path.back()) && spot.node && spot.node->kind != Kind::Dir)
        return Failed(kNotDir);
    return status;
}

Status MemEnv::FindFrom(const std::shared_ptr<Node>& start, const std::string& path, bool follow_last, Spot& spot,
                        int& links) {
    if (path.empty())
        return NoSuchFile();
    std::shared_ptr<Node> dir = IsSeparator(path[0]) ? root_ : start;
    std::size_t at = 0;
    std::string_view name = NextName(path, at);
    if (name.empty()) {
        spot = {dir, ".", dir};
        return {};
    }
    for (;;) {
        const std::string_view after = NextName(path, at);
        const bool last = after.empty();
        if (dir->kind != Kind::Dir)
            return Failed(kNotDir);
        std::shared_ptr<Node> next;
        if (name == "..") {
            next = dir->parent.lock();
        } else {
            const auto found = dir->names.find(name);
            if (found == dir->names.end()) {
                if (!last)
                    return NoSuchFile();
                spot = {dir, name, nullptr};
                return {};
            }
            next = found->second;
        }
        if (next->kind == Kind::Link && (follow_last || !last)) {
            if (++links > kMaxLinks)
                return Failed(kLoop);
            Spot end;
            if (Status status = FindFrom(dir, next->bytes, true, end, links); !status.ok())
                return status;
            if (last) {
                spot = std::move(end);
                return {};
            }
            if (!end.node)
                return NoSuchFile();
            next = end.node;
        }
        if (last) {
            if (next->kind == Kind::Dir && name == "..")
                spot = {next, ".", next};
            else
                spot = {dir, name, next};
            return {};
        }
        dir = std::move(next);
        name = after;
    }
}

MemEnv::Opened* MemEnv::OpenedOf(qx::Handle handle) {
    if (handle < kFirstHandle || static_cast<std::size_t>(handle - kFirstHandle) >= open_.size())
        return nullptr;
    Opened& opened = open_[static_cast<std::size_t>(handle - kFirstHandle)];
    return opened.node ? &opened : nullptr;
}

// Names node in the directory spot names, in place of what it named.
void MemEnv::Enter(const Spot& spot, std::shared_ptr<Node> node) {
    spot.dir->names.insert_or_assign(std::string(spot.name), std::move(node));
}

std::shared_ptr<MemEnv::Node> MemEnv::CopyNode(const std::shared_ptr<Node>& node,
                                              std::vector<std::pair<const Node*, std::shared_ptr<Node>>>& copies) {
    for (const auto& [old, copy] : copies) {
        if (old == node.get())
            return copy;
    }
    auto copy = std::make_shared<Node>();
    copy->kind = node->kind;
    copy->id = node->id;
    copy->mode = node->mode;
    copy->bytes = node->bytes;
    copy->written = node->written;
    copy->taken = node->taken;
    copy->piece = node->piece;
    copies.emplace_back(node.get(), copy);
    for (const auto& [name, child] : node->names) {
        std::shared_ptr<Node> inside = CopyNode(child, copies);
        if (inside->kind == Kind::Dir)
            inside->parent = copy;
        copy->names.emplace(name, std::move(inside));
    }
    return copy;
}

void MemEnv::CopyFrom(MemEnv& from) {
    if (&from == this)
        return;
    const std::scoped_lock guard(mutex_, from.mutex_);
    std::vector<std::pair<const Node*, std::shared_ptr<Node>>> copies;
    root_ = CopyNode(from.root_, copies);
    root_->parent = root_;
    cwd_ = CopyNode(from.cwd_, copies);  // copied already, unless no name leads to it any more
    if (cwd_->parent.expired())
        cwd_->parent = root_;
    next_id_ = from.next_id_;
    open_.clear();
    today_ = from.today_;
    vars_ = from.vars_;
    console_ = from.console_;
}

void MemEnv::SetToday(qx::CivilDate today) {
    const std::lock_guard<std::mutex> guard(mutex_);
    today_ = today;
}

void MemEnv::SetEnvVar(const std::string& name, const std::string& value) {
    const std::lock_guard<std::mutex> guard(mutex_);
    vars_[name] = value;
}

Status MemEnv::ChangeDir(const std::string& path) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Spot spot;
    Status status = Find(path, true, spot);
    if (!status.ok())
        return status;
    if (!spot.node)
        return NoSuchFile();
    if (spot.node->kind != Kind::Dir)
        return Failed(kNotDir);
    cwd_ = spot.node;
    return {};
}

Status MemEnv::MakeDirs(const std::string& path) {
    std::string at;
    for (std::size_t i = 0; i <= path.size(); i++) {
        if (i < path.size() && !IsSeparator(path[i]))
            continue;
        at = path.substr(0, i);
        if (at.empty() || IsSeparator(at.back()))
            continue;
        Status status = MakeDir(at);
        if (!status.ok() && !status.Is(Code::Exists))
            return status;
    }
    std::vector<std::string> names;
    return ListDir(path, names);  // fails unless path is a directory now
}

Status MemEnv::WriteFile(const std::string& path, std::string_view bytes) {
    qx::File file;
    Status status = qx::OpenFile(*this, path, qx::OpenMode::Truncate, file);
    if (status.ok())
        status = file.Write(bytes);
    Status closed = file.Close();
    return status.ok() ? closed : status;
}

Status MemEnv::LinkLocked(const std::string& path, const std::shared_ptr<Node>& node) {
    Spot spot;
    Status status = Find(path, false, spot);
    if (!status.ok())
        return status;
    if (spot.node)
        return Failed(kTaken);  // the system's EEXIST, which only creating a file or directory tells apart
    Enter(spot, node);
    return {};
}

Status MemEnv::MakeLink(const std::string& path, const std::string& target) {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (target.empty())
        return NoSuchFile();  // as symlink(2) refuses an empty target
    std::shared_ptr<Node> link = NewNode(Kind::Link, 0777);
    link->bytes = target;
    return LinkLocked(path, link);
}

Status MemEnv::MakeSpecial(const std::string& path, std::string_view input, std::size_t piece) {
    const std::lock_guard<std::mutex> guard(mutex_);
    std::shared_ptr<Node> special = NewNode(Kind::Special, 0666);
    special->bytes = input;
    special->piece = piece;
    return LinkLocked(path, special);
}

std::optional<std::string> MemEnv::ReadFile(const std::string& path) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Spot spot;
    if (!Find(path, true, spot).ok() || !spot.node || spot.node->kind != Kind::File)
        return std::nullopt;
    return spot.node->bytes;
}

std::optional<std::string> MemEnv::Written(const std::string& path) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Spot spot;
    if (!Find(path, true, spot).ok() || !spot.node || spot.node->kind != Kind::Special)
        return std::nullopt;
    return spot.node->written;
}

std::optional<unsigned> MemEnv::Mode(const std::string& path) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Spot spot;
    if (!Find(path, true, spot).ok() || !spot.node)
        return std::nullopt;
    return spot.node->mode;
}

std::string MemEnv::console() {
    const std::lock_guard<std::mutex> guard(mutex_);
    return console_;
}

std::size_t MemEnv::open_handles() {
    const std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<std::size_t>(std::count_if(open_.begin(), open_.end(), [](const Opened& f) { return f.node != nullptr; }));
}

const char* MemEnv::GetEnvVar(const char* name) {
    const std::lock_guard<std::mutex> guard(mutex_);
    const auto found = vars_.find(name);
    return found == vars_.end() ? nullptr : found->second.c_str();
}

qx::CivilDate MemEnv::LocalToday() {
    const std::lock_guard<std::mutex> guard(mutex_);
    return today_;
}

Status MemEnv::Open(const std::string& path, qx::OpenMode mode, qx::Handle& handle) {
    const std::lock_guard<std::mutex> guard(mutex_);
    return OpenLocked(path, mode, handle);
}

Status MemEnv::OpenLocked(const std::string& path, qx::OpenMode mode, qx::Handle& handle) {
    using qx::OpenMode;
    const bool creates = mode == OpenMode::CreateNew || mode == OpenMode::CreatePrivate;
    Spot spot;
    // A new file is never made through a link, as O_EXCL has it.
    Status status = Find(path, !creates, spot);
    if (!status.ok())
        return status;
    Opened opened;
    if (creates) {
        if (spot.node)
            return NameTaken();
        if (IsSeparator(path.back()))
            return Failed(kIsDir);
        spot.node = NewNode(Kind::File, mode == OpenMode::CreatePrivate ? kPrivateMode : kFileMode);
        Enter(spot, spot.node);
        opened.reads = opened.writes = true;
    } else if (mode == OpenMode::Truncate) {
        if (!spot.node) {
            if (IsSeparator(path.back()))
                return Failed(kIsDir);
            spot.node = NewNode(Kind::File, kFileMode);
            Enter(spot, spot.node);
        } else if (spot.node->kind == Kind::Dir) {
            return Failed(kIsDir);
        } else if (spot.node->kind == Kind::File) {
            spot.node->bytes.clear();
        }
        opened.writes = true;
    } else {
        if (!spot.node)
            return NoSuchFile();
        // Only ReadAny opens what is no regular file; nothing is read or
        // waited on before the answer.
        if (mode != OpenMode::ReadAny && spot.node->kind != Kind::File)
            return NotRegular();
        opened.reads = true;
        opened.writes = mode == OpenMode::Update;
    }
    opened.node = spot.node;
    std::size_t slot = 0;
    while (slot < open_.size() && open_[slot].node)
        slot++;
    if (slot == open_.size())
        open_.emplace_back();
    open_[slot] = std::move(opened);
    handle = kFirstHandle + static_cast<qx::Handle>(slot);
    return {};
}

Status MemEnv::Read(qx::Handle handle, char* buf, std::size_t n, std::size_t& got) {
    const std::lock_guard<std::mutex> guard(mutex_);
    got = 0;
    Opened* f = OpenedOf(handle);
    if (f == nullptr || !f->reads)
        return Failed(kBadHandle);
    Node& node = *f->node;
    if (node.kind == Kind::Dir)
        return Failed(kIsDir);
    if (node.kind == Kind::Special) {
        // A stream: what one reader takes is gone for the others.
        got = std::min({n, node.bytes.size() - node.taken, node.piece > 0 ? node.piece : n});
        std::memcpy(buf, node.bytes.data() + node.taken, got);
        node.taken += got;
        return {};
    }
    if (f->offset < node.bytes.size()) {
        got = std::min<std::uint64_t>(n, node.bytes.size() - f->offset);
        std::memcpy(buf, node.bytes.data() + f->offset, got);
        f->offset += got;
    }
    return {};
}

Status MemEnv::Write(qx::Handle handle, std::string_view data) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Opened* f = OpenedOf(handle);
    if (f == nullptr || !f->writes)
        return Failed(kBadHandle);
    Node& node = *f->node;
    if (node.kind == Kind::Special) {
        node.written += data;
        return {};
    }
    // A write past the end leaves zeros before it, as a hole reads.
    if (node.bytes.size() < f->offset + data.size())
        node.bytes.resize(f->offset + data.size(), '\0');
    node.bytes.replace(f->offset, data.size(), data);
    f->offset += data.size();
    return {};
}

Status MemEnv::Seek(qx::Handle handle, std::uint64_t offset) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Opened* f = OpenedOf(handle);
    if (f == nullptr)
        return Failed(kBadHandle);
    if (f->node->kind == Kind::Special)
        return Failed(kNoSeek);
    if (offset > static_cast<std::uint64_t>(INT64_MAX))
        return Failed(kInvalid);
    f->offset = offset;
    return {};
}

Status MemEnv::Sync(qx::Handle handle) {
    const std::lock_guard<std::mutex> guard(mutex_);
    return OpenedOf(handle) == nullptr ? Failed(kBadHandle) : Status();
}

Status MemEnv::Reserve(qx::Handle handle, std::uint64_t size) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Opened* f = OpenedOf(handle);
    if (f == nullptr || !f->writes)
        return Failed(kBadHandle);
    if (size > 0 && f->node->kind != Kind::File)
        return Failed(kNoSeek);
    return {};  // memory is taken as the bytes come
}

Status MemEnv::Lock(qx::Handle handle, qx::LockWait) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Opened* f = OpenedOf(handle);
    if (f == nullptr)
        return Failed(kBadHandle);
    if (f->node->locker != qx::kNoHandle && f->node->locker != handle)
        return qx::LockBusy();
    f->node->locker = handle;
    return {};
}

Status MemEnv::Close(qx::Handle handle) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Opened* f = OpenedOf(handle);
    if (f == nullptr)
        return Failed(kBadHandle);
    if (f->node->locker == handle)
        f->node->locker = qx::kNoHandle;
    *f = Opened();
    return {};
}

Status MemEnv::Identify(qx::Handle handle, qx::FileInfo& info) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Opened* f = OpenedOf(handle);
    if (f == nullptr)
        return Failed(kBadHandle);
    Describe(*f->node, info);
    return {};
}

Status MemEnv::Stat(const std::string& path, qx::FileInfo& info) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Spot spot;
    Status status = Find(path, true, spot);
    if (!status.ok())
        return status;
    if (!spot.node)
        return NoSuchFile();
    Describe(*spot.node, info);
    return {};
}

Status MemEnv::ResolveLinks(const std::string& path, std::string& target) {
    const std::lock_guard<std::mutex> guard(mutex_);
    std::string at = path;
    for (int links = 0;; links++) {
        Spot spot;
        Status status = Find(at, false, spot);
        if (status.Is(Code::Missing) || (status.ok() && (!spot.node || spot.node->kind != Kind::Link))) {
            target = at;  // the chain ends here, at a file or where one may be made
            return {};
        }
        if (!status.ok())
            return status;
        if (links == kMaxLinks)
            return Failed(kLoop);
        std::string next = spot.node->bytes;
        if (!next.empty() && !IsSeparator(next[0]) && at.find_first_of(std::string{'/', kOwnSeparator}) !=
                                                          std::string::npos)
            next = qx::JoinPath(qx::DirName(at), next);
        at = std::move(next);
    }
}

Status MemEnv::CopyAttributes(const std::string& from, qx::Handle handle) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Opened* f = OpenedOf(handle);
    if (f == nullptr)
        return Failed(kBadHandle);
    Spot spot;
    Status status = Find(from, true, spot);
    if (status.ok() && !spot.node)
        status = NoSuchFile();
    if (status.Is(Code::Missing)) {
        f->node->mode = kFileMode;
        return {};
    }
    if (!status.ok())
        return status;
    f->node->mode = spot.node->mode;
    return {};
}

Status MemEnv::Rename(const std::string& from, const std::string& to) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Spot a, b;
    Status status = Find(from, false, a);
    if (status.ok())
        status = Find(to, false, b);
    if (!status.ok())
        return status;
    if (!a.node)
        return NoSuchFile();
    if (a.name == "." || b.name == ".")
        return Failed(kBusy);
    if (a.node == b.node)
        return {};  // two names of one file: nothing is done, as POSIX has it
    if (a.node->kind == Kind::Dir) {
        if (b.node && b.node->kind != Kind::Dir)
            return Failed(kNotDir);
        if (b.node && !b.node->names.empty())
            return Failed(kNotEmpty);
        // Never into itself.
        for (std::shared_ptr<Node> up = b.dir; up; up = up->parent.lock()) {
            if (up == a.node)
                return Failed(kInvalid);
            if (up == root_)
                break;
        }
        a.node->parent = b.dir;
    } else if (b.node && b.node->kind == Kind::Dir) {
        return Failed(kIsDir);
    }
    a.dir->names.erase(a.dir->names.find(a.name));
    Enter(b, a.node);
    return {};
}

Status MemEnv::Link(const std::string& from, const std::string& to) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Spot a;
    Status status = Find(from, false, a);
    if (!status.ok())
        return status;
    if (!a.node)
        return NoSuchFile();
    if (a.node->kind == Kind::Dir)
        return Failed(kNotPermitted);
    return LinkLocked(to, a.node);
}

Status MemEnv::Remove(const std::string& path) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Spot spot;
    Status status = Find(path, false, spot);
    if (!status.ok())
        return status;
    if (!spot.node)
        return NoSuchFile();
    if (spot.node->kind == Kind::Dir)
        return Failed(kIsDir);
    spot.dir->names.erase(spot.dir->names.find(spot.name));
    return {};
}

// Nothing is ever flushed: the directory need only be there.
Status MemEnv::SyncDir(const std::string& dir) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Spot spot;
    Status status = Find(dir, true, spot);
    if (!status.ok())
        return status;
    if (!spot.node)
        return NoSuchFile();
    return spot.node->kind == Kind::Dir ? Status() : Failed(kNotDir);
}

Status MemEnv::ListDir(const std::string& dir, std::vector<std::string>& names) {
    const std::lock_guard<std::mutex> guard(mutex_);
    names.clear();
    Spot spot;
    Status status = Find(dir, true, spot);
    if (!status.ok())
        return status;
    if (!spot.node)
        return NoSuchFile();
    if (spot.node->kind != Kind::Dir)
        return Failed(kNotDir);
    for (const auto& entry : spot.node->names)
        names.push_back(entry.first);
    return {};
}

Status MemEnv::MakeDir(const std::string& path) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Spot spot;
    Status status = Find(path, false, spot);
    if (!status.ok())
        return status;
    if (spot.node)
        return NameTaken();
    std::shared_ptr<Node> dir = NewNode(Kind::Dir, kDirMode);
    dir->parent = spot.dir;
    Enter(spot, std::move(dir));
    return {};
}

Status MemEnv::WriteConsole(std::string_view data) {
    const std::lock_guard<std::mutex> guard(mutex_);
    console_ += data;
    return {};
}

void MemEnv::Describe(const Node& node, qx::FileInfo& info) {
    info.id = {kVolume, node.id};
    info.regular = node.kind == Kind::File;
    info.size = node.kind == Kind::File ? node.bytes.size() : node.kind == Kind::Dir ? 4096 : 0;
}

}  // namespace qxtest
