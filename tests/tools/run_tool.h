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

namespace detail {

// The command under /bin/sh in a child of its own, its output and error
// read together; with `addressSpace` non-zero and the cap in force, under
// that RLIMIT_AS. `usage`, when given, receives the resources of that child
// and what it waited for: the peak resident size of this one run.
inline std::string runChild(const std::string& cmd, uint64_t addressSpace, int* status, rusage* usage) {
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
        if (addressSpace && kAddressSpaceCapped && setrlimit(RLIMIT_AS, &lim) != 0) _exit(126);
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
    rusage own{};
    while (wait4(pid, &rc, 0, &own) < 0 && errno == EINTR) {
    }
    if (usage) *usage = own;
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

} // namespace detail

// As run(), with the child's address space capped at `addressSpace` bytes
// (RLIMIT_AS; 0: no cap), so that reading what does not fit fails as it would
// on a machine short of memory. The sanitizers' runtime cannot start under
// such a cap: in their builds (kAddressSpaceCapped false) the child runs
// without it. `peakResident`, when given, gets the largest resident size of
// this run (the command and everything it waited for), in bytes.
inline std::string runCapped(const std::string& cmd, uint64_t addressSpace, int* status,
                             uint64_t* peakResident = nullptr) {
    rusage usage{};
    std::string out = detail::runChild(cmd, addressSpace, status, &usage);
    if (peakResident) *peakResident = uint64_t(usage.ru_maxrss) * 1024;
    return out;
}

// As run(), also giving the largest resident size (KiB) of this run alone
// (RUSAGE_CHILDREN would give the largest of every child waited for so far).
inline std::string runMeasured(const std::string& cmd, int* status, long* peakKilobytes) {
    rusage usage{};
    std::string out = detail::runChild(cmd, 0, status, &usage);
    *peakKilobytes = usage.ru_maxrss;
    return out;
}

} // namespace kxtest
