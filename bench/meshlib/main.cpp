// Evaluation cost per output face of graphs whose output doubles in size:
// a torus at growing resolution, subdivided, then smoothed. The cost per face
// should stay flat; the figure printed is each size's cost relative to the
// smallest one measured in the same run.
#include <algorithm>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "meshlib/kelm3d.h"

namespace {

std::vector<uint8_t> graph(uint8_t segments) {
  std::vector<uint8_t> b{0xED, 0x10, 6, segments};
  const float radii[2] = {1.0f, 0.25f};
  for (float f : radii) {
    uint8_t raw[4];
    std::memcpy(raw, &f, 4);
    b.insert(b.end(), raw, raw + 4);
  }
  const uint8_t tail[] = {38, 1, 0, 0, 0, 39, 2, 0, 0, 0, 0xFF};  // subdivide(1), smooth(2)
  b.insert(b.end(), tail, tail + sizeof tail);
  return b;
}

// Processor time of this process, so that other work on the machine counts less.
double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Best of `trials` runs of `reps` loads; processor seconds per load.
double time_load(const std::vector<uint8_t>& bytes, int reps, int trials, uint32_t* faces) {
  double best = 1e30;
  for (int t = 0; t < trials; ++t) {
    const double start = cpu_seconds();
    for (int r = 0; r < reps; ++r) {
      kelm3d_init();
      kelm3d_mesh* m = kelm3d_load_mesh(1, bytes.data(), bytes.size());
      *faces = kelm3d_face_count(m);
      kelm3d_destroy_mesh(m);
      kelm3d_shutdown();
    }
    double s = (cpu_seconds() - start) / reps;
    best = std::min(best, s);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const std::vector<uint8_t> sizes = smoke ? std::vector<uint8_t>{8, 16} : std::vector<uint8_t>{32, 64, 128, 255};
  const double target_faces = smoke ? 20000.0 : 2.0e6;  // output faces per trial
  const int trials = smoke ? 1 : 5;
  std::printf("%-10s %10s %14s %10s\n", "resolution", "faces", "ns per face", "vs first");
  double reference = 0.0, worst = 0.0;
  for (uint8_t n : sizes) {
    const double faces_per_load = 8.0 * n * n;
    const int reps = std::max(1, int(target_faces / faces_per_load));
    uint32_t faces = 0;
    const double seconds = time_load(graph(n), reps, trials, &faces);
    const double ns = seconds * 1e9 / std::max<uint32_t>(faces, 1);
    if (reference == 0.0) reference = ns;
    worst = std::max(worst, ns / reference);
    std::printf("%-10u %10u %14.2f %9.2fx\n", unsigned(n), faces, ns, ns / reference);
  }
  std::printf("largest cost ratio to the smallest size: %.2fx (flat within 1.30x)%s\n", worst,
              smoke ? "; smoke sizes are too small to judge" : "");
  return 0;
}
