// What a run takes from its surroundings, passed in so that a test can fix
// the directory, the date and catch the console.
#pragma once

#include <ostream>

#include "dates.h"

namespace qx {

struct RunEnv {
    const char* gtpath;  // GTPATH, or nullptr when it is not set
    CivilDate today;
    std::ostream& out;   // the console
};

}  // namespace qx
