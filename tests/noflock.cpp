// Loaded into a program with LD_PRELOAD: every flock fails, as on a file
// system that has no locks.
#include <cerrno>

extern "C" int flock(int, int) {
    errno = ENOLCK;
    return -1;
}
