#pragma once
// Runs a tool's command line: its standard output and error together, and its
// exit status (-1 when it did not exit normally).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "sanitized.h"

namespace kxtest {

#if defined(KX_TEST_SANITIZED)
inline constexpr bool kAddressSpaceCapped = false;
#else
inline constexpr bool kAddressSpaceCapped = true;
#endif

inline std::string run(const std::string& cmd, int* status) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// As run(), with the child's address space capped at `addressSpace` bytes
// (RLIMIT_AS; 0: no cap), so that reading what does not fit fails as it would
// on a machine short of memory. The sanitizers' runtime cannot start under
// such a cap: in their builds (kAddressSpaceCapped false) the child runs
// without it. `peakResident`, when given, gets the largest resident size of
// the command and everything it ran, in bytes.
inline std::string runCapped(const std::string& cmd, uint64_t addressSpace, int* status,
                             uint64_t* peakResident = nullptr) {
    *status = -1;
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return "no fork";
    }
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        rlimit lim{};
        lim.rlim_cur = lim.rlim_max = rlim_t(addressSpace);
        if (kAddressSpaceCapped && addressSpace && setrlimit(RLIMIT_AS, &lim) != 0) _exit(126);
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) out.append(buf, size_t(n));
        else if (n == 0 || errno != EINTR) break;
    }
    close(fds[0]);
    int rc = 0;
    rusage usage{};
    while (wait4(pid, &rc, 0, &usage) < 0 && errno == EINTR) {
    }
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    // The child's own peak, which covers those of the children it waited for.
    if (peakResident) *peakResident = uint64_t(usage.ru_maxrss) * 1024;
    return out;
}

} // namespace kxtest
