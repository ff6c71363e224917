// A log's text taken as it is read, in pieces of any size, as runs of whole
// lines, in memory that no line can make grow: a line longer than a bound is
// passed over as a line of another kind, whatever its length, and none of
// it is held. What a log's lines come to is the same as if each whole line
// were read alone and given to its kind's reader (logformats.h, and the
// counter's Cutter for the transfer list); only the lines of a board's log
// that hold their kind's mark are read at all, found a piece at a time. A
// last line without its line end is not taken: it is left for the next run,
// which finds it whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "counting.h"
#include "dbformat.h"
#include "logformats.h"

namespace qx {

// The longest line a log's reader takes, in bytes before its line end: an
// ENiGMA line naming a batch of some thousands of files.
constexpr std::size_t kMaxLogLine = 1 << 20;

// Lines of a text, found as its pieces come.
class LineRun {
public:
    // A line longer than max_line bytes before its line end counts as a line
    // and is given to no one. With dos_text, a byte 0x1A ends the text, as
    // DOS text mode reads a transfer list, and the line before it counts
    // without a line end (when it holds a byte other than a carriage return).
    // REQUIRES: max_line > 0.
    LineRun(std::size_t max_line, bool dos_text);
    virtual ~LineRun() = default;
    LineRun(const LineRun&) = delete;
    LineRun& operator=(const LineRun&) = delete;

    // Takes the next bytes of the text: false once the text has ended (at a
    // byte 0x1A), after which nothing more is taken.
    bool Take(std::string_view bytes);

    // The bytes of the text taken as whole lines: up to the end of the last
    // line end (of a DOS text that ended, up to its 0x1A).
    std::uint64_t taken() const { return taken_; }
    // The lines taken, the long ones among them.
    std::uint64_t lines() const { return lines_; }

protected:
    // A run of whole lines as they stand in the text, carriage returns and
    // all, each ending in '\n' but for the last line of a DOS text, each at
    // most max_line bytes before its line end.
    virtual void Lines(std::string_view run) = 0;

private:
    // A piece of at most max_line bytes, without a 0x1A.
    void TakePiece(std::string_view piece);
    void TakeRun(std::string_view run);
    // The end of a DOS text: the line it ends.
    void EndText();

    const std::size_t max_line_;
    const bool dos_text_;
    std::string carry_;         // the start of a line that the next piece goes on with
    std::uint64_t skipped_ = 0;  // the bytes so far of a long line being passed over
    bool skipping_ = false;
    bool ended_ = false;
    std::uint64_t taken_ = 0;
    std::uint64_t lines_ = 0;
};

// The lines of a board's log: each that holds its kind's mark is read by its
// kind's reader, and each download among them goes to sink.
class BoardScan : public LineRun {
public:
    using Sink = std::function<void(const LineRead&)>;
    // REQUIRES: kind is not Xmit.
    BoardScan(LogKind kind, std::size_t max_line, Sink sink);

    std::uint64_t download_lines = 0;
    std::uint64_t downloads = 0;  // files (an ENiGMA line may name several)
    std::uint64_t failed = 0;

protected:
    void Lines(std::string_view run) override;

private:
    // Where the mark is next found in run from `from` on; npos when nowhere.
    std::size_t FindMark(std::string_view run, std::size_t from) const;

    const LogKind kind_;
    const std::string_view mark_;
    std::size_t probe_ = 0;   // where in the mark the byte the search looks for first stands
    std::size_t second_ = 0;  // and the byte it looks at next
    LineRead read_;
    Sink sink_;
};

// The lines of a transfer list, cut by the counter's own rules (Cutter), a
// byte 0x1A ending it as DOS text.
class XmitScan : public LineRun {
public:
    XmitScan(const DateText& today, std::size_t max_line, Cutter::Sink sink);
    // Hands on the downloads still waiting.
    void Finish() { cutter_.Finish(); }
    std::uint64_t downloads() const { return cutter_.newdl; }
    std::uint64_t cdroms() const { return cutter_.newcdr; }

protected:
    void Lines(std::string_view run) override { cutter_.TakeBlock(run); }

private:
    Cutter cutter_;
};

}  // namespace qx
