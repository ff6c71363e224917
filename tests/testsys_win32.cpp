// The tests' Windows side: scratch directories and runs of the built
// programs with CreateProcess, pipes and TerminateProcess. What only POSIX
// has (user ids, mounts, file-size limits, a shell) is answered "cannot".
#include <cctype>
#include <cstring>
#include <random>
#include <stdexcept>

#include <windows.h>
#include <psapi.h>

#include "testutil.h"

namespace qxtest {

namespace {

// One argument as the C library's command-line parser reads it back.
std::string Quote(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos)
        return arg;
    std::string quoted = "\"";
    for (std::size_t i = 0;; i++) {
        std::size_t slashes = 0;
        while (i < arg.size() && arg[i] == '\\') {
            slashes++;
            i++;
        }
        if (i == arg.size()) {
            quoted.append(slashes * 2, '\\');  // before the closing quote
            break;
        }
        if (arg[i] == '"')
            quoted.append(slashes * 2 + 1, '\\');
        else
            quoted.append(slashes, '\\');
        quoted += arg[i];
    }
    return quoted + '"';
}

bool IsGtpath(const char* entry) {
    static const char kName[] = "GTPATH=";
    for (std::size_t i = 0; kName[i] != '\0'; i++) {
        if (std::toupper(static_cast<unsigned char>(entry[i])) != kName[i])
            return false;
    }
    return true;
}

// This process's environment with GTPATH as given (none when null) and the
// extra entries, as CreateProcess takes it: entries each ended by a zero
// byte, then one more.
std::string Environment(const char* gtpath, const std::vector<std::string>& extra) {
    std::string block;
    char* strings = GetEnvironmentStringsA();
    for (const char* entry = strings; *entry != '\0'; entry += std::strlen(entry) + 1) {
        if (!IsGtpath(entry))
            block.append(entry, std::strlen(entry) + 1);
    }
    FreeEnvironmentStringsA(strings);
    if (gtpath != nullptr)
        block.append("GTPATH=").append(gtpath).append(1, '\0');
    for (const std::string& entry : extra)
        block.append(entry).append(1, '\0');
    block += '\0';
    return block;
}

HANDLE Inheritable(const char* path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts bin with its standard output on out, or on opts.out_path when out
// is null, and its standard error on err, or on opts.err_path, or on the
// null device.
Pid SpawnTo(const std::string& bin, const std::vector<std::string>& args, const char* gtpath,
            const SpawnOptions& opts, HANDLE out, HANDLE err_pipe = nullptr) {
    if (opts.fsize_limit >= 0 || opts.unprivileged || opts.close_stdin || opts.close_stdout ||
        opts.broken_stdout)
        throw std::runtime_error("file-size limits, user ids and closed descriptors are POSIX only");
    HANDLE file = out;
    if (file == nullptr) {
        file = Inheritable(opts.out_path.empty() ? "NUL" : opts.out_path.c_str(), GENERIC_WRITE,
                           CREATE_ALWAYS);
        if (file == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot open " + opts.out_path);
    }
    HANDLE in = Inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE errors = err_pipe;
    if (errors == nullptr)
        errors = Inheritable(opts.err_path.empty() ? "NUL" : opts.err_path.c_str(), GENERIC_WRITE,
                             CREATE_ALWAYS);

    std::string line = Quote(bin);
    for (const std::string& arg : args)
        line += ' ' + Quote(arg);
    std::string env = Environment(gtpath, opts.env);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = file;
    si.hStdError = errors;
    PROCESS_INFORMATION pi = {};
    // Wine, busy with many starts at once, now and then refuses one with
    // ERROR_INTERNAL_ERROR; it starts when tried again a moment later.
    BOOL started = FALSE;
    DWORD err = 0;
    for (int tries = 0; tries < 20; tries++) {
        started = CreateProcessA(bin.c_str(), line.data(), nullptr, nullptr, TRUE, 0, env.data(),
                                 opts.cwd.empty() ? nullptr : opts.cwd.c_str(), &si, &pi);
        err = GetLastError();
        if (started || err != ERROR_INTERNAL_ERROR)
            break;
        Sleep(250);
    }
    CloseHandle(in);
    if (file != out)
        CloseHandle(file);
    if (errors != err_pipe && errors != INVALID_HANDLE_VALUE)
        CloseHandle(errors);
    if (!started)
        throw std::runtime_error("cannot start " + bin + " (error " + std::to_string(err) + ")");
    CloseHandle(pi.hThread);
    return reinterpret_cast<Pid>(pi.hProcess);
}

// The console's text as the tests write it: each CR LF the program's text
// mode made of a line end becomes "\n" again. A line end without its CR is
// marked, so that no comparison can pass over it.
std::string FromConsole(const std::string& raw) {
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); i++) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
            continue;
        if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r'))
            text += "<LF without CR>";
        text += raw[i];
    }
    return text;
}

HANDLE Process(Pid pid) {
    return reinterpret_cast<HANDLE>(pid);
}

}  // namespace

// Like a POSIX run ended by SIGKILL.
const int kKilledStatus = 137;

bool IsPosix() {
    return false;
}

std::string MakeTempDir() {
    char base[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof base, base);
    if (n == 0 || n > MAX_PATH)
        throw std::runtime_error("no directory for temporary files");
    static std::mt19937 rng(std::random_device{}() ^ GetCurrentProcessId());
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int tries = 0; tries < 100; tries++) {
        std::string dir = std::string(base, n) + "qxtest.";
        for (int i = 0; i < 6; i++)
            dir += kLetters[rng() % (sizeof kLetters - 1)];
        if (CreateDirectoryA(dir.c_str(), nullptr))
            return dir;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    throw std::runtime_error("cannot make a temporary directory");
}

