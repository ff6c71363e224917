/*
 * Keeps a small file system in memory for tests: a tree of shared nodes under root_, a table of
 * open handles, environment variables, a date and console text. A path goes through Find, which
 * fills a Spot with a directory, a name and the node found there, if one is; callers check kind
 * and permission bits before they change the tree. OpenLocked puts a node into open_, and the
 * handle calls get back to it through OpenedOf. One plain mutex guards this state, so a method
 * that holds it may call the unlocked helpers but not another method that locks.
 */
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
// Used with two codes: NameTaken reports it as Code::Exists, which MakeDirs passes over, while
// LinkLocked and Link report it as Code::Failed.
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
constexpr const char* kDenied = "Permission denied";
constexpr const char* kNoReader = "No such device or address";

constexpr int kMaxLinks = 40;  // as the kernel's ELOOP
// Shared by all nodes, so in Describe the node's own id is what tells two files apart.
constexpr std::uint64_t kVolume = 1;
constexpr unsigned kFileMode = 0644;  // 0666 under the usual umask 022, a special file's too
constexpr unsigned kPrivateMode = 0600;
constexpr unsigned kDirMode = 0755;

// What the owner's permission bits are asked for, as POSIX has them.
constexpr unsigned kMayRead = 4;
constexpr unsigned kMayWrite = 2;
constexpr unsigned kMaySearch = 1;

// The system's own separator: '\' on Windows, where '/' separates too.
const char kOwnSeparator = qx::JoinPath("", "")[0];

bool IsSeparator(char c) {
    return c == '/' || c == kOwnSeparator;
}

