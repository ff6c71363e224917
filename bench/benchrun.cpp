// qxbenchrun: runs one command and reports its wall time and peak memory.
//
//   qxbenchrun REPORT COMMAND [ARG...]
//
// The command inherits standard input and output, the directory and the
// environment; REPORT gets one line "SECONDS PEAK_KIB STATUS". The peak is
// ru_maxrss of wait4, which covers the command and every process it waited
// for (each stage of a pipeline run by a shell). A process's peak starts at
// the size of the one that exec'd it, which is why this small program stands
// between the driver and the command instead of a large interpreter.
// With QX_BENCH_USER set to a user id (as root), the command runs as that
// user and its group of the same number, with no other groups.
// It is a tool of the benchmarks, not of the kit, and calls POSIX directly.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: qxbenchrun REPORT COMMAND [ARG...]\n");
        return 2;
    }
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("qxbenchrun: fork");
        return 2;
    }
    if (pid == 0) {
        if (const char* user = std::getenv("QX_BENCH_USER")) {
            const auto id = static_cast<uid_t>(std::strtoul(user, nullptr, 10));
            if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) {
                std::perror("qxbenchrun: becoming the user");
                _exit(127);
            }
        }
        execvp(argv[2], argv + 2);
        std::perror("qxbenchrun: exec");
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        std::perror("qxbenchrun: wait4");
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double secs = static_cast<double>(end.tv_sec - start.tv_sec) +
                        static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    FILE* report = std::fopen(argv[1], "w");
    if (report == nullptr) {
        std::perror("qxbenchrun: report");
        return 2;
    }
    std::fprintf(report, "%.6f %ld %d\n", secs, usage.ru_maxrss, code);
    return std::fclose(report) == 0 ? 0 : 2;
}
