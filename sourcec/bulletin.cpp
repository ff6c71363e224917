/*
 * Builds the bulletin page in memory and puts it on disk or a device. CreateBull makes each line
 * as a fixed 58-column WorkLine, overlays text and rules by column, and lets Emit append it to the
 * page, so the order of the Emit calls is the order on the page. WriteBull stores the finished
 * bytes, and RemoveBullLeftovers clears up through the same Replacement class.
 */
#include "bulletin.h"

#include <cstdio>
#include <cstring>

#include "replacement.h"

namespace qx {

namespace {

// Code page 437 line-drawing bytes.
constexpr char dash = '\xC4';
constexpr char ul = '\xDA';
constexpr char ur = '\xBF';
constexpr char bl = '\xC0';
constexpr char br = '\xD9';
constexpr char vert = '\xB3';
// Named for the side the branch points to: tr opens to the right and so stands at the left edge,
// tl at the right edge.
constexpr char tr = '\xC3';
constexpr char tl = '\xB4';
constexpr char td = '\xC2';
constexpr char cros = '\xC5';
constexpr char tu = '\xC1';

constexpr std::size_t kWidth = 58;

// One line of the page in the making: columns 0 to 57.
struct WorkLine {
    char workstr[kWidth];

    explicit WorkLine(char fill) { std::memset(workstr, fill, kWidth); }

    // Places text from column col, without a terminator.
    // REQUIRES: the text ends before column 58.
    void Put(std::size_t col, std::string_view text) {
        // No bounds check here: text that is too long would overwrite the frame or run past
        // workstr.
        std::memcpy(workstr + col, text.data(), text.size());
    }
    void Put(std::size_t col, char c) { workstr[col] = c; }
};

WorkLine Rule(char left, char right) {
    WorkLine line(dash);
    line.Put(0, left);
    line.Put(kWidth - 1, right);
    return line;
}

WorkLine Framed() {
    WorkLine line(' ');
    line.Put(0, vert);
    line.Put(kWidth - 1, vert);
    return line;
}

// A line of the table: rules in columns 16 and 24 as well.
WorkLine Columns(WorkLine line, char rule) {
    line.Put(16, rule);
    line.Put(24, rule);
    return line;
}

void Emit(std::string& page, const WorkLine& line) {
    page.append(5, ' ');
    page.append(line.workstr, kWidth);
    page += "\r\n";
}

// Six characters at least, right-aligned: 5 gives five spaces and the digit, and 32767 gives "
// 32767". Even -32768 takes just six, so from column 17 the count ends at 22, short of the rule in
// column 24.
std::string CountText(std::int16_t cnt) {
    char text[16];
    std::snprintf(text, sizeof text, "% 6d", static_cast<int>(cnt));
    return text;
}

// Spans the field's full size; no terminator is looked for.
std::string_view View(const auto& field) {
    return {field.data(), field.size()};
}

}  // namespace

std::string CreateBull(const TopTable& dbrec, const FILCTR_HED& header, const TopOrder& order,
                       std::string_view bbsname) {
    std::string page;
    Emit(page, Rule(ul, ur));

    WorkLine title = Framed();
    title.Put(2, std::to_string(dbrec.size()) + " Most Wanted Downloads");
    Emit(page, title);

    if (!bbsname.empty()) {
        WorkLine from = Framed();
        from.Put(2, "From");
        // 47 characters from column 7 end at column 53, inside the frame at 57.
        from.Put(7, bbsname);
        Emit(page, from);
    }

    Emit(page, Columns(Rule(tr, tl), td));
    WorkLine heads = Columns(Framed(), vert);
    heads.Put(2, "File Name");
    heads.Put(18, "Count");
    heads.Put(38, "Last Download Date");
    Emit(page, heads);
    Emit(page, Columns(Rule(tr, tl), cros));

    // Each x is an index into dbrec. An empty name ends the list, so order must put the empty
    // entries last.
    for (int x : order) {
        const FILCTR_REC& rec = dbrec[x];
        if (rec.fil_name[0] == '\0')
            break;
        WorkLine line = Columns(Framed(), vert);
        line.Put(2, View(rec.fil_name));
        line.Put(17, CountText(rec.fil_cnt));
        line.Put(45, View(rec.fil_lastdate));
        Emit(page, line);
    }

    Emit(page, Columns(Rule(tr, tl), tu));

    // The totals are unsigned 32-bit: ten digits at most.
    WorkLine totals = Framed();
    totals.Put(2, "Total Dl=");
    totals.Put(12, std::to_string(header.num_fildls));
    if (header.num_cdroms > 0) {
        totals.Put(29, "CDrom Dl=");
        totals.Put(39, std::to_string(header.num_cdroms));
    }
    Emit(page, totals);

    WorkLine start = Framed();
    start.Put(2, "Database start");
    start.Put(17, View(header.start_date));
    start.Put(33, "QXBULLT by Quillandrex");
    Emit(page, start);

    Emit(page, Rule(bl, br));
    return page;
}

Status WriteBull(Env& env, const std::string& gtdlmt, std::string_view page) {
    FileInfo info;
    Status status = env.Stat(gtdlmt, info);
    // A missing file is no error: it takes the Replacement path below.
    if (!status.ok() && !status.Is(Status::Code::Missing))
        return status;
    if (status.ok() && !info.regular) {
        File device;
        status = OpenFile(env, gtdlmt, OpenMode::Truncate, device);
        if (status.ok())
            status = device.Write(page);
        // Closed even after a failed open or write; the earlier error is the one returned.
        Status closed = device.Close();
        return status.ok() ? closed : status;
    }
    Replacement bull(env);
    status = bull.Target(gtdlmt);
    if (!status.ok())
        return status;
    return bull.Commit(page);
}

void RemoveBullLeftovers(Env& env, const std::string& gtdlmt) {
    Replacement bull(env);
    if (bull.Target(gtdlmt).ok())
        (void)bull.RemoveLeftovers();
}

}  // namespace qx
