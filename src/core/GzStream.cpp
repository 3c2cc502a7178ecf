/*
 * Adapts zlib's gz file calls to a std::streambuf, with gzifstream wrapping one for input. open
 * turns the open flags into a gz mode string, opens the file and creates the get and put areas.
 * underflow and xsgetn decompress into the buffer or straight into the caller's memory. overflow
 * and sync send buffered output to gzwrite. The buffer is owned unless setbuf supplies one, and a
 * buffer size of 0 means unbuffered output.
 */
#include "core/GzStream.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace Core {

using std::ios_base;

gzfilebuf::gzfilebuf() = default;

// Pending output is flushed first, and the file is closed only if open opened it here.
gzfilebuf::~gzfilebuf() {
    sync();
    if (own_fd_) close();
    disableBuffer();
}

// For example, in gives "r", out or out|trunc gives "w", out|app gives "a" and in|binary gives
// "rb"; in|trunc and in|out are rejected.
bool gzfilebuf::openMode(ios_base::openmode mode, std::string& out) {
    const bool in = mode & ios_base::in, o = mode & ios_base::out, app = mode & ios_base::app,
               trunc = mode & ios_base::trunc;
    if (in && !o && !trunc && !app) out = "r";
    else if (o && !in && !app) out = "w";  // out, or out|trunc
    else if (o && !in && app && !trunc) out = "a";
    else return false;
    if (mode & ios_base::binary) out += "b";
    return true;
}

gzfilebuf* gzfilebuf::open(const char* name, ios_base::openmode mode) {
    if (is_open()) return nullptr;
    if ((mode & ios_base::in) && (mode & ios_base::out)) return nullptr;
    std::string m;
    if (!openMode(mode, m)) return nullptr;
    file_ = gzopen(name, m.c_str());
    if (!file_) return nullptr;
    // zlib's own buffer, sized for throughput; ours stays small.
    gzbuffer(file_, 128 * 1024);
    enableBuffer();
    io_mode_ = mode;
    own_fd_ = true;
    return this;
}

gzfilebuf* gzfilebuf::close() {
    if (!is_open()) return nullptr;
    gzfilebuf* result = this;
    if (sync() == -1) result = nullptr;
    // Ends the compressed stream before the file is closed.
    if (io_mode_ & ios_base::out) gzflush(file_, Z_FINISH);
    if (gzclose(file_) != Z_OK) result = nullptr;
    file_ = nullptr;
    own_fd_ = false;
    disableBuffer();
    return result;
}

int gzfilebuf::error(std::string& message) const {
    // A buffer with no open file reports no error.
    if (!file_) return Z_OK;
    int code = Z_OK;
    const char* text = gzerror(file_, &code);
    if (code != Z_OK) message = text ? text : "";
    return code;
}

void gzfilebuf::enableBuffer() {
    if (own_buffer_ && !buffer_) {
        if (buffer_size_ > 0) {
            buffer_ = new char[buffer_size_];
            setg(buffer_, buffer_, buffer_);
            // The put area stops one byte short of the buffer, so overflow always has room to
            // store its character before writing everything out.
            setp(buffer_, buffer_ + buffer_size_ - 1);
        } else {
            // A size of 0 means unbuffered: a 1-byte get buffer for reading and no put area, so
            // each character written goes straight to gzwrite.
            buffer_size_ = 1;
            buffer_ = new char[buffer_size_];
            setg(buffer_, buffer_, buffer_);
            setp(nullptr, nullptr);
        }
    } else {
        // A caller-supplied buffer, or one already made, only has its pointers reset.
        setg(buffer_, buffer_, buffer_);
        if (buffer_) setp(buffer_, buffer_ + buffer_size_ - 1);
        else setp(nullptr, nullptr);
    }
}

void gzfilebuf::disableBuffer() {
    if (own_buffer_ && buffer_) {
        // Without a put area the output was unbuffered, and setting the size back to 0 makes the
        // next enableBuffer choose the unbuffered path again.
        if (!pbase()) buffer_size_ = 0;  // keeps unbuffered output unbuffered
        delete[] buffer_;
        buffer_ = nullptr;
        setg(nullptr, nullptr, nullptr);
        setp(nullptr, nullptr);
    } else {
        setg(buffer_, buffer_, buffer_);
        if (buffer_) setp(buffer_, buffer_ + buffer_size_ - 1);
        else setp(nullptr, nullptr);
    }
}

