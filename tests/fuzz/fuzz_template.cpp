// Templates of arbitrary bytes, each read in the encoding among the kind of
// colour codes its first byte names: one that is refused is told with a
// place inside it; one that is taken fills from any page, and no value of
// the page adds a control byte or a byte that begins a code to what the art
// holds.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "colours.h"
#include "dbrules.h"
#include "fuzz_check.h"
#include "pagerows.h"
#include "template.h"

namespace {

qx::FILCTR_REC Rec(std::string_view name, std::int16_t count, std::string_view date) {
    qx::FILCTR_REC rec{};
    rec.fil_name.fill(' ');
    std::copy(name.begin(), name.begin() + std::min(name.size(), rec.fil_name.size()), rec.fil_name.begin());
    std::copy(date.begin(), date.begin() + std::min(date.size(), rec.fil_lastdate.size()), rec.fil_lastdate.begin());
    rec.fil_cnt = count;
    return rec;
}

// A page of two rows whose texts are all `text` (12 bytes), with a period
// and the rows' moves.
qx::Page PageOf(std::string_view text) {
    qx::TopTen top(2);
    qx::AddToTable(top, Rec(text, 7, text.substr(0, 10)));
    qx::AddToTable(top, Rec(text, 5, text.substr(0, 10)));
    qx::FILCTR_HED hed{};
    std::copy(text.begin(), text.begin() + 10, hed.start_date.begin());
    qx::Page page = qx::BuildPage(top, hed, text);
    qx::PagePeriod period;
    period.spec.kind = qx::PeriodSpec::Kind::Days;
    period.spec.days = 7;
    page.period = period;
    page.movement = true;
    for (qx::PageRow& row : page.rows)
        row.move = qx::Move{qx::Move::Kind::Up, 3, 4};
    return page;
}

// Texts of 12 bytes that would act on a screen if written as they stand.
const char kHostile[][13] = {
    "|@\x1b\x01\r\n|00@X1",
    "@0F@\x7f\x00|15\x01N\x1b",
    "\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01",
};

// The bytes of out that a value could use to act on a screen.
std::size_t Acting(std::string_view out, char lead) {
    return static_cast<std::size_t>(
        std::count_if(out.begin(), out.end(), [&](char c) { return c == lead || qx::IsControlByte(c); }));
}

// The ten forms, by the low four bits of an input's first byte modulo 10:
// from '@', the five kinds of codes in code page 437, then in UTF-8.
struct Form {
    bool utf8;
    qx::Format codes;
};

std::vector<Form> Forms() {
    std::vector<Form> forms;
    for (bool utf8 : {false, true}) {
        for (qx::Format codes :
             {qx::Format::Ansi, qx::Format::Pipe, qx::Format::CtrlA, qx::Format::PcBoard, qx::Format::Wildcat})
            forms.push_back({utf8, codes});
    }
    return forms;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<Form> forms = Forms();
    // The pages are the same for every input: made once.
    static const qx::Page plain = PageOf("AAAAAAAAAAAA");
    static const std::vector<qx::Page> hostile = [] {
        std::vector<qx::Page> pages;
        for (const char* text : kHostile)
            pages.push_back(PageOf(std::string_view(text, 12)));
        return pages;
    }();
    if (size == 0)
        return 0;
    const Form& form = forms[(data[0] & 0x0F) % forms.size()];
    const std::string_view art(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t lines = static_cast<std::size_t>(std::count(art.begin(), art.end(), '\n')) + 1;
    const qx::CivilDate today{1993, 5, 6};
    qx::Template parsed;
    if (const std::optional<qx::TemplateError> error = qx::ParseTemplate(art, form.utf8, form.codes, parsed)) {
        FUZZ_CHECK(error->line >= 1 && error->line <= lines);
        FUZZ_CHECK(error->column >= 1 && error->column <= art.size() + 1);
        return 0;
    }
    const std::string calm = qx::FillTemplate(parsed, plain, today);
    const char lead = qx::CodeLead(form.codes);
    for (const qx::Page& page : hostile) {
        const std::string filled = qx::FillTemplate(parsed, page, today);
        FUZZ_CHECK(Acting(filled, lead) == Acting(calm, lead));
    }
    return 0;
}
