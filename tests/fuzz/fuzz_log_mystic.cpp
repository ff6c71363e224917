// Mystic's log on arbitrary text, in pieces of any size: see fuzz_log_check.h.
#include "fuzz_log_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qxfuzz::CheckBoardLog(qx::LogKind::Mystic, data, size);
    return 0;
}
