// meshdump [--polygons] FILE: loads a ".kelm3d" graph through the memory path
// and prints what it evaluates to, one fact a line. A FILE with ".lwo" in its
// name is read as an LWO2 object instead (lwo_dump.cpp).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../input_file.h"
#include "lwo_dump.h"
#include "meshlib/kelm3d.h"
#include "meshlib/measure.h"

int main(int argc, char** argv) {
  const char* path = nullptr;
  bool polygons = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--polygons") == 0) polygons = true;
    else if (!path) path = argv[i];
    else path = nullptr, i = argc;
  }
  if (!path || argc > 3) {
    std::fprintf(stderr, "usage: meshdump [--polygons] FILE\n");
    return 1;
  }
  // A FILE that is no regular file, or cannot be read, is a bad argument.
  std::vector<char> bytes;
  const std::string why = kxtool::readInputFile(path, bytes);
  if (!why.empty()) {
    std::fprintf(stderr, "meshdump: cannot read %s: %s\n", path, why.c_str());
    return 2;
  }
  const std::string name = path;
  if (name.find(".kelm3d") == std::string::npos && name.find(".lwo") != std::string::npos) {
    const size_t slash = name.find_last_of('/');
    return dump_lwo(name.substr(slash == std::string::npos ? 0 : slash + 1), bytes, polygons);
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