// The next name of path from at on, skipping separators and "."; empty at
// the end. at moves past it.
std::string_view NextName(std::string_view path, std::size_t& at) {
    // For "a//./b" the calls give "a", then "b", then an empty name. ".." comes back like an
    // ordinary name, for FindFrom to interpret. The result is a view into path and lives no longer
    // than it.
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

// Whether the owner's bits of node allow what (kMayRead, ...): every file
// is the one user's, who is no root, so they bind as an owner's bind.
bool MemEnv::May(const Node& node, unsigned what) {
    // With mode 0644 the shift leaves 6, so asking for kMayRead | kMayWrite (6) succeeds and
    // asking for kMaySearch (1) fails. Asking for several bits needs all of them set; asking for
    // none succeeds.
    return ((node.mode >> 6) & what) == what;
}

// Whether a name may be made or removed in dir.
Status MemEnv::MayChange(const Node& dir) {
    // Changing an entry takes both bits, as on POSIX: write for the change itself, search for
    // reaching the name within the directory.
    return May(dir, kMayWrite | kMaySearch) ? Status() : Failed(kDenied);
}

MemEnv::MemEnv() {
    root_ = NewNode(Kind::Dir, kDirMode);
    // The root is its own parent, so ".." at the root stays there and FindFrom gets a node from
    // the lock. Code that climbs parents must stop at root_ itself, as Rename does, or it would go
    // round without end.
    root_->parent = root_;
    cwd_ = root_;
    open_.reserve(8);
}

MemEnv::~MemEnv() = default;  // the parents are weak: the tree goes with root_

std::shared_ptr<MemEnv::Node> MemEnv::NewNode(Kind kind, unsigned mode) {
    auto node = std::make_shared<Node>();
    node->kind = kind;
    // The counter moves on with each node made, so an id isn't handed out again after a file is
    // removed. Two hard links share one node and hence one id.
    node->id = next_id_++;
    node->mode = mode;
    return node;
}

// The caller holds mutex_. A missing last name is not a failure: the status is ok, spot.node is
// null, and spot.dir and spot.name say where a new node would go. spot.name is a view into path or
// into a link's bytes, so path must outlive spot.
Status MemEnv::Find(const std::string& path, bool follow_last, Spot& spot) {
    if (path.empty())
        return NoSuchFile();
    int links = 0;
    // The count starts here and goes by reference through the nested walks, so links met inside
    // other links' targets add to the same total.
    Status status = FindFrom(IsSeparator(path[0]) ? root_ : cwd_, path, follow_last, spot, links);
    // A path ending in a separator names a directory or nothing.
    if (status.ok() && IsSeparator(path.back()) && spot.node && spot.node->kind != Kind::Dir)
        return Failed(kNotDir);
    return status;
}

Status MemEnv::FindExisting(const std::string& path, bool follow_last, Spot& spot) {
    Status status = Find(path, follow_last, spot);
    if (status.ok() && !spot.node)
        return NoSuchFile();
    return status;
}

// Walks one name at a time from start, or from root_ when path begins with a separator. For a link
// it calls itself with the directory that holds the link as start, so a relative target is read
// from where the link stands and not from cwd_.
Status MemEnv::FindFrom(const std::shared_ptr<Node>& start, const std::string& path, bool follow_last, Spot& spot,
                        int& links) {
    if (path.empty())
        return NoSuchFile();
    std::shared_ptr<Node> dir = IsSeparator(path[0]) ? root_ : start;
    std::size_t at = 0;
    std::string_view name = NextName(path, at);
    if (name.empty()) {
        // Nothing but separators and "." names the starting directory itself. "." is no key in
        // names, so a spot like this must not reach Enter or an erase; callers have to turn it
        // away first.
        spot = {dir, ".", dir};
        return {};
    }
    for (;;) {
        // Reading one name ahead tells whether the current one is the last, which decides whether
        // a missing name is an error and whether a link is followed. In "a/b//" the name b is
        // already the last.
        const std::string_view after = NextName(path, at);
        const bool last = after.empty();
        // The check is made on entering each step, so "file/x" fails here because file has no
        // entries to look in, before x is looked up.
        if (dir->kind != Kind::Dir)
            return Failed(kNotDir);
        if (!May(*dir, kMaySearch))
            return Failed(kDenied);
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
            // The fortieth link is still followed and the forty-first fails. This is also what
            // ends a link that points to itself.
            if (++links > kMaxLinks)
                return Failed(kLoop);
            Spot end;
            if (Status status = FindFrom(dir, next->bytes, true, end, links); !status.ok())
                return status;
            // The target's whole spot is taken over, even when nothing exists there. With l
            // pointing to d/new, WriteFile on l therefore creates new in d and leaves the link as
            // it is.
            if (last) {
                spot = std::move(end);
                return {};
            }
            if (!end.node)
                return NoSuchFile();
            next = end.node;
        }
        if (last) {
            // A path ending in ".." is recorded as the directory it reached under the name ".",
            // since names holds no ".." entry. Rename recognises such a path by that name.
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
    // Handle 3 is slot 0, so with two slots the valid handles are 3 and 4. A closed slot has a
    // null node and counts as no handle. The pointer returned is good until open_ grows or is
    // cleared, so use it under the same lock.
    if (handle < kFirstHandle || static_cast<std::size_t>(handle - kFirstHandle) >= open_.size())
        return nullptr;
    Opened& opened = open_[static_cast<std::size_t>(handle - kFirstHandle)];
    return opened.node ? &opened : nullptr;
}

// Names node in the directory spot names, in place of what it named.
void MemEnv::Enter(const Spot& spot, std::shared_ptr<Node> node) {
    // Whatever had the name loses it, but its node lives on while another name or an open handle
    // shares it. A directory's parent isn't set here: MakeDir and Rename do that before they call.
    spot.dir->names.insert_or_assign(std::string(spot.name), std::move(node));
}

// Copies a node and what lies below it. The copies list maps each old node to its new one, so a
// file with two names is still one file in the copy. Locks and reader counts are left out, because
// they belong to open handles, which CopyFrom doesn't carry over.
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
    copy->fifo = node->fifo;
    copy->heard = node->heard;
    copies.emplace_back(node.get(), copy);
    for (const auto& [name, child] : node->names) {
        std::shared_ptr<Node> inside = CopyNode(child, copies);
        // Parents must point into the new tree. The topmost node gets none here, so CopyFrom sets
        // it.
        if (inside->kind == Kind::Dir)
            inside->parent = copy;
        copy->names.emplace(name, std::move(inside));
    }
    return copy;
}

void MemEnv::CopyFrom(MemEnv& from) {
    // Without this the lock below would take the same mutex twice.
    if (&from == this)
        return;
    // Taking both mutexes in one step avoids a deadlock when two threads copy in opposite
    // directions.
    const std::scoped_lock guard(mutex_, from.mutex_);
    std::vector<std::pair<const Node*, std::shared_ptr<Node>>> copies;
    copies.reserve(16);  // a fixture's nodes, most often: one allocation
    root_ = CopyNode(from.root_, copies);
    root_->parent = root_;
    cwd_ = CopyNode(from.cwd_, copies);  // copied already, unless no name leads to it any more
    // A current directory that had been removed from the tree is copied on its own, so no
    // enclosing copy gave it a parent. It gets the root, which keeps ".." from it resolvable.
    if (cwd_->parent.expired())
        cwd_->parent = root_;
    // Copied nodes keep their ids, so the counter has to come along too, or new nodes here could
    // repeat them.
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
    Status status = FindExisting(path, true, spot);
    if (!status.ok())
        return status;
    if (spot.node->kind != Kind::Dir)
        return Failed(kNotDir);
    // The node is kept, not the path, so renaming the directory later doesn't change where
    // relative paths start.
    cwd_ = spot.node;
    return {};
}

// Tries each prefix that ends before a separator or at the end: "a//b" makes "a", skips "a/" and
// makes "a//b". It takes no lock itself, since MakeDir and ListDir each do, so other threads may
// act between the steps. Prefixes that already exist are passed over, whatever their kind.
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
    const std::lock_guard<std::mutex> guard(mutex_);
    Spot spot;
    Status status = Find(path, true, spot);
    if (!status.ok())
        return status;
    if (!spot.node) {
        if (IsSeparator(path.back()))
            return Failed(kIsDir);
        if (status = MayChange(*spot.dir); !status.ok())
            return status;
        spot.node = NewNode(Kind::File, kFileMode);
        Enter(spot, spot.node);
    }
    Node& node = *spot.node;
    if (node.kind == Kind::Dir)
        return Failed(kIsDir);
    if (!May(node, kMayWrite))
        return Failed(kDenied);
    // A special file's bytes are the input its readers get, so writes are collected apart in
    // written. For a regular file the contents are replaced in the same node, and other names and
    // open handles see the new ones.
    if (node.kind == Kind::Special)
        node.written += bytes;
    else
        node.bytes = bytes;
    return {};
}

