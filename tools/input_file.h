#pragma once
// Reading a file named on a tool's command line, whole. Only a regular file
// is read: a directory, a FIFO, a device or a socket is refused before any
// byte is read (the open does not wait for a FIFO's writer), so a tool never
// reads forever.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace kxtool {

// Reads the file at `path` into `out`. Returns an empty string when it was
// read, else why not ("is a directory", "is not a regular file", "is larger
// than ..." or the system's reason).
template <class Bytes>
std::string readInputFile(const std::string& path, Bytes& out, uint64_t most = UINT64_MAX) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    std::string why;
    struct stat st;
    if (::fstat(fd, &st) != 0) why = std::strerror(errno);
    else if (S_ISDIR(st.st_mode)) why = "is a directory";
    else if (!S_ISREG(st.st_mode)) why = "is not a regular file";
    else if (uint64_t(st.st_size) > most) why = "is larger than " + std::to_string(most) + " bytes";
    if (why.empty()) {
        out.reserve(size_t(st.st_size));
        char buf[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                why = std::strerror(errno);
                break;
            }
            if (uint64_t(out.size()) + uint64_t(n) > most) {
                why = "is larger than " + std::to_string(most) + " bytes";
                break;
            }
            out.insert(out.end(), buf, buf + n);
        }
    }
    ::close(fd);
    if (!why.empty()) out.clear();
    return why;
}

// Why the file at `path` is refused before it is opened for reading: "is a
// directory" or "is not a regular file"; empty for a regular file and for a
// path that cannot be opened at all (its reader reports that).
inline std::string refusedInputFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::string();
    std::string why;
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        if (S_ISDIR(st.st_mode)) why = "is a directory";
        else if (!S_ISREG(st.st_mode)) why = "is not a regular file";
    }
    ::close(fd);
    return why;
}

} // namespace kxtool
