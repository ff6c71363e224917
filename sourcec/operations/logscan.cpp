#include "logscan.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "bytemarks.h"
#include "platform.h"

namespace qx {

namespace {

constexpr char kEndOfText = '\x1A';

// How many downloads of a transfer list are cut before they are counted.
constexpr std::size_t kXmitBatch = 4096;

// The line ends of run, found 64 bytes at a time; a piece holds one or two,
// each taken off its mask (which no instruction of the plain x86-64 set
// counts at once).
std::uint64_t CountLineEnds(std::string_view run) {
    std::uint64_t n = 0;
    std::size_t at = 0;
    for (; at + kMarkSpan <= run.size(); at += kMarkSpan) {
        for (std::uint64_t ends = BytePiece(run.data() + at).Mark('\n'); ends != 0; ends &= ends - 1)
            n++;
    }
    for (; at < run.size(); at++)
        n += run[at] == '\n';
    return n;
}

// How common a byte is in a log's text, the lower the rarer: capital
// letters and digits least, then the small letters as English uses them,
// blanks and punctuation most.
int Commonness(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return 0;
    constexpr std::string_view kRarestFirst = "zqxjkvbpygfwmucldrhsnioate";
    const std::size_t at = kRarestFirst.find(c);
    return at == std::string_view::npos ? 100 : 1 + static_cast<int>(at);
}

}  // namespace

LineRun::LineRun(std::size_t max_line, bool dos_text) : max_line_(max_line), dos_text_(dos_text) {
    assert(max_line > 0);
}

bool LineRun::Take(std::string_view bytes) {
    if (ended_)
        return false;
    std::size_t end = bytes.size();
    if (dos_text_) {
        const void* eot = std::memchr(bytes.data(), kEndOfText, bytes.size());
        if (eot != nullptr)
            end = static_cast<std::size_t>(static_cast<const char*>(eot) - bytes.data());
    }
    // Pieces no longer than a line may be: a longer line then always runs
    // on from one piece into the next, where the carried start finds it.
    for (std::size_t at = 0; at < end; at += max_line_)
        TakePiece(bytes.substr(at, std::min(max_line_, end - at)));
    if (end < bytes.size())
        EndText();
    return !ended_;
}

void LineRun::TakePiece(std::string_view piece) {
    const char* p = piece.data();
    const char* const end = p + piece.size();
    if (skipping_ || !carry_.empty()) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', piece.size()));
        const std::uint64_t have = skipping_ ? skipped_ : carry_.size();
        if (nl == nullptr) {
            if (!skipping_ && have + piece.size() > max_line_) {
                skipping_ = true;
                skipped_ = have;
                carry_.clear();
                carry_.shrink_to_fit();
            }
            if (skipping_)
                skipped_ += piece.size();
            else
                carry_.append(p, piece.size());
            return;
        }
        const std::uint64_t line = have + static_cast<std::uint64_t>(nl - p);  // before its line end
        if (skipping_ || line > max_line_) {
            lines_++;
            taken_ += line + 1;
        } else {
            carry_.append(p, nl + 1);
            TakeRun(carry_);
        }
        skipping_ = false;
        skipped_ = 0;
        carry_.clear();
        p = nl + 1;
    }
    if (const char* last = FindLastByte(p, static_cast<std::size_t>(end - p), '\n')) {
        TakeRun({p, static_cast<std::size_t>(last + 1 - p)});
        p = last + 1;
    }
    carry_.assign(p, static_cast<std::size_t>(end - p));
}

void LineRun::TakeRun(std::string_view run) {
    lines_ += CountLineEnds(run);
    Lines(run);
    taken_ += run.size();
}

void LineRun::EndText() {
    ended_ = true;
    if (skipping_) {
        lines_++;
        taken_ += skipped_;
    } else if (!carry_.empty()) {
        if (carry_.find_first_not_of('\r') != std::string::npos)
            lines_++;
        Lines(carry_);
        taken_ += carry_.size();
    }
    skipping_ = false;
    skipped_ = 0;
    carry_.clear();
}

// The byte of the mark that the search looks for first, its rarest, and the
// next rarest, which is looked at before the mark is compared whole.
BoardScan::BoardScan(LogKind kind, std::size_t max_line, Sink sink)
    : LineRun(max_line, false), kind_(kind), mark_(LineMark(kind)), sink_(std::move(sink)) {
    assert(kind != LogKind::Xmit && !mark_.empty());
    for (std::size_t i = 1; i < mark_.size(); i++) {
        if (Commonness(mark_[i]) < Commonness(mark_[probe_]))
            probe_ = i;
    }
    for (std::size_t i = 0; i < mark_.size(); i++) {
        if (i != probe_ && (second_ == probe_ || Commonness(mark_[i]) < Commonness(mark_[second_])))
            second_ = i;
    }
}

// The places of the mark's rarest byte, found by the C library's fast
// search, are the few where the mark is compared whole.
std::size_t BoardScan::FindMark(std::string_view run, std::size_t from) const {
    const std::size_t m = mark_.size();
    const char* text = run.data();
    for (std::size_t at = from + probe_; at < run.size();) {
        const void* found = std::memchr(text + at, mark_[probe_], run.size() - at);
        if (found == nullptr)
            return std::string_view::npos;
        const std::size_t place = static_cast<std::size_t>(static_cast<const char*>(found) - text) - probe_;
        if (place + m > run.size())
            return std::string_view::npos;
        if (text[place + second_] == mark_[second_] && std::memcmp(text + place, mark_.data(), m) == 0)
            return place;
        at = place + probe_ + 1;
    }
    return std::string_view::npos;
}

// Each line that holds the mark is read once, however often it holds it;
// the search goes on after its line end.
void BoardScan::Lines(std::string_view run) {
    std::size_t from = 0;
    while (from < run.size()) {
        const std::size_t hit = FindMark(run, from);
        if (hit == std::string_view::npos)
            return;
        const char* before = FindLastByte(run.data() + from, hit - from, '\n');
        const std::size_t start = before ? static_cast<std::size_t>(before - run.data()) + 1 : from;
        std::size_t end = run.find('\n', hit);
        if (end == std::string_view::npos)
            end = run.size();
        std::string_view line = run.substr(start, end - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        ReadLogLine(kind_, line, read_);
        if (read_.kind == LineKind::Download) {
            download_lines++;
            downloads += read_.files();
            sink_(read_);
        } else if (read_.kind == LineKind::Failed) {
            failed++;
        }
        from = end + 1;
    }
}

XmitScan::XmitScan(const DateText& today, std::size_t max_line, Cutter::Sink sink)
    : LineRun(max_line, true), cutter_(today, kXmitBatch, std::move(sink)) {}

}  // namespace qx
