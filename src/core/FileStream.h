#pragma once
// A read-only stream buffer over a plain file that knows how many bytes the
// file holds: its size is taken once when it is opened, and the bytes left
// follow from the position without asking the system again. Large reads go
// straight from the file into the caller's memory, the first bytes after them
// into the buffer in the same system call.

#include <cstdint>
#include <istream>
#include <streambuf>

namespace Core {

class FileInBuf : public std::streambuf {
public:
    FileInBuf() = default;
    ~FileInBuf() override;
    FileInBuf(const FileInBuf&) = delete;
    FileInBuf& operator=(const FileInBuf&) = delete;

    // False when the file cannot be opened for reading.
    bool open(const char* name);
    void close();
    bool is_open() const { return fd_ >= 0; }

    // Bytes still to come, or -1 when the file's size is not known (not a
    // regular file: a pipe, a device).
    int64_t remaining() const;

protected:
    int_type underflow() override;
    std::streamsize xsgetn(char_type* s, std::streamsize n) override;
    std::streamsize showmanyc() override;

private:
    // Reads from the file, with the buffer empty, until n bytes or the end;
    // the bytes read into s. Bytes past the n may arrive in the buffer.
    std::streamsize readFile(char* s, std::streamsize n);

    static constexpr std::streamsize kBufferSize = 8 * 1024;
    // Bytes past a large read asked for at once, into the buffer (enough for
    // a usual entry header; a longer one refills the buffer as before).
    static constexpr std::streamsize kLookahead = 1024;
    int fd_ = -1;
    int64_t size_ = -1;
    int64_t filePos_ = 0;  // bytes taken from the file so far
    char* buffer_ = nullptr;
};

// An input stream owning a FileInBuf; fails when the file cannot be opened.
class FileInStream : public std::istream {
public:
    explicit FileInStream(const char* name);
    FileInBuf* rdbuf() const { return const_cast<FileInBuf*>(&sb_); }

private:
    FileInBuf sb_;
};

} // namespace Core
