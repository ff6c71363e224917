// The parts of the platform layer that every system shares: they call the
// system only through an Env.
#include "platform.h"

#include <new>
#include <utility>

namespace qx {

File::File(File&& other) noexcept
    : env_(other.env_), handle_(std::exchange(other.handle_, kNoHandle)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        (void)Close();
        env_ = other.env_;
        handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
}

File::~File() {
    (void)Close();  // a caller that cares closes the file itself
}

Status File::Close() {
    if (handle_ == kNoHandle)
        return {};
    return env_->Close(std::exchange(handle_, kNoHandle));
}

Status LockBusy() {
    return Status::Error(Status::Code::Busy, "busy: another run holds its lock");
}

Status OpenFile(Env& env, const std::string& path, OpenMode mode, File& file) {
    Handle handle = kNoHandle;
    Status status = env.Open(path, mode, handle);
    if (status.ok())
        file = File(env, handle);
    return status;
}

Status OpenFileFor(Env& env, const std::string& path, const Reader& reader, File& file) {
    Handle handle = kNoHandle;
    Status status = env.OpenFor(path, reader, handle);
    if (status.ok())
        file = File(env, handle);
    return status;
}

Status ReadAll(File& file, std::string& bytes) try {
    bytes.clear();
    constexpr std::size_t kChunk = 1 << 16;
    // Room for the whole file and the read that finds its end, so that a
    // large database is read into memory of its own size. Only a hint: a
    // file whose size cannot be told is read all the same.
    FileInfo info;
    if (file.Identify(info).ok())
        bytes.reserve(static_cast<std::size_t>(info.size) + kChunk);
    for (;;) {
        const std::size_t have = bytes.size();
        bytes.resize(have + kChunk);
        std::size_t got = 0;
        Status status = file.Read(bytes.data() + have, kChunk, got);
        bytes.resize(have + got);
        if (!status.ok() || got == 0)
            return status;
    }
} catch (const std::bad_alloc&) {
    bytes.clear();
    bytes.shrink_to_fit();
    return OutOfMemory();
}

// The usual two-finger match: on a mismatch after a '*', let that '*' take
// one character more and try again from there.
bool MatchFileName(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || SameFileNameByte(pattern[p], name[n]))) {
            p++;
            n++;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        p++;
    return p == pattern.size();
}

ConsoleBuf::ConsoleBuf(Env& env, std::size_t size)
    : env_(env), buf_(std::make_unique_for_overwrite<char[]>(size > 0 ? size : 1)), size_(size > 0 ? size : 1) {
    setp(buf_.get(), buf_.get() + size_);
}

ConsoleBuf::~ConsoleBuf() {
    Drain();
}

void ConsoleBuf::Send(std::string_view bytes) {
    Status status = env_.WriteConsole(bytes);
    if (!status.ok() && status_.ok())
        status_ = std::move(status);
}

void ConsoleBuf::Drain() {
    Send({pbase(), static_cast<std::size_t>(pptr() - pbase())});
    setp(buf_.get(), buf_.get() + size_);
}

std::streamsize ConsoleBuf::xsputn(const char* s, std::streamsize n) {
    if (n <= 0 || static_cast<std::size_t>(n) < size_ / 2)
        return std::streambuf::xsputn(s, n);
    if (pptr() > pbase())
        Drain();
    Send({s, static_cast<std::size_t>(n)});
    return n;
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