gzfilebuf::int_type gzfilebuf::underflow() {
    if (gptr() && gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (!isOpenFor(ios_base::in) || !buffer_) return traits_type::eof();
    // Each refill asks zlib for a full buffer; 0 or a negative count both end input.
    int n = gzread(file_, buffer_, static_cast<unsigned>(buffer_size_));
    if (n <= 0) {
        setg(buffer_, buffer_, buffer_);
        return traits_type::eof();
    }
    setg(buffer_, buffer_, buffer_ + n);
    return traits_type::to_int_type(*gptr());
}

std::streamsize gzfilebuf::xsgetn(char_type* s, std::streamsize n) {
    std::streamsize done = 0;
    // What is left in the get area first.
    std::streamsize avail = egptr() - gptr();
    if (avail > 0) {
        std::streamsize k = std::min(avail, n);
        std::memcpy(s, gptr(), static_cast<size_t>(k));
        gbump(static_cast<int>(k));
        done = k;
    }
    if (done == n) return done;
    // A remainder smaller than the buffer is copied through underflow; a larger one is
    // decompressed straight into s.
    if (n - done < buffer_size_) {
        // Small remainder: go through the buffer.
        while (done < n) {
            if (traits_type::eq_int_type(underflow(), traits_type::eof())) break;
            std::streamsize k = std::min<std::streamsize>(egptr() - gptr(), n - done);
            std::memcpy(s + done, gptr(), static_cast<size_t>(k));
            gbump(static_cast<int>(k));
            done += k;
        }
        return done;
    }
    if (!isOpenFor(ios_base::in)) return done;
    while (done < n) {
        // gzread returns an int, so each request is capped well below INT_MAX.
        unsigned want = static_cast<unsigned>(std::min<std::streamsize>(n - done, INT_MAX / 2));
        int got = gzread(file_, s + done, want);
        if (got <= 0) break;
        done += got;
    }
    return done;
}

gzfilebuf::int_type gzfilebuf::overflow(int_type c) {
    const bool isEof = traits_type::eq_int_type(c, traits_type::eof());
    if (pbase()) {
        if (pptr() > epptr() || pptr() < pbase()) return traits_type::eof();
        if (!isEof) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        // The count includes c, which was stored in the byte kept free at the end.
        int bytes = static_cast<int>(pptr() - pbase());
        if (bytes > 0) {
            if (!isOpenFor(ios_base::out)) return traits_type::eof();
            if (gzwrite(file_, pbase(), static_cast<unsigned>(bytes)) != bytes) return traits_type::eof();
        }
        // Resetting the put pointers marks the whole area as free again.
        setp(pbase(), epptr());  // empties the put area
    } else if (!isEof) {
        char ch = traits_type::to_char_type(c);
        if (!isOpenFor(ios_base::out)) return traits_type::eof();
        if (gzwrite(file_, &ch, 1) != 1) return traits_type::eof();
    }
    // A successful flush with eof returns not_eof, so sync can tell success from failure.
    return isEof ? traits_type::not_eof(c) : c;
}

int gzfilebuf::sync() {
    // Flushing is overflow with no character.
    if (traits_type::eq_int_type(overflow(traits_type::eof()), traits_type::eof())) return -1;
    return 0;
}

std::streamsize gzfilebuf::showmanyc() {
    if (!isOpenFor(ios_base::in)) return -1;
    if (gptr() && gptr() < egptr()) return egptr() - gptr();
    // 0 means the count is unknown, not that input has ended.
    return 0;
}

std::streambuf* gzfilebuf::setbuf(char_type* area, std::streamsize size) {
    if (sync() == -1) return nullptr;
    if (own_buffer_ && buffer_) {
        delete[] buffer_;
        buffer_ = nullptr;
    }
    // With no area, the buffer becomes owned again, and a positive size takes effect only when the
    // current size is below 1: setbuf(nullptr, 4096) with the default 512 keeps 512.
    if (!area || size == 0) {
        own_buffer_ = true;
        if (buffer_size_ < 1 && size > 0) buffer_size_ = size;
    } else {
        // The caller's area is never deleted here because own_buffer_ is false.
        buffer_ = area;
        buffer_size_ = size;
        own_buffer_ = false;
    }
    setg(nullptr, nullptr, nullptr);
    setp(nullptr, nullptr);
    // A closed buffer gets its areas made later, when open calls enableBuffer.
    if (is_open()) enableBuffer();
    return this;
}

// As with FileInStream, the base starts with no buffer and sb_ is attached once it has been
// constructed.
gzifstream::gzifstream() : std::istream(nullptr) { std::istream::init(&sb_); }

gzifstream::gzifstream(const char* name, ios_base::openmode mode) : std::istream(nullptr) {
    std::istream::init(&sb_);
    open(name, mode);
}

gzifstream::~gzifstream() = default;

void gzifstream::open(const char* name, ios_base::openmode mode) {
    // in is always added; clear() drops any failbit left from an earlier failed open.
    if (!sb_.open(name, mode | ios_base::in)) setstate(ios_base::failbit);
    else clear();
}

void gzifstream::close() {
    if (!sb_.close()) setstate(ios_base::failbit);
}

} // namespace Core
