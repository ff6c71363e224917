// qxdb's messages on standard error all start with the program's name, as
// "qxdb: PATH: No such file or directory".
#pragma once

#include <ostream>

namespace qx {

// Writes the start of a message; the caller writes the rest and the line end.
std::ostream& Complain(std::ostream& err);

}  // namespace qx
