// The Windows side of the platform layer, on the narrow (code page) API:
// GTPATH, the node list and the command line give paths as bytes, and they
// reach the system as those bytes, the way the DOS programs passed them on.
//
// Three things differ from POSIX and shape this unit:
// - A file open in any process can be renamed over only by a rename with
//   POSIX semantics, which not every system has (older Windows, FAT, wine).
//   The writers' lock therefore lives in a named mutex beside the file, not
//   in the file handle alone, so that the rename can go ahead without it.
// - Byte-range locks are mandatory: the range locked lies far past any data.
// - The console wants CR LF line ends, as under DOS.
#include "platform.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include <windows.h>
#undef WriteConsole  // the Env's, not the console API's

namespace qx {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The byte the writers lock: at 2^62, beyond any database, so that no reader
// ever reads inside the locked range.
constexpr DWORD kLockOffsetHigh = 0x40000000;
// A rename over a file that a reader has open fails on systems without POSIX
// renames; readers hold a database for a moment only, so it is tried again.
constexpr int kRenameTries = 200;
constexpr DWORD kRenamePauseMs = 25;
// TakeLock's answer for a lock that another run held all the time it could
// wait: no code of the system's.
constexpr DWORD kBusy = 0xFFFFFFFF;
// The information class of a rename with flags (Windows 10 1809 on), which
// the headers declare only for that version.
const auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// The system's code for why the call just made failed, read before another
// call can change it: the one place that asks.
DWORD SystemError() {
    return GetLastError();
}

// What a Handle stands for here: the file, and what is needed to open it again.
struct WinFile {
    HANDLE h = INVALID_HANDLE_VALUE;
    std::string path;
    DWORD access = 0;
    HANDLE mutex = nullptr;  // the writers' lock, while held
};

WinFile& Of(Handle handle) {
    return *reinterpret_cast<WinFile*>(handle);
}

bool IsDisk(HANDLE h) {
    return GetFileType(h) == FILE_TYPE_DISK;
}

// What h is; a device or pipe is no regular file and has no id.
bool Describe(HANDLE h, FileInfo& info) {
    info = FileInfo{};
    const DWORD type = GetFileType(h);
    if (type != FILE_TYPE_DISK)
        return type != FILE_TYPE_UNKNOWN || SystemError() == NO_ERROR;
    BY_HANDLE_FILE_INFORMATION bi;
    if (!GetFileInformationByHandle(h, &bi))
        return false;
    info.id.volume = bi.dwVolumeSerialNumber;
    info.id.index = (static_cast<std::uint64_t>(bi.nFileIndexHigh) << 32) | bi.nFileIndexLow;
    info.regular = (bi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    info.size = (static_cast<std::uint64_t>(bi.nFileSizeHigh) << 32) | bi.nFileSizeLow;
    return true;
}

std::string FullPath(const std::string& path) {
    char buf[MAX_PATH * 4];
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof buf, buf, nullptr);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : path;
}

// Whether path names one of the reserved devices (NUL, CON, COM1, LPT1, ...),
// which the system finds in every directory.
bool IsDosDevice(const std::string& path) {
    if (path.starts_with("\\\\.\\") || path.starts_with("\\\\?\\"))
        return false;
    return FullPath(path).starts_with("\\\\.\\");
}

bool IsDirectory(const std::string& path) {
    const DWORD attrs = GetFileAttributesA(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The system's sentence for an error code, without its full stop and line
// end.
std::string Words(DWORD error) {
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.' || text[n - 1] == ' '))
        n--;
    if (n == 0)
        return "the system gave no reason";
    return std::string(text, n);
}

Status Error(DWORD error) {
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return Status::Error(Status::Code::Missing, Words(error));
    return Status::Error(Status::Code::Failed, Words(error));
}

// The status of the call that just failed.
Status LastFailure() {
    return Error(SystemError());
}

Status NotRegular() {
    return Status::Error(Status::Code::NotRegular, "not a regular file");
}

// Writes all of data: 0, or the error of the write that failed.
DWORD WriteAll(HANDLE h, const char* data, std::size_t n) {
    while (n > 0) {
        const DWORD chunk = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
        DWORD put = 0;
        if (!WriteFile(h, data, chunk, &put, nullptr))
            return SystemError();
        if (put == 0)
            return ERROR_WRITE_FAULT;
        data += put;
        n -= put;
    }
    return 0;
}

std::wstring Wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// The mutex that stands for the writers' lock of one file, named after the
// file itself so that every path and link to it finds the same one. Global,
// so that a scheduled run and a sysop's run in another session meet; open to
// every user, as the database itself is.
HANDLE LockMutex(const FileId& id) {
    char name[80];
    std::snprintf(name, sizeof name, "Global\\qxkit-lock-%08llx-%016llx",
                  static_cast<unsigned long long>(id.volume), static_cast<unsigned long long>(id.index));
    SECURITY_DESCRIPTOR sd;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE);
    SECURITY_ATTRIBUTES sa = {sizeof sa, &sd, FALSE};
    return CreateMutexA(&sa, FALSE, name);
}

bool Owned(DWORD wait) {
    // An abandoned mutex was held by a run that died: the lock is ours now.
    return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

void Release(HANDLE& mutex) {
    if (mutex != nullptr) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        mutex = nullptr;
    }
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

class Win32Env : public Env {
public:
    void PrepareProcess() override {
        // A run started by a scheduler has no one to answer a "drive not
        // ready" or crash box: the call fails instead, or the run ends. The
        // standard handles need no mending: a file opened here never takes
        // their place, and writing to a missing one just fails.
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    }

    const char* GetEnvVar(const char* name) override { return std::getenv(name); }

    CivilDate LocalToday() override {
        SYSTEMTIME now;
        GetLocalTime(&now);
        return {now.wYear, now.wMonth, now.wDay};
    }

    Status Open(const std::string& path, OpenMode mode, Handle& handle) override {
        DWORD access = GENERIC_READ;
        DWORD disposition = OPEN_EXISTING;
        switch (mode) {
        case OpenMode::Read:
        case OpenMode::ReadAny:
            break;
        case OpenMode::Update:
            access = GENERIC_READ | GENERIC_WRITE;
            break;
        case OpenMode::CreateNew:
        case OpenMode::CreatePrivate:  // a new file takes its folder's rights
            access = GENERIC_READ | GENERIC_WRITE;
            disposition = CREATE_NEW;
            break;
        case OpenMode::Write:
            access = GENERIC_WRITE;
            break;
        }
        const bool regular_only = mode == OpenMode::Read || mode == OpenMode::Update;
        // A device is never opened to be read as a database: opening a
        // serial port or the console may already do something.
        if (regular_only && IsDosDevice(path))
            return NotRegular();
        // A directory opens for reading as under POSIX (reading it fails).
        const DWORD flags = FILE_ATTRIBUTE_NORMAL | (access == GENERIC_READ ? FILE_FLAG_BACKUP_SEMANTICS : 0);
        HANDLE h = CreateFileA(path.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD err = SystemError();
            if ((err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) &&
                (mode == OpenMode::CreateNew || mode == OpenMode::CreatePrivate))
                return Status::Error(Status::Code::Exists, Words(err));
            if (err == ERROR_ACCESS_DENIED && regular_only && IsDirectory(path))
                return NotRegular();
            return Error(err);
        }
        FileInfo info;
        if (regular_only && !(Describe(h, info) && info.regular)) {
            CloseHandle(h);
            return NotRegular();
        }
        auto* file = new WinFile{h, path, access, nullptr};
        open_.insert(file);
        handle = reinterpret_cast<Handle>(file);
        return {};
    }

    // No account here stands above the access lists as root does on POSIX:
    // the system keeps a run to what its own account may read, which is all
    // the reader is (see Env::ReaderOf).
    Status OpenFor(const std::string& path, const Reader&, Handle& handle) override {
        return Open(path, OpenMode::Read, handle);
    }

    Status Read(Handle handle, char* buf, std::size_t n, std::size_t& got) override {
        got = 0;
        const DWORD want = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
        DWORD read = 0;
        if (!ReadFile(Of(handle).h, buf, want, &read, nullptr)) {
            const DWORD err = SystemError();
            if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF)
                return {};
            return Error(err);
        }
        got = read;
        return {};
    }

    Status Write(Handle handle, std::string_view data) override {
        const DWORD err = WriteAll(Of(handle).h, data.data(), data.size());
        return err == 0 ? Status() : Error(err);
    }

    Status Seek(Handle handle, std::uint64_t offset) override {
        const HANDLE h = Of(handle).h;
        if (!IsDisk(h))
            return Error(ERROR_SEEK_ON_DEVICE);
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(offset);
        return SetFilePointerEx(h, at, nullptr, FILE_BEGIN) ? Status() : LastFailure();
    }

    Status Sync(Handle handle) override { return FlushFileBuffers(Of(handle).h) ? Status() : LastFailure(); }

    // The allocation size, which Windows keeps apart from the end of file.
    Status Reserve(Handle handle, std::uint64_t size) override {
        FILE_ALLOCATION_INFO info;
        info.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
        return SetFileInformationByHandle(Of(handle).h, FileAllocationInfo, &info, sizeof info) ? Status()
                                                                                              : LastFailure();
    }

    Status Lock(Handle handle, LockWait wait = {}) override {
        const DWORD err = TakeLock(Of(handle), wait);
        if (err == kBusy)
            return LockBusy();
        return err == 0 ? Status() : Error(err);
    }

    // Takes the writers' lock of f, waiting as wait allows: 0, kBusy when
    // another run held it all that time, or the system's code for why not.
    DWORD TakeLock(WinFile& f, LockWait wait) {
        const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(wait.forever() ? 0 : wait.ms);
        // What is left of the wait, in the system's milliseconds.
        auto left = [&]() -> DWORD {
            if (wait.forever())
                return INFINITE;
            const ULONGLONG now = GetTickCount64();
            return now >= end ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(end - now, INFINITE - 1));
        };
        for (;;) {
            FileInfo locked;
            if (f.h == INVALID_HANDLE_VALUE)
                return ERROR_FILE_NOT_FOUND;  // the file went while we waited
            if (!Describe(f.h, locked))
                return SystemError();
            HANDLE mutex = LockMutex(locked.id);
            if (mutex == nullptr)
                return SystemError();
            DWORD got = WaitForSingleObject(mutex, 0);
            if (got == WAIT_TIMEOUT && left() > 0) {
                // The holder may be about to rename its new file over this
                // one, which a handle open here would make fail: wait
                // without one, then open the path again.
                CloseHandle(f.h);
                f.h = INVALID_HANDLE_VALUE;
                got = WaitForSingleObject(mutex, left());
                if (Owned(got))
                    f.h = CreateFileA(f.path.c_str(), f.access, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            }
            if (!Owned(got)) {
                const DWORD err = got == WAIT_TIMEOUT ? kBusy : SystemError();
                CloseHandle(mutex);
                if (err == kBusy && f.h == INVALID_HANDLE_VALUE) {
                    // The file is open again for the caller, unlocked.
                    f.h = CreateFileA(f.path.c_str(), f.access, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
                }
                return err;
            }
            FileInfo now;
            if (f.h == INVALID_HANDLE_VALUE || !IsDisk(f.h) || !Describe(f.h, now)) {
                // The file went while we waited.
                const DWORD err = f.h == INVALID_HANDLE_VALUE ? SystemError() : ERROR_FILE_NOT_FOUND;
                Release(mutex);
                return err;
            }
            if (now.id != locked.id) {
                Release(mutex);  // replaced while we waited: lock the new one
                continue;
            }
            // The byte-range lock keeps out writers on other machines that
            // share the directory, where the mutex cannot reach.
            OVERLAPPED at = {};
            at.OffsetHigh = kLockOffsetHigh;
            DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait.forever() ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
            while (!LockFileEx(f.h, flags, 0, 1, 0, &at)) {
                DWORD err = SystemError();
                if (err == ERROR_LOCK_VIOLATION && left() > 0) {
                    Sleep(std::min<DWORD>(left(), 20));
                    continue;
                }
                if (err == ERROR_LOCK_VIOLATION)
                    err = kBusy;
                Release(mutex);
                return err;
            }
            f.mutex = mutex;
            return 0;
        }
    }

    Status Close(Handle handle) override {
        WinFile* f = &Of(handle);
        open_.erase(f);
        // The file first: the next holder may want to rename over it.
        Status status;
        if (f->h != INVALID_HANDLE_VALUE && !CloseHandle(f->h))
            status = LastFailure();
        Release(f->mutex);
        delete f;
        return status;
    }

    Status Identify(Handle handle, FileInfo& info) override {
        const HANDLE h = Of(handle).h;
        if (h == INVALID_HANDLE_VALUE)
            return Error(ERROR_INVALID_HANDLE);
        return Describe(h, info) ? Status() : LastFailure();
    }

    Status ReaderOf(const std::string&, Handle, Reader& reader) override {
        reader = Reader{};
        return {};
    }

    // There are no permission bits: a new file takes its folder's rights.
    Status LimitPermissions(Handle, std::uint32_t) override { return {}; }

    Status Stat(const std::string& path, FileInfo& info) override {
        if (IsDosDevice(path)) {
            info = FileInfo{};
            return {};
        }
        HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return LastFailure();
        Status status = Describe(h, info) ? Status() : LastFailure();
        CloseHandle(h);
        return status;
    }

    Status ResolveLinks(const std::string& path, std::string& resolved) override {
        resolved = path;
        const DWORD attrs = GetFileAttributesA(path.c_str());
        if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
            return {};
        HANDLE h = CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            // A link to nothing yet: the name itself is what is made.
            const DWORD err = SystemError();
            return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? Status() : Error(err);
        }
        char buf[MAX_PATH * 4];
        const DWORD n = GetFinalPathNameByHandleA(h, buf, sizeof buf, FILE_NAME_NORMALIZED);
        const DWORD err = SystemError();
        CloseHandle(h);
        if (n == 0)
            return Error(err);
        if (n >= sizeof buf)
            return Error(ERROR_FILENAME_EXCED_RANGE);
        const std::string final(buf, n);
        if (final.starts_with("\\\\?\\UNC\\"))
            resolved = "\\\\" + final.substr(8);
        else if (final.starts_with("\\\\?\\"))
            resolved = final.substr(4);
        else
            resolved = final;
        return {};
    }

    Status CopyAttributes(Handle from, Handle to) override {
        // There are no permission bits to copy; what a sysop may have set
        // on the file (hidden, system, archive) is kept. Read-only is not:
        // a read-only target is never replaced, and the staged file must
        // stay removable. Attributes that cannot be kept are no failure.
        BY_HANDLE_FILE_INFORMATION info;
        if (from == kNoHandle || Of(from).h == INVALID_HANDLE_VALUE ||
            !GetFileInformationByHandle(Of(from).h, &info))
            return {};
        const DWORD keep = info.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        FILE_BASIC_INFO basic = {};
        basic.FileAttributes = keep != 0 ? keep : FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(Of(to).h, FileBasicInfo, &basic, sizeof basic);
        return {};
    }

    Status Rename(const std::string& from, const std::string& to) override {
        if (RenamePosix(from, to))
            return {};
        // A classic rename, which fails while any handle is open on the
        // target: ours go (the lock stays in its mutex), and a reader of the
        // old file is given a moment to finish.
        LetGo(to);
        for (int tries = 1;; tries++) {
            if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                return {};
            const DWORD err = SystemError();
            const DWORD attrs = GetFileAttributesA(to.c_str());
            const bool read_only = attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY);
            if ((err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) || read_only ||
                tries == kRenameTries)
                return Error(err);
            Sleep(kRenamePauseMs);
        }
    }

    Status Link(const std::string& from, const std::string& to) override {
        // A second name of a file that another process holds without
        // sharing its deletion could not be removed again while it holds
        // it: such a file gets none.
        HANDLE h = CreateFileA(from.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return LastFailure();
        CloseHandle(h);
        return CreateHardLinkA(to.c_str(), from.c_str(), nullptr) ? Status() : LastFailure();
    }

    Status Remove(const std::string& path) override {
        return DeleteFileA(path.c_str()) ? Status() : LastFailure();
    }

    Status SyncDir(const std::string& dir) override {
        // Windows gives an ordinary program no way to flush a directory. None
        // is needed: Rename returns only once the rename is on the disk
        // (written through, or flushed through the renamed file's handle).
        (void)dir;
        return {};
    }

    Status MakeDir(const std::string& path) override {
        if (CreateDirectoryA(path.c_str(), nullptr))
            return {};
        const DWORD err = SystemError();
        if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS)
            return Status::Error(Status::Code::Exists, Error(err).reason());
        return Error(err);
    }

    Status ListDir(const std::string& dir, std::vector<std::string>& names) override {
        names.clear();
        WIN32_FIND_DATAA found;
        const bool rooted = !dir.empty() && IsSeparator(dir.back());
        HANDLE find = FindFirstFileA((rooted ? dir + "*" : JoinPath(dir, "*")).c_str(), &found);
        if (find == INVALID_HANDLE_VALUE)
            return LastFailure();
        do {
            const std::string name = found.cFileName;
            if (name != "." && name != "..")
                names.push_back(name);
        } while (FindNextFileA(find, &found));
        const DWORD err = SystemError();
        FindClose(find);
        if (err != ERROR_NO_MORE_FILES) {
            names.clear();
            return Error(err);
        }
        return {};
    }

    Status WriteConsole(std::string_view data) override {
        // Text mode, as the C library's console under DOS: every line end
        // goes out as CR LF. A line end that already has its CR (a page or
        // a CSV file written to the console) keeps just the one.
        std::string text;
        text.reserve(data.size() + data.size() / 16);
        for (char c : data) {
            if (c == '\n' && last_out_ != '\r')
                text += '\r';
            text += c;
            last_out_ = c;
        }
        const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        if (out == nullptr || out == INVALID_HANDLE_VALUE)
            return data.empty() ? Status() : Error(ERROR_INVALID_HANDLE);
        const DWORD err = WriteAll(out, text.data(), text.size());
        if (err == ERROR_BROKEN_PIPE || err == ERROR_NO_DATA)
            return Status::Error(Status::Code::Gone, Words(err));
        return err == 0 ? Status() : Error(err);
    }

private:
    // The rename that replaces a file other handles have open, where the
    // system has it (Windows 10 1809 on, NTFS). The renamed file is flushed
    // through the handle that renamed it, so the rename is on the disk.
    bool RenamePosix(const std::string& from, const std::string& to) {
        HANDLE h = CreateFileA(from.c_str(), DELETE | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        const std::wstring name = Wide(FullPath(to));
        const std::size_t bytes = name.size() * sizeof(wchar_t);
        std::vector<char> mem(sizeof(FILE_RENAME_INFO) + bytes, 0);
        auto* info = reinterpret_cast<FILE_RENAME_INFO*>(mem.data());
        info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
        info->RootDirectory = nullptr;
        info->FileNameLength = static_cast<DWORD>(bytes);
        std::memcpy(mem.data() + offsetof(FILE_RENAME_INFO, FileName), name.data(), bytes);
        const bool ok = SetFileInformationByHandle(h, kFileRenameInfoEx, info,
                                                   static_cast<DWORD>(mem.size())) &&
                        FlushFileBuffers(h);
        CloseHandle(h);
        return ok;
    }

    // Closes this process's handles on the file path names; their Handles
    // stay valid, for a file that is gone.
    void LetGo(const std::string& path) {
        FileInfo target;
        if (!Stat(path, target).ok() || !target.regular)
            return;
        for (WinFile* f : open_) {
            FileInfo mine;
            if (f->h != INVALID_HANDLE_VALUE && Describe(f->h, mine) && mine.id == target.id) {
                CloseHandle(f->h);
                f->h = INVALID_HANDLE_VALUE;
            }
        }
    }

    std::set<WinFile*> open_;
    char last_out_ = '\0';  // the last byte given to the console
};

// The first separator in path from at on, or its size.
std::size_t NextSeparator(const std::string& path, std::size_t at) {
    while (at < path.size() && !IsSeparator(path[at]))
        at++;
    return at;
}

// How long the part of path before its directories is: a drive ("C:") or
// a network path's server and share ("\\server\share"); 0 when it has neither.
std::size_t PrefixLength(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':')
        return 2;
    if (path.size() < 3 || !IsSeparator(path[0]) || !IsSeparator(path[1]) || IsSeparator(path[2]))
        return 0;
    const std::size_t server = NextSeparator(path, 2);
    if (server + 1 >= path.size() || IsSeparator(path[server + 1]))
        return 0;
    return NextSeparator(path, server + 1);
}

// Where the name after the directory part begins: after the last separator
// past the prefix, else right after the prefix.
std::size_t NameStart(const std::string& path, std::size_t prefix) {
    for (std::size_t i = path.size(); i > prefix; i--) {
        if (IsSeparator(path[i - 1]))
            return i;
    }
    return prefix;
}

}  // namespace

