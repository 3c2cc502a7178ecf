#pragma once
// Runs a tool's command line: its standard output and error together, or
// apart (runApart), and its exit status (-1 when it did not exit normally).

#include <poll.h>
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
// read together, or the error apart into `err` when it is given; with
// `addressSpace` non-zero and the cap in force, under that RLIMIT_AS.
// `usage`, when given, receives the resources of that child and what it
// waited for: the peak resident size of this one run.
inline std::string runChild(const std::string& cmd, uint64_t addressSpace, int* status, rusage* usage,
                            std::string* err = nullptr) {
    *status = -1;
    int fds[2], errFds[2] = {-1, -1};
    if (pipe(fds) != 0) return "no pipe";
    if (err && pipe(errFds) != 0) {
        close(fds[0]);
        close(fds[1]);
        return "no pipe";
    }
    const pid_t pid = fork();
    if (pid < 0) {
        for (int fd : {fds[0], fds[1], errFds[0], errFds[1]})
            if (fd >= 0) close(fd);
        return "no fork";
    }
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(err ? errFds[1] : fds[1], 2);
        for (int fd : {fds[0], fds[1], errFds[0], errFds[1]})
            if (fd >= 0) close(fd);
        rlimit lim{};
        lim.rlim_cur = lim.rlim_max = rlim_t(addressSpace);
        if (addressSpace && kAddressSpaceCapped && setrlimit(RLIMIT_AS, &lim) != 0) _exit(126);
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (err) close(errFds[1]);
    // Both streams are read as they come, so that neither pipe fills.
    std::string out;
    pollfd polls[2] = {{fds[0], POLLIN, 0}, {err ? errFds[0] : -1, POLLIN, 0}};
    std::string* into[2] = {&out, err};
    char buf[4096];
    while (polls[0].fd >= 0 || polls[1].fd >= 0) {
        if (poll(polls, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (polls[i].fd < 0 || polls[i].revents == 0) continue;
            const ssize_t n = read(polls[i].fd, buf, sizeof buf);
            if (n > 0) {
                into[i]->append(buf, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                close(polls[i].fd);
                polls[i].fd = -1;
            }
        }
    }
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
// this run (the command and everything it waited for), in bytes. `err`, when
// given, receives the standard error apart.
inline std::string runCapped(const std::string& cmd, uint64_t addressSpace, int* status,
                             uint64_t* peakResident = nullptr, std::string* err = nullptr) {
    rusage usage{};
    std::string out = detail::runChild(cmd, addressSpace, status, &usage, err);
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

// A run's standard output and error, each apart, and its exit status.
struct Streams {
    std::string out, err;
    int status = -1;
};
inline Streams runApart(const std::string& cmd) {
    Streams s;
    s.out = detail::runChild(cmd, 0, &s.status, nullptr, &s.err);
    return s;
}

} // namespace kxtest
