/*
 * Reads a file through a fixed 8 KiB buffer while keeping count of the bytes taken from the file,
 * so the bytes still to come can be worked out without asking the system again. open records the
 * size for regular files only. Small reads refill the buffer with one read(2) each through
 * underflow. Large requests skip the buffer: readFile fills the caller's memory and, in the same
 * readv, places the next few bytes in the buffer. filePos_ minus the unread part of the get area
 * gives the logical position that remaining() and showmanyc() use.
 */
#include "core/FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Core {

FileInBuf::~FileInBuf() { close(); }

bool FileInBuf::open(const char* name) {
    if (is_open()) return false;
    fd_ = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    struct stat st;
    std::memset(&st, 0, sizeof st);
    // Only a regular file gets a size; pipes and devices keep -1, which makes remaining() report
    // unknown.
    size_ = (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) ? static_cast<int64_t>(st.st_size) : -1;
    filePos_ = 0;
    buffer_ = new char[kBufferSize];
    // An empty get area makes the first read call underflow.
    setg(buffer_, buffer_, buffer_);
    return true;
}

void FileInBuf::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    delete[] buffer_;
    buffer_ = nullptr;
    setg(nullptr, nullptr, nullptr);
    size_ = -1;
    filePos_ = 0;
}

int64_t FileInBuf::remaining() const {
    if (fd_ < 0 || size_ < 0) return -1;
    // filePos_ includes bytes still waiting in the buffer, so they are subtracted: with 8192 bytes
    // read and 100 taken, pos is 8192 - 8092 = 100, and a 10000-byte file has 9900 left.
    const int64_t pos = filePos_ - static_cast<int64_t>(egptr() - gptr());
    // Clamps to 0 when more was read than the recorded size.
    return size_ > pos ? size_ - pos : 0;
}

std::streamsize FileInBuf::readFile(char* s, std::streamsize n) {
    // The buffer is empty here. Each call also asks for the first bytes after
    // the block, into the buffer: what follows a block (the next entry's
    // header) comes with the block's own read(2), not with one more.
    std::streamsize done = 0;
    while (done < n) {
        struct iovec parts[2];
        parts[0].iov_base = s + done;
        parts[0].iov_len = static_cast<size_t>(n - done);
        parts[1].iov_base = buffer_;
        parts[1].iov_len = static_cast<size_t>(kLookahead);
        ssize_t got = ::readv(fd_, parts, 2);
        // An interrupted call is retried without counting anything.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        filePos_ += got;
        // readv fills the caller's part first, so bytes beyond n - done can only have landed in
        // the buffer: asking for 10000 and getting 10300 leaves 300 bytes in the get area.
        if (got > n - done) {
            setg(buffer_, buffer_, buffer_ + (got - (n - done)));
            return n;
        }
        done += got;
    }
    return done;
}

FileInBuf::int_type FileInBuf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (fd_ < 0) return traits_type::eof();
    // One read(2) per refill: a pipe hands over what it has.
    ssize_t got;
    do {
        got = ::read(fd_, buffer_, static_cast<size_t>(kBufferSize));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        setg(buffer_, buffer_, buffer_);
        return traits_type::eof();
    }
    filePos_ += got;
    setg(buffer_, buffer_, buffer_ + got);
    return traits_type::to_int_type(*gptr());
}

std::streamsize FileInBuf::xsgetn(char_type* s, std::streamsize n) {
    std::streamsize done = 0;
    const std::streamsize avail = egptr() - gptr();
    if (avail > 0) {
        const std::streamsize k = avail < n ? avail : n;
        std::memcpy(s, gptr(), static_cast<size_t>(k));
        gbump(static_cast<int>(k));
        done = k;
    }
    if (done == n || fd_ < 0) return done;
    // A remainder of at least a full buffer goes straight into s and avoids a copy.
    if (n - done >= kBufferSize) return done + readFile(s + done, n - done);
    // Small remainder: through the buffer.
    while (done < n) {
        if (traits_type::eq_int_type(underflow(), traits_type::eof())) break;
        std::streamsize k = egptr() - gptr();
        if (k > n - done) k = n - done;
        std::memcpy(s + done, gptr(), static_cast<size_t>(k));
        gbump(static_cast<int>(k));
        done += k;
    }
    return done;
}

std::streamsize FileInBuf::showmanyc() {
    const int64_t left = remaining();
    // With the size unknown, only the buffered bytes can be promised.
    if (left < 0) return egptr() - gptr();
    // -1 tells the stream that nothing more will come.
    return left > 0 ? static_cast<std::streamsize>(left) : -1;
}

FileInStream::FileInStream(const char* name) : std::istream(nullptr) {
    // The istream base is built before sb_, so it starts with no buffer, and sb_ is attached here
    // once it exists.
    std::istream::init(&sb_);
    if (!sb_.open(name)) setstate(std::ios::failbit);
}

} // namespace Core
