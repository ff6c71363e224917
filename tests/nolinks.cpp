// Loaded into a program with LD_PRELOAD: the file system makes no second
// name for a file (every hard link fails, as on FAT) and cannot flush a
// directory, as some file systems refuse fsync on one. Every other fsync
// goes to the system.
#include <cerrno>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int link(const char*, const char*) noexcept {
    errno = EPERM;
    return -1;
}

extern "C" int linkat(int, const char*, int, const char*, int) noexcept {
    errno = EPERM;
    return -1;
}

extern "C" int fsync(int fd) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}
