#pragma once
// A stream buffer over zlib's gz file interface, and an input stream that owns
// one: a gzip-compressed container reads exactly like a plain one.

#include <zlib.h>

#include <istream>
#include <streambuf>
#include <string>

namespace Core {

class gzfilebuf : public std::streambuf {
public:
    gzfilebuf();
    ~gzfilebuf() override;

    // nullptr when a file is already open, when the mode asks for input and
    // output together, when no gz mode string fits, or when gzopen fails.
    gzfilebuf* open(const char* name, std::ios_base::openmode mode);
    gzfilebuf* close();
    bool is_open() const { return file_ != nullptr; }
    // zlib's verdict on the stream so far: Z_OK while it decodes cleanly, else
    // its error code (a wrong check value, corrupt data, an unexpected end),
    // with zlib's message in `message`.
    int error(std::string& message) const;

    // The gz mode string for the open flags ("r", "w", "a", plus "b"), or false.
    static bool openMode(std::ios_base::openmode mode, std::string& out);

protected:
    int_type overflow(int_type c) override;
    std::streamsize showmanyc() override;
    int_type underflow() override;
    std::streambuf* setbuf(char_type* area, std::streamsize size) override;
    int sync() override;
    // Large reads go straight from zlib into the caller's memory.
    std::streamsize xsgetn(char_type* s, std::streamsize n) override;

private:
    void enableBuffer();
    void disableBuffer();
    bool isOpenFor(std::ios_base::openmode m) const { return file_ && (io_mode_ & m); }

    gzFile file_ = nullptr;
    std::ios_base::openmode io_mode_ = std::ios_base::openmode();
    bool own_fd_ = false;
    char* buffer_ = nullptr;
    std::streamsize buffer_size_ = 512;
    bool own_buffer_ = true;
};

class gzifstream : public std::istream {
public:
    gzifstream();
    gzifstream(const char* name, std::ios_base::openmode mode = std::ios_base::in);
    ~gzifstream() override;

    void open(const char* name, std::ios_base::openmode mode = std::ios_base::in);
    void close();
    bool is_open() const { return sb_.is_open(); }
    gzfilebuf* rdbuf() const { return const_cast<gzfilebuf*>(&sb_); }

private:
    gzfilebuf sb_;
};

} // namespace Core
