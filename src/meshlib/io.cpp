/*
 * Reads and writes bytes over a stream backed either by a stdio file or by a memory block supplied
 * by the caller. Both kinds go through one transfer routine that returns either the full length or
 * 0, never a partial count, and records the cause of a failure in kelm3d_error. 32-bit values are
 * written and read little-endian whatever the host byte order. Streams come from the open
 * functions and are released with kelm3d_close_file, which closes only a file it opened.
 */
#include "meshlib/io.h"

#include <cstring>

#include "meshlib/alloc.h"
#include "meshlib/error.h"

kelm3d_stream* kelm3d_open_file(const char* path, uint8_t mode) {
  const char* how = nullptr;
  bool r = mode & KELM3D_STREAM_READ, w = mode & KELM3D_STREAM_WRITE;
  // Asking for both read and write opens with "w+b", which creates or truncates the file.
  if (r && w) how = "w+b";
  else if (r) how = "rb";
  else if (w) how = "wb";
  // A mode with neither read nor write counts as an open failure.
  if (!path || !how) {
    kelm3d_set_error(KELM3D_ERROR_OPEN);
    return nullptr;
  }
  kelm3d_stream* s = static_cast<kelm3d_stream*>(KELM3D_ALLOC(sizeof(kelm3d_stream)));
  if (!s) return nullptr;
  s->file = std::fopen(path, how);
  if (!s->file) {
    KELM3D_FREE(s);
    kelm3d_set_error(KELM3D_ERROR_OPEN);
    return nullptr;
  }
  // The caller's read and write bits are kept alongside the file flag.
  s->mode = uint8_t(mode | KELM3D_STREAM_FILE);
  return s;
}

// The block is neither copied nor owned by the stream; a null start is only caught when a transfer
// is attempted.
kelm3d_stream* kelm3d_open_memory(void* start, size_t size, uint8_t mode) {
  kelm3d_stream* s = static_cast<kelm3d_stream*>(KELM3D_ALLOC(sizeof(kelm3d_stream)));
  if (!s) return nullptr;
  s->mode = uint8_t(mode | KELM3D_STREAM_MEMORY);
  s->start = static_cast<uint8_t*>(start);
  s->size = size;
  s->position = 0;
  return s;
}

void kelm3d_close_file(kelm3d_stream* stream) {
  if (!stream) return;
  // Only file streams close a file; a memory stream's block is left to its owner.
  if ((stream->mode & KELM3D_STREAM_FILE) && stream->file) std::fclose(stream->file);
  KELM3D_FREE(stream);
}

namespace {

// Shared rules of reads and writes; `short_code` is the code of a plain shortfall.
size_t transfer(void* data, size_t length, kelm3d_stream* stream, bool write) {
  const int short_code = write ? KELM3D_ERROR_WRITE : KELM3D_ERROR_READ;
  if (!stream || !data) {
    kelm3d_set_error(short_code);
    return 0;
  }
  if (stream->mode & KELM3D_STREAM_MEMORY) {
    if (!stream->start) {
      kelm3d_set_error(KELM3D_ERROR_STREAM);
      return 0;
    }
    // Reading with the position already at or past the end reports end of data rather than a short
    // read; e.g. size 10 at position 10 gives END.
    if (!write && stream->position >= stream->size && length > 0) {
      kelm3d_set_error(KELM3D_ERROR_END);
      return 0;
    }
    // Compares against the remaining room rather than summing position and length, so a huge
    // length cannot wrap. E.g. at position 8 of 10, a 4-byte read fails with no bytes moved and
    // the position unchanged.
    if (stream->position > stream->size || length > stream->size - stream->position) {
      kelm3d_set_error(short_code);
      return 0;
    }
    if (write) std::memcpy(stream->start + stream->position, data, length);
    else std::memcpy(data, stream->start + stream->position, length);
    stream->position += length;
    return length;
  }
  if (!stream->file) {
    kelm3d_set_error(short_code);
    return 0;
  }
  // A short file transfer still reports 0, even though the file position has already moved past
  // the bytes that were transferred.
  size_t done = write ? std::fwrite(data, 1, length, stream->file) : std::fread(data, 1, length, stream->file);
  if (done == length) return length;
  // End of file is reported before a stream error; a shortfall with neither flag set gets the
  // plain read or write code.
  if (std::feof(stream->file)) kelm3d_set_error(KELM3D_ERROR_END);
  else if (std::ferror(stream->file)) kelm3d_set_error(KELM3D_ERROR_STREAM);
  else kelm3d_set_error(short_code);
  return 0;
}

}  // namespace

size_t kelm3d_read_bytes(void* destination, size_t length, kelm3d_stream* stream) {
  return transfer(destination, length, stream, false);
}

size_t kelm3d_read_u8(void* destination, kelm3d_stream* stream) { return kelm3d_read_bytes(destination, 1, stream); }

size_t kelm3d_read_u32(void* destination, kelm3d_stream* stream) {
  uint8_t b[4] = {0, 0, 0, 0};
  if (!kelm3d_read_bytes(b, 4, stream)) return 0;
  // Bytes 01 02 03 04 become 0x04030201.
  uint32_t v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  // Copied byte-wise so the destination needs no particular alignment.
  std::memcpy(destination, &v, 4);
  return 4;
}

size_t kelm3d_write_bytes(const void* source, size_t length, kelm3d_stream* stream) {
  // transfer only reads from the buffer when writing, so casting away const leaves the source
  // unmodified.
  return transfer(const_cast<void*>(source), length, stream, true);
}

size_t kelm3d_write_u8(const void* source, kelm3d_stream* stream) { return kelm3d_write_bytes(source, 1, stream); }

size_t kelm3d_write_u32(const void* source, kelm3d_stream* stream) {
  uint32_t v;
  std::memcpy(&v, source, 4);
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  return kelm3d_write_bytes(b, 4, stream);
}
