// meshdump [--polygons] FILE: loads a ".kelm3d" graph through the memory path
// and prints what it evaluates to, one fact a line. A FILE with ".lwo" in its
// name is read as an LWO2 object instead (lwo_dump.cpp). Status 0 when it
// loads; 1 when its bytes do not fit in memory; 2 on a bad argument
// (arguments.h) or when nothing loads.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "../arguments.h"
#include "../input_file.h"
#include "lwo_dump.h"
#include "meshlib/lwo.h"
#include "meshlib/kelm3d.h"
#include "meshlib/measure.h"
#include "meshlib/node_io.h"

namespace {

// A graph holds at most KELM3D_MAX_NODES records after its 2 header bytes,
// then its end byte. A record is a type byte, at most two 4-byte links and
// its node's parameters (none longer than 64 bytes): 256 bytes a record leave
// room to spare, so no byte past this bound can change what a graph loads.
constexpr uint64_t kMaxGraphBytes = 2 + uint64_t(KELM3D_MAX_NODES) * 256 + 1;

uint32_t bigEndian32(const char* p) {
  return uint32_t(uint8_t(p[0])) << 24 | uint32_t(uint8_t(p[1])) << 16 | uint32_t(uint8_t(p[2])) << 8 | uint8_t(p[3]);
}

// Reads the header, then no more of the body than the format can hold: an
// LWO2 object's "FORM" chunk ends after its size field's count of bytes, and
// a graph's records are bounded. An object that the LWO2 reader cannot take,
// being larger than its memory budget, is not read further: `refused` is set
// and lwo_load_failure() says why. A header of neither reads nothing more,
// and its reader refuses it.
kxtool::InputError readBounded(kxtool::InputFile& in, bool lwo, std::vector<char>& bytes, bool& refused) {
  kxtool::InputError error = in.read(bytes, lwo ? 12 : 2);
  if (!error.empty()) return error;
  uint64_t most = bytes.size();
  if (lwo && bytes.size() == 12 && std::memcmp(bytes.data(), "FORM", 4) == 0 &&
      std::memcmp(bytes.data() + 8, "LWO2", 4) == 0) {
    most = 8 + uint64_t(bigEndian32(bytes.data() + 4));
    // The reader is given the chunk as far as the file holds it.
    refused = !lwo_object_fits(size_t(std::min(most, in.size())));
    if (refused) return error;
  } else if (!lwo && bytes.size() == 2 && uint8_t(bytes[0]) == KELM3D_MAGIC && uint8_t(bytes[1]) == KELM3D_VERSION) {
    most = kMaxGraphBytes;
  }
  return most > bytes.size() ? in.read(bytes, most - bytes.size()) : error;
}

// Prints what the bytes hold; 2 when nothing loads (`refused`: an LWO2
// object the reader refused unread).
int dump(const std::string& name, const std::vector<char>& bytes, bool lwo, bool refused, bool polygons) {
  if (lwo) {
    const size_t slash = name.find_last_of('/');
    const std::string base = name.substr(slash == std::string::npos ? 0 : slash + 1);
    return refused ? lwo_not_loaded(base, lwo_load_failure()) : dump_lwo(base, bytes, polygons);
  }
  kelm3d_init();
  kelm3d_mesh* mesh = bytes.empty() ? nullptr : kelm3d_load_mesh(1, bytes.data(), bytes.size());
  if (!mesh) {
    std::printf("no mesh\n");
    kelm3d_shutdown();
    return 2;
  }
  kelm3d_measures m;
  kelm3d_measure_mesh(mesh, &m);
  std::printf("vertices %zu\n", m.vertices);
  std::printf("faces %zu\n", m.faces);
  std::printf("bbox %.9g %.9g %.9g %.9g %.9g %.9g\n", m.bbox_min[0], m.bbox_min[1], m.bbox_min[2], m.bbox_max[0],
              m.bbox_max[1], m.bbox_max[2]);
  std::printf("volume %.9g\n", m.volume);
  std::printf("varea %.9g %.9g %.9g\n", m.varea[0], m.varea[1], m.varea[2]);
  if (mesh->materials)
    for (uint32_t i = 0; i < mesh->materials->count; ++i) {
      const kelm3d_material& mat = mesh->materials->items[i];
      std::printf("material %.16s %u %u %u\n", mat.name, unsigned(mat.r), unsigned(mat.g), unsigned(mat.b));
    }
  kelm3d_destroy_mesh(mesh);
  kelm3d_shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  kxtool::CommandLine line("meshdump", "meshdump [--polygons] FILE",
                           {{"--polygons", nullptr, "also prints the first layer's triangles of an LWO2 object"}});
  if (const int status = line.read(argc, argv); status != kxtool::CommandLine::kGoOn) return status;
  bool polygons = false;
  for (const kxtool::Argument& a : line.arguments()) polygons = polygons || a.is("--polygons");
  const std::vector<std::string> operands = line.operands();
  if (operands.empty()) return line.refuse("FILE is missing");
  if (operands.size() > 1) return line.refuse("one FILE only: " + kxtool::shown(operands[1]) + " is one too many");
  const char* path = operands[0].c_str();
  // A FILE that is no regular file, or cannot be read, is a bad argument;
  // one whose bytes do not fit in memory ends with status 1.
  kxtool::InputFile in;
  kxtool::InputError error = in.open(path);
  const std::string name = path;
  const bool lwo = name.find(".kelm3d") == std::string::npos && name.find(".lwo") != std::string::npos;
  std::vector<char> bytes;
  bool refused = false;
  if (error.empty()) error = readBounded(in, lwo, bytes, refused);
  if (!error.empty()) {
    std::fprintf(stderr, "meshdump: cannot read %s: %s\n", path, error.why.c_str());
    return error.status();
  }
  try {
    return dump(name, bytes, lwo, refused, polygons);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "meshdump: %s is too large for memory\n", path);
    return 1;
  }
}

