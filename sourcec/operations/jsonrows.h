// The rows of an import file in list's JSON form: an object holding a
// "files" array of flat objects, each with the keys name, count and
// last_download; other keys, and their values of any kind, are passed over.
// The text is parsed where it lies in the stream's pieces.
#pragma once

#include <memory>

#include "importrows.h"
#include "importtext.h"

namespace qx {

std::unique_ptr<RowReader> MakeJsonReader(TextStream& text);

}  // namespace qx
