// lwo_seeds DIR: writes the LWO2 objects of the writer as fuzzing seeds.
#include <cstdio>
#include <string>
#include <vector>

#include "lwo_writer.h"

// Writes four objects built by lwow into DIR, each under its own file name and in the order
// listed. It stops at the first file that cannot be opened or fully written: it closes that file,
// prints a line on stderr and returns 1, and files already written stay in place.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lwo_seeds DIR\n");
    return 1;
  }
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } seeds[] = {{"cube.lwo", lwow::cube()},
               {"textured_quad.lwo", lwow::textured_quad()},
               {"sample.lwo", lwow::sample_object()},
               {"grid.lwo", lwow::grid(4)}};
  for (const auto& s : seeds) {
    const std::string path = std::string(argv[1]) + "/" + s.name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(s.bytes.data(), 1, s.bytes.size(), f) != s.bytes.size()) {
      std::fprintf(stderr, "lwo_seeds: cannot write %s\n", path.c_str());
      if (f) std::fclose(f);
      return 1;
    }
    std::fclose(f);
  }
  return 0;
}