Env& DefaultEnv() {
    static Win32Env env;
    return env;
}

Status OutOfMemory() {
    return Error(ERROR_NOT_ENOUGH_MEMORY);
}

std::string JoinPath(std::string_view dir, std::string_view name) {
    std::string path(dir);
    path += '\\';
    path += name;
    return path;
}

std::string DirName(const std::string& path) {
    const std::size_t prefix = PrefixLength(path);
    const std::size_t name = NameStart(path, prefix);
    if (name == prefix) {
        // No separator: the drive's current directory, or the share itself.
        if (prefix == 0)
            return ".";
        return path[1] == ':' ? path.substr(0, 2) + "." : path.substr(0, prefix);
    }
    std::size_t end = name - 1;
    while (end > prefix && IsSeparator(path[end - 1]))
        end--;
    // The root keeps its separator: "\", "C:\", "\\server\share\".
    return end == prefix ? path.substr(0, prefix + 1) : path.substr(0, end);
}

std::string BaseName(const std::string& path) {
    return path.substr(NameStart(path, PrefixLength(path)));
}

// Windows compares names without regard to case; of the letters, only
// ASCII's are folded here.
bool SameFileNameByte(char a, char b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
}

const char* FindLastByte(const char* p, std::size_t n, char c) {
    while (n > 0) {
        if (p[--n] == c)
            return p + n;
    }
    return nullptr;
}

void AdviseLargePages(void* p, std::size_t n) {
    // Large pages on Windows come only from VirtualAlloc with a privilege
    // that ordinary accounts lack; there is no hint for memory in hand.
    (void)p;
    (void)n;
}

}  // namespace qx