bool MakeFifo(const std::string&) {
    return false;
}

bool MakeNullDevice(const std::string&) {
    return false;
}

std::string NullDevice() {
    return "NUL";
}

Pid Spawn(const std::string& bin, const std::vector<std::string>& args, const char* gtpath,
          const SpawnOptions& opts) {
    return SpawnTo(bin, args, gtpath, opts, nullptr);
}

int Wait(Pid pid, double timeout_s) {
    const HANDLE h = Process(pid);
    const DWORD ms = timeout_s >= 4e6 ? INFINITE : static_cast<DWORD>(timeout_s * 1000);
    if (WaitForSingleObject(h, ms) == WAIT_TIMEOUT) {
        TerminateProcess(h, kKilledStatus);
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(h, &code);
    CloseHandle(h);
    return static_cast<int>(code);
}

void Kill(Pid pid) {
    TerminateProcess(Process(pid), kKilledStatus);
}

bool Running(Pid pid) {
    return WaitForSingleObject(Process(pid), 0) == WAIT_TIMEOUT;
}

namespace {

// A pipe whose reading end stays here and whose writing end a child inherits.
void MakePipe(HANDLE& read_end, HANDLE& write_end) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&read_end, &write_end, &inherit, 1 << 16))
        throw std::runtime_error("pipe failed");
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
}

// Takes what the pipe holds into text. False once the writer has closed it.
bool Drain(HANDLE pipe, std::string& text, bool& got_some) {
    DWORD avail = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &avail, nullptr))
        return false;
    char buf[65536];
    while (avail > 0) {
        DWORD got = 0;
        if (!::ReadFile(pipe, buf, avail < sizeof buf ? avail : sizeof buf, &got, nullptr) || got == 0)
            return false;
        text.append(buf, got);
        avail -= got;
        got_some = true;
    }
    return true;
}

}  // namespace

Outcome Run(const std::string& bin, const std::vector<std::string>& args, const char* gtpath,
            SpawnOptions opts, double timeout_s) {
    HANDLE out_read, out_write, err_read = nullptr, err_write = nullptr;
    MakePipe(out_read, out_write);
    if (opts.catch_err)
        MakePipe(err_read, err_write);
    Pid pid;
    try {
        pid = SpawnTo(bin, args, gtpath, opts, out_write, err_write);
    } catch (...) {
        for (HANDLE h : {out_read, out_write, err_read, err_write}) {
            if (h != nullptr)
                CloseHandle(h);
        }
        throw;
    }
    CloseHandle(out_write);
    if (err_write != nullptr)
        CloseHandle(err_write);

    // Polled, so that a run that hangs with the pipes open is still timed out.
    const double end = Now() + timeout_s;
    Outcome outcome{0, {}, {}};
    bool out_open = true, err_open = err_read != nullptr;
    while (out_open || err_open) {
        bool got_some = false;
        if (out_open)
            out_open = Drain(out_read, outcome.out, got_some);
        if (err_open)
            err_open = Drain(err_read, outcome.err, got_some);
        if (!got_some) {
            if (Now() > end)
                break;  // Wait below kills the run that is still going
            Sleep(1);
        }
    }
    CloseHandle(out_read);
    if (err_read != nullptr)
        CloseHandle(err_read);
    outcome.status = Wait(pid, end > Now() ? end - Now() : 0);
    outcome.out = FromConsole(outcome.out);
    outcome.err = FromConsole(outcome.err);
    return outcome;
}

std::intptr_t HoldAsStrictReader(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? kNoReader : reinterpret_cast<std::intptr_t>(h);
}

std::intptr_t ListenOnFifo(const std::string&) {
    return kNoReader;  // no FIFOs
}

void ReleaseReader(std::intptr_t reader) {
    if (reader != kNoReader)
        CloseHandle(reinterpret_cast<HANDLE>(reader));
}

bool IsRoot() {
    return false;  // no user id 0: the root rule is POSIX's
}

bool GiveTo(const std::string&, unsigned) {
    return false;
}

bool GiveTo(const std::string&, unsigned, unsigned) {
    return false;
}

long OwnerOf(const std::string&) {
    return -1;
}

bool CanRunUnprivileged(std::string& why) {
    why = "Windows has no user ids to run the programs as";
    return false;
}

bool RunUnprivileged(const std::function<std::string()>&, std::string& result, std::string& why) {
    result.clear();
    why = "Windows has no user ids to run as";
    return false;
}

bool MountSmallFs(const std::string& dir, long bytes, std::string& error) {
    (void)dir;
    (void)bytes;
    error = "Windows mounts no small file system for a test";
    return false;
}

void UnmountSmallFs(const std::string& dir) {
    (void)dir;
}

long PeakMemory(const std::string& bin, const std::vector<std::string>& args, const std::string& gtpath) {
    const Pid pid = Spawn(bin, args, gtpath.c_str());
    const HANDLE h = Process(pid);
    WaitForSingleObject(h, INFINITE);
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    const bool told = GetProcessMemoryInfo(h, &counters, sizeof counters) && counters.PeakWorkingSetSize > 0;
    if (Wait(pid) != 0)
        throw std::runtime_error(bin + " failed");
    return told ? static_cast<long>(counters.PeakWorkingSetSize / 1024) : -1;
}

bool ShellOutput(const std::string& command, std::string& out) {
    (void)command;
    out.clear();
    return false;
}

}  // namespace qxtest
