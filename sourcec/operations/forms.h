// The words several layers share about a result: the forms it can be
// written in and the kinds of period a page can count (the encodings of a
// text file are the bytes layer's, in textcodes.h). Only names here; what
// each form looks like is rendering's.
#pragma once

#include <cstdint>

#include "civildate.h"

namespace qx {

// The forms a result can be written in.
enum class Format {
    Text, Csv, Tsv, Json,                // every command
    Cp437, Utf8, Ansi, Html, Markdown,   // top's pages
    Pipe, CtrlA, PcBoard, Wildcat,       // top's page in the colour codes of board software
};

// A period of top --period: its first day follows from today.
struct PeriodSpec {
    enum class Kind {
        Days,   // the last `days` days, today the last
        Week,   // this ISO week, from its Monday
        Month,  // this month, from its first
        Since,  // from `since`
    };
    Kind kind = Kind::Days;
    std::int64_t days = 0;
    CivilDate since{};
};

}  // namespace qx
