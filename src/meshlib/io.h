#pragma once
// Byte streams over a file or a memory block.
#include <cstddef>
#include <cstdint>
#include <cstdio>

enum : uint8_t {
  KELM3D_STREAM_FILE = 1,
  KELM3D_STREAM_MEMORY = 2,
  KELM3D_STREAM_READ = 4,
  KELM3D_STREAM_WRITE = 8,
};

struct kelm3d_stream {
  uint8_t mode;
  FILE* file;
  size_t position;
  size_t size;
  uint8_t* start;
};

kelm3d_stream* kelm3d_open_file(const char* path, uint8_t mode);
kelm3d_stream* kelm3d_open_memory(void* start, size_t size, uint8_t mode);
// Closes the file of a file stream and frees the stream (memory streams too).
void kelm3d_close_file(kelm3d_stream* stream);

// length on success, 0 on failure (kelm3d_error set).
size_t kelm3d_read_bytes(void* destination, size_t length, kelm3d_stream* stream);
size_t kelm3d_read_u8(void* destination, kelm3d_stream* stream);
size_t kelm3d_read_u32(void* destination, kelm3d_stream* stream);
size_t kelm3d_write_bytes(const void* source, size_t length, kelm3d_stream* stream);
size_t kelm3d_write_u8(const void* source, kelm3d_stream* stream);
size_t kelm3d_write_u32(const void* source, kelm3d_stream* stream);