// The caller holds mutex_. The last name isn't followed, so a link already there counts as taken
// even if its target is missing.
Status MemEnv::LinkLocked(const std::string& path, const std::shared_ptr<Node>& node) {
    Spot spot;
    Status status = Find(path, false, spot);
    if (!status.ok())
        return status;
    if (spot.node)
        return Failed(kTaken);  // the system's EEXIST, which only creating a file or directory tells apart
    if (status = MayChange(*spot.dir); !status.ok())
        return status;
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

Status MemEnv::MakeSpecialLocked(const std::string& path, std::string_view input, std::size_t piece, bool fifo,
                                 bool heard) {
    // bytes holds what readers will receive and piece caps how much one Read returns, with 0 for
    // no cap. heard lets a FIFO be opened for writing although no handle here reads it.
    std::shared_ptr<Node> special = NewNode(Kind::Special, kFileMode);
    special->bytes = input;
    special->piece = piece;
    special->fifo = fifo;
    special->heard = heard;
    return LinkLocked(path, special);
}

Status MemEnv::MakeSpecial(const std::string& path, std::string_view input, std::size_t piece) {
    const std::lock_guard<std::mutex> guard(mutex_);
    return MakeSpecialLocked(path, input, piece, false, false);
}

Status MemEnv::MakeFifo(const std::string& path, bool heard, std::string_view input, std::size_t piece) {
    const std::lock_guard<std::mutex> guard(mutex_);
    return MakeSpecialLocked(path, input, piece, true, heard);
}

// Looks straight at the node without asking its permission bits, so a test can check a file that
// Open would refuse. Links are followed, and anything but a regular file gives nullopt.
std::optional<std::string> MemEnv::ReadFile(const std::string& path) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Spot spot;
    if (!Find(path, true, spot).ok() || !spot.node || spot.node->kind != Kind::File)
        return std::nullopt;
    return spot.node->bytes;
}

bool MemEnv::Holds(const std::string& path, std::string_view bytes) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Spot spot;
    return Find(path, true, spot).ok() && spot.node && spot.node->kind == Kind::File && spot.node->bytes == bytes;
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

