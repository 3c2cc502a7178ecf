#pragma once
// Reading a file named on a tool's command line. Only a regular file is read:
// a directory, a FIFO, a device or a socket is refused before any byte is read
// (the open does not wait for a FIFO's writer), so a tool never reads forever.
// A tool reads no more of it than it asks for, and bytes that do not fit in
// memory end the read with a reason rather than an exception.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace kxtool {

// Why a file was not read; `why` is empty when it was. `memory`: the file is
// readable but its bytes did not fit in memory, which a tool ends with status
// 1, where every other reason is a bad argument (status 2).
struct InputError {
    std::string why;
    bool memory = false;

    bool empty() const { return why.empty(); }
    int status() const { return memory ? 1 : 2; }
};

// The reason given when `bytes` bytes did not fit in memory.
inline std::string tooLargeForMemory(uint64_t bytes) {
    return "is too large for memory (" + std::to_string(bytes) + " bytes)";
}

// A regular file open for reading from its start.
class InputFile {
public:
    InputFile() = default;
    ~InputFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens the file at `path`: "is a directory", "is not a regular file" or
    // the system's reason when it cannot be read.
    InputError open(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return {std::strerror(errno)};
        std::string why;
        struct stat st;
        if (::fstat(fd_, &st) != 0) why = std::strerror(errno);
        else if (S_ISDIR(st.st_mode)) why = "is a directory";
        else if (!S_ISREG(st.st_mode)) why = "is not a regular file";
        else size_ = uint64_t(st.st_size);
        if (!why.empty()) {
            ::close(fd_);
            fd_ = -1;
        }
        return {why};
    }

    // The file's size when it was opened.
    uint64_t size() const { return size_; }

    // Appends the next `count` bytes of the file to `out`, fewer when the file
    // ends first. Memory for them is taken once, before they are read.
    template <class Bytes>
    InputError read(Bytes& out, uint64_t count) {
        const uint64_t expected = std::min(count, size_ > read_ ? size_ - read_ : 0);
        const uint64_t holding = uint64_t(out.size()) + expected;
        try {
            if (holding > out.max_size()) throw std::length_error("too large");
            out.reserve(size_t(holding));
            char buf[1 << 16];
            while (count > 0) {
                const ssize_t n = ::read(fd_, buf, size_t(std::min<uint64_t>(count, sizeof buf)));
                if (n == 0) break;
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return {std::strerror(errno)};
                }
                out.insert(out.end(), buf, buf + n);
                read_ += uint64_t(n);
                count -= uint64_t(n);
            }
        } catch (const std::bad_alloc&) {
            return {tooLargeForMemory(std::max<uint64_t>(holding, out.size())), true};
        } catch (const std::length_error&) {
            return {tooLargeForMemory(std::max<uint64_t>(holding, out.size())), true};
        }
        return {};
    }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    uint64_t read_ = 0;
};

// Reads the whole file at `path` into `out`, refusing one of more than `most`
// bytes ("is larger than ..."). On any error `out` is left empty.
template <class Bytes>
InputError readInputFile(const std::string& path, Bytes& out, uint64_t most = UINT64_MAX) {
    out.clear();
    InputFile in;
    InputError error = in.open(path);
    const std::string tooLarge = "is larger than " + std::to_string(most) + " bytes";
    if (error.empty() && in.size() > most) error = {tooLarge};
    // One byte more than the limit tells a file that grew while it was read.
    if (error.empty()) error = in.read(out, most == UINT64_MAX ? most : most + 1);
    if (error.empty() && uint64_t(out.size()) > most) error = {tooLarge};
    if (!error.empty()) {
        out.clear();
        out.shrink_to_fit();
    }
    return error;
}

} // namespace kxtool
