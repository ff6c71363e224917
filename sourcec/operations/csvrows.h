// The rows of an import file in list's CSV form, as spreadsheets write it
// too: a header line naming at least the columns name, count and
// last_download, in any case and order (other columns are passed over),
// then a record a line. Fields are separated by the delimiter given, else by
// the first comma, semicolon or tab of the header line. The text is parsed
// where it lies in the stream's pieces.
#pragma once

#include <memory>

#include "importrows.h"
#include "importtext.h"

namespace qx {

// A reader of text's rows; delimiter is ',', ';' or a tab, or 0 for the
// header line's first.
std::unique_ptr<RowReader> MakeCsvReader(TextStream& text, char delimiter);

}  // namespace qx