// Counts names, not files: a file with two hard links counts twice. Links aren't followed, and a
// directory has one name, so the recursion ends. A directory d holding x and y adds 3.
std::size_t MemEnv::NamesUnder(const Node& dir) {
    std::size_t n = dir.names.size();
    for (const auto& entry : dir.names) {
        if (entry.second->kind == Kind::Dir)
            n += NamesUnder(*entry.second);
    }
    return n;
}

std::size_t MemEnv::names() {
    const std::lock_guard<std::mutex> guard(mutex_);
    return NamesUnder(*root_);
}

const char* MemEnv::GetEnvVar(const char* name) {
    const std::lock_guard<std::mutex> guard(mutex_);
    const auto found = vars_.find(name);
    // The pointer leads into vars_ and outlasts the lock. Setting the same variable again or
    // calling CopyFrom can leave it dangling, so copy the text if it is needed longer.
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
        // As links aren't followed here, one whose target is missing is also a taken name.
        if (spot.node)
            return NameTaken();
        if (IsSeparator(path.back()))
            return Failed(kIsDir);
        if (status = MayChange(*spot.dir); !status.ok())
            return status;
        spot.node = NewNode(Kind::File, mode == OpenMode::CreatePrivate ? kPrivateMode : kFileMode);
        Enter(spot, spot.node);
        // The creating handle may read and write whatever the new mode says; the bits are asked on
        // later openings.
        opened.reads = opened.writes = true;
    } else {
        if (!spot.node)
            return NoSuchFile();
        Node& node = *spot.node;
        opened.reads = mode != OpenMode::Write;
        opened.writes = mode == OpenMode::Update || mode == OpenMode::Write;
        // In the system's order: a directory is never opened for writing,
        // the owner's bits come next, then what the kind of file allows.
        // Nothing is read or waited on before the answer.
        if (node.kind == Kind::Dir && opened.writes)
            return mode == OpenMode::Write ? Failed(kIsDir) : NotRegular();
        if (!May(node, (opened.reads ? kMayRead : 0) | (opened.writes ? kMayWrite : 0)))
            return Failed(kDenied);
        if ((mode == OpenMode::Read || mode == OpenMode::Update) && node.kind != Kind::File)
            return NotRegular();
        // A FIFO nobody reads can't be opened for writing, as with a non-blocking open on POSIX.
        // Either heard or a reading handle is enough.
        if (mode == OpenMode::Write && node.fifo && !node.heard && node.readers == 0)
            return Failed(kNoReader);
        // Counted after the last check that can fail, so a refused opening leaves no reader
        // behind. Close takes the count back.
        if (opened.reads && node.fifo)
            node.readers++;
    }
    opened.node = spot.node;
    // The lowest free slot is used, as POSIX gives out descriptors: with 3, 4 and 5 open, closing
    // 4 makes 4 the next handle. A handle kept after Close may thus come to name another file.
    std::size_t slot = 0;
    while (slot < open_.size() && open_[slot].node)
        slot++;
    if (slot == open_.size())
        open_.emplace_back();
    open_[slot] = std::move(opened);
    handle = kFirstHandle + static_cast<qx::Handle>(slot);
    return {};
}

Status MemEnv::OpenFor(const std::string& path, const qx::Reader&, qx::Handle& handle) {
    // Goes through Open, which takes the lock. The reader given makes no difference.
    return Open(path, qx::OpenMode::Read, handle);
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
    // A special file ignores the handle's offset and moves the node's own taken count. With 5
    // bytes of input, piece 2 and n 10, successive reads return 2, 2, 1 and then 0.
    if (node.kind == Kind::Special) {
        // A stream: what one reader takes is gone for the others.
        got = std::min({n, node.bytes.size() - node.taken, node.piece > 0 ? node.piece : n});
        std::memcpy(buf, node.bytes.data() + node.taken, got);
        node.taken += got;
        return {};
    }
    // At or past the end the call succeeds with got still 0, which is how the end of the file
    // shows.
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
    // The string is long enough by now, so this overwrites in place without changing its length.
    // Writing 2 bytes at offset 5 of a 3-byte file makes it 7 long, with bytes 3 and 4 zero.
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
    // File offsets are signed 64-bit on POSIX, so larger values are refused. An offset past the
    // end is accepted and leaves the size alone until something is written there.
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
    // A size of 0 passes for any writable handle; a larger one needs a regular file. The file's
    // size doesn't change either way.
    if (size > 0 && f->node->kind != Kind::File)
        return Failed(kNoSeek);
    return {};  // memory is taken as the bytes come
}

