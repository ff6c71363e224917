// Loaded into a program with LD_PRELOAD: time() answers the seconds since
// the epoch that QX_TEST_SECONDS holds, so that a test can run a built
// program on a clock of any year. Without the variable, the real time.
#include <cstdlib>
#include <time.h>

extern "C" time_t time(time_t* out) noexcept {
    time_t now;
    if (const char* seconds = std::getenv("QX_TEST_SECONDS")) {
        now = static_cast<time_t>(std::strtoll(seconds, nullptr, 10));
    } else {
        struct timespec real {};
        clock_gettime(CLOCK_REALTIME, &real);
        now = real.tv_sec;
    }
    if (out != nullptr)
        *out = now;
    return now;
}
