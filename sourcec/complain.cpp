/*
 * Writes the shared prefix and returns the stream for chaining.
 */
#include "complain.h"

namespace qx {

std::ostream& Complain(std::ostream& err) {
    return err << "qxdb: ";
}

}  // namespace qx