Status MemEnv::Lock(qx::Handle handle, qx::LockWait) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Opened* f = OpenedOf(handle);
    if (f == nullptr)
        return Failed(kBadHandle);
    // The lock belongs to a handle, not to a thread. If 3 and 4 are open on one file and 3 holds
    // the lock, 4 gets LockBusy at once, whatever wait was asked for, while 3 may lock again.
    // Closing 3 releases it.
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
    // The lock must go before the slot is freed. Handle numbers are used again, so a leftover
    // locker would keep the file locked under a number that may by then belong to another file.
    if (f->node->locker == handle)
        f->node->locker = qx::kNoHandle;
    // Undoes the count made on opening; otherwise later writers would find a reader that is gone.
    if (f->reads && f->node->fifo)
        f->node->readers--;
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

Status MemEnv::ReaderOf(const std::string&, qx::Handle, qx::Reader& reader) {
    // Hands back a default Reader without looking at the path or the handle, so even a closed
    // handle succeeds.
    reader = qx::Reader{};
    return {};
}

Status MemEnv::LimitPermissions(qx::Handle handle, std::uint32_t allowed) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Opened* f = OpenedOf(handle);
    if (f == nullptr)
        return Failed(kBadHandle);
    // Bits can be taken away but not added: 0644 limited to 0600 becomes 0600, and limited to 0777
    // stays 0644. The bits above 0777 are kept.
    f->node->mode &= 07000 | (allowed & 0777);
    return {};
}

Status MemEnv::Stat(const std::string& path, qx::FileInfo& info) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Spot spot;
    Status status = FindExisting(path, true, spot);
    if (!status.ok())
        return status;
    Describe(*spot.node, info);
    return {};
}

// Follows the last name's links one by one, because the caller wants a path and Find yields a
// node. Links in the directories before it are resolved by Find but stay in the text. target is
// set on success alone.
Status MemEnv::ResolveLinks(const std::string& path, std::string& target) {
    const std::lock_guard<std::mutex> guard(mutex_);
    std::string at = path;
    for (int links = 0;; links++) {
        Spot spot;
        Status status = Find(at, false, spot);
        // A missing directory on the way ends the chain as well, so the result may be a path that
        // can't be created yet.
        if (status.Is(Code::Missing) || (status.ok() && (!spot.node || spot.node->kind != Kind::Link))) {
            target = at;  // the chain ends here, at a file or where one may be made
            return {};
        }
        if (!status.ok())
            return status;
        // Matches FindFrom: forty links are followed, and a forty-first is an error.
        if (links == kMaxLinks)
            return Failed(kLoop);
        std::string next = spot.node->bytes;
        // A relative target counts from the link's own directory: a link d/l holding x leads on to
        // x in d. When at has no separator the link lies in the current directory, and its target
        // can be used as it stands.
        if (!next.empty() && !IsSeparator(next[0]) && at.find_first_of(std::string{'/', kOwnSeparator}) !=
                                                          std::string::npos)
            next = qx::JoinPath(qx::DirName(at), next);
        at = std::move(next);
    }
}

Status MemEnv::CopyAttributes(qx::Handle from, qx::Handle to) {
    const std::lock_guard<std::mutex> guard(mutex_);
    // No source handle is a valid request and gives the target the mode of a new file. A source
    // handle that isn't open is an error.
    Opened* source = from == qx::kNoHandle ? nullptr : OpenedOf(from);
    Opened* target = OpenedOf(to);
    if ((from != qx::kNoHandle && source == nullptr) || target == nullptr)
        return Failed(kBadHandle);
    target->node->mode = source != nullptr ? source->node->mode & 07777 : kFileMode;
    return {};
}

// The checks in the system's order: the names, a directory into itself,
// one file under both names, the directories' bits (and a directory's own
// when it moves to another), then the kinds of the two.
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
    const bool dir = a.node->kind == Kind::Dir;
    // Climbs from the new name's directory towards the root. Renaming a to a/b/c starts at a/b,
    // reaches a and fails, since the move would cut the directory off from the tree. For anything
    // but a directory the loop doesn't run.
    for (std::shared_ptr<Node> up = b.dir; dir && up; up = up->parent.lock()) {
        if (up == a.node)
            return Failed(kInvalid);
        if (up == root_)
            break;
    }
    if (a.node == b.node)
        return {};  // two names of one file: nothing is done, as POSIX has it
    if (status = MayChange(*a.dir); status.ok())
        status = MayChange(*b.dir);
    if (status.ok() && dir && a.dir != b.dir && !May(*a.node, kMayWrite))
        status = Failed(kDenied);  // its ".." changes
    if (!status.ok())
        return status;
    if (dir) {
        if (b.node && b.node->kind != Kind::Dir)
            return Failed(kNotDir);
        if (b.node && !b.node->names.empty())
            return Failed(kNotEmpty);
        // The last check that can fail for a directory is behind us, so a refused rename leaves
        // the tree untouched. From here ".." leads to the new directory.
        a.node->parent = b.dir;
    } else if (b.node && b.node->kind == Kind::Dir) {
        return Failed(kIsDir);
    }
    // The spot still shares the node, so it survives the moment without a name between this erase
    // and Enter.
    a.dir->names.erase(a.dir->names.find(a.name));
    Enter(b, a.node);
    return {};
}

// In the system's order: the new name taken, its directory's bits, then a
// directory, which has one name only.
Status MemEnv::Link(const std::string& from, const std::string& to) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Spot a, b;
    // The last name isn't followed, so linking to a symbolic link gives that link a second name,
    // not its target.
    Status status = Find(from, false, a);
    if (status.ok() && !a.node)
        status = NoSuchFile();
    if (status.ok())
        status = Find(to, false, b);
    if (!status.ok())
        return status;
    if (b.node)
        return Failed(kTaken);
    if (status = MayChange(*b.dir); !status.ok())
        return status;
    if (a.node->kind == Kind::Dir)
        return Failed(kNotPermitted);
    Enter(b, a.node);
    return {};
}

Status MemEnv::Remove(const std::string& path) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Spot spot;
    Status status = FindExisting(path, false, spot);
    if (!status.ok())
        return status;
    if (status = MayChange(*spot.dir); !status.ok())
        return status;
    // Also keeps "." and ".." from the erase below: they name directories and have no entry to
    // find, and erasing the end iterator is undefined. Handles open on a removed file keep its
    // node and go on working.
    if (spot.node->kind == Kind::Dir)
        return Failed(kIsDir);
    spot.dir->names.erase(spot.dir->names.find(spot.name));
    return {};
}

// Nothing is ever flushed: the directory need only be there.
Status MemEnv::SyncDir(const std::string& dir) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Spot spot;
    Status status = FindExisting(dir, true, spot);
    if (!status.ok())
        return status;
    if (spot.node->kind != Kind::Dir)
        return Failed(kNotDir);
    return May(*spot.node, kMayRead) ? Status() : Failed(kDenied);
}

Status MemEnv::ListDir(const std::string& dir, std::vector<std::string>& names) {
    const std::lock_guard<std::mutex> guard(mutex_);
    names.clear();
    Spot spot;
    Status status = FindExisting(dir, true, spot);
    if (!status.ok())
        return status;
    if (spot.node->kind != Kind::Dir)
        return Failed(kNotDir);
    if (!May(*spot.node, kMayRead))
        return Failed(kDenied);
    // "." and ".." aren't stored as entries, so they don't appear. Listing asks for the read bit
    // alone, not for search on the directory itself.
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
    if (status = MayChange(*spot.dir); !status.ok())
        return status;
    std::shared_ptr<Node> dir = NewNode(Kind::Dir, kDirMode);
    // Must be set before the directory can be reached, since FindFrom uses the parent for "..".
    // The reference is weak because the parent already owns the child.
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
    // Two names of one file give the same id, and a renamed file keeps its own.
    info.id = {kVolume, node.id};
    info.regular = node.kind == Kind::File;
    // Directories report a fixed 4096 and special files 0, however much input they still hold.
    info.size = node.kind == Kind::File ? node.bytes.size() : node.kind == Kind::Dir ? 4096 : 0;
    info.permissions = node.mode & 0777;
}

}  // namespace qxtest
