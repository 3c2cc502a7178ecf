// bench_csg [--smoke]: union, intersection and difference of two
// superellipsoids at a generic offset, ours against CGAL's corefinement on
// the same triangles, at 8,192 and 32,768 faces per operand (--smoke: 128).
// Freed memory stays in the process for both sides (BENCH_CSG_SYSTEM_MALLOC=1
// keeps the C library's defaults).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cgal_reference.h"
#include "meshlib/csg_boolean_ops.h"
#include "meshlib/kelm3d.h"
#include "meshlib/measure.h"
#include "meshlib/mesh.h"
#include "platform/memory.h"

namespace {

double spow(double x, double e) { return x < 0 ? -std::pow(-x, e) : std::pow(x, e); }

// A closed superellipsoid with `m` segments around and `m + 1` bands from
// pole to pole, each pole one vertex: 2 m m triangles. Turned by `angle`
// about the (1, 1, 0) axis, then moved by `offset`.
TriangleSoup superellipsoid(int m, double e, double angle, const double* offset) {
  TriangleSoup s;
  const int bands = m + 1;
  const double pi = 3.14159265358979323846;
  const double c = std::cos(angle), sn = std::sin(angle);
  const double ax[3] = {std::sqrt(0.5), std::sqrt(0.5), 0.0};
  auto put = [&](double x, double y, double z) {
    // Rodrigues' rotation about ax.
    const double p[3] = {x, y, z};
    const double d = ax[0] * x + ax[1] * y + ax[2] * z;
    const double cr[3] = {ax[1] * z - ax[2] * y, ax[2] * x - ax[0] * z, ax[0] * y - ax[1] * x};
    for (int k = 0; k < 3; ++k) s.xyz.push_back(p[k] * c + cr[k] * sn + ax[k] * d * (1 - c) + offset[k]);
  };
  put(0, 0, 1);
  for (int i = 1; i < bands; ++i) {
    const double phi = pi / 2 - pi * i / bands;
    for (int j = 0; j < m; ++j) {
      const double theta = 2 * pi * j / m;
      const double cp = spow(std::cos(phi), e);
      put(cp * spow(std::cos(theta), e), cp * spow(std::sin(theta), e), spow(std::sin(phi), e));
    }
  }
  put(0, 0, -1);
  const uint32_t south = uint32_t(s.xyz.size() / 3 - 1);
  auto ring = [&](int i, int j) { return uint32_t(1 + (i - 1) * m + (j % m)); };
  auto tri = [&](uint32_t a, uint32_t b, uint32_t d) {
    s.corners.push_back(a);
    s.corners.push_back(b);
    s.corners.push_back(d);
  };
  for (int j = 0; j < m; ++j) tri(0, ring(1, j), ring(1, j + 1));
  for (int i = 1; i + 1 < bands; ++i)
    for (int j = 0; j < m; ++j) {
      tri(ring(i, j), ring(i + 1, j), ring(i + 1, j + 1));
      tri(ring(i, j), ring(i + 1, j + 1), ring(i, j + 1));
    }
  for (int j = 0; j < m; ++j) tri(south, ring(bands - 1, j + 1), ring(bands - 1, j));
  return s;
}

kelm3d_mesh* to_mesh(const TriangleSoup& soup) {
  kelm3d_mesh* mesh = kelm3d_new_mesh();
  mesh->vertices = kelm3d_create_vertex_list(uint32_t(soup.xyz.size() / 3));
  mesh->faces = kelm3d_create_face_list(uint32_t(soup.corners.size() / 3));
  for (size_t i = 0; i < soup.xyz.size(); i += 3) {
    kelm3d_vertex v;
    std::memset(&v, 0, sizeof v);
    v.x = float(soup.xyz[i]);
    v.y = float(soup.xyz[i + 1]);
    v.z = float(soup.xyz[i + 2]);
    kelm3d_add_vertex_to_list(mesh->vertices, &v);
  }
  for (size_t i = 0; i < soup.corners.size(); i += 3) kelm3d_add_polygon(mesh, &soup.corners[i], 3, -1);
  kelm3d_compute_face_planes(mesh);
  kelm3d_compute_vertex_normals(mesh);
  kelm3d_compute_bbox(mesh);
  return mesh;
}

// CGAL gets exactly the single-precision positions our meshes hold.
TriangleSoup rounded(TriangleSoup s) {
  for (double& x : s.xyz) x = double(float(x));
  return s;
}

struct OurRun {
  bool ok;
  double ms_per_op;
  size_t faces;
  double volume;
};

// One untimed run first (both sides get one), so that the timed runs meet a
// warmed-up heap.
OurRun ours(int op, kelm3d_mesh* a, kelm3d_mesh* b, int reps) {
  OurRun run{true, 0.0, 0, 0.0};
  double total = 0.0;
  for (int r = -1; r < reps; ++r) {
    kelm3d_mesh* out = nullptr;
    const auto start = std::chrono::steady_clock::now();
    const int code = csg_boolean_operation(op, a, b, &out);
    if (r >= 0) total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.ok = run.ok && code == 0;
    kelm3d_measures m;
    kelm3d_measure_mesh(out, &m);
    run.faces = m.faces;
    run.volume = m.volume;
    kelm3d_destroy_mesh(out);
  }
  run.ms_per_op = total / reps;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  // Keep freed memory in the process for both contenders, so that neither
  // pays the system's page faults again on every run.
  if (!std::getenv("BENCH_CSG_SYSTEM_MALLOC")) Platform::keepFreedMemory(size_t(256) << 20, size_t(512) << 20);
  struct Size {
    int m;
    int reps_ours, reps_cgal;
  };
  const std::vector<Size> sizes = smoke ? std::vector<Size>{{8, 1, 1}} : std::vector<Size>{{64, 10, 3}, {128, 5, 2}};
  const char* names[3] = {"union", "intersection", "difference"};
  const double origin[3] = {0, 0, 0}, offset[3] = {0.31, 0.17, 0.23};
  int status = 0;
  double first_ms = 0.0, first_n = 0.0;
  kelm3d_init();
  for (const Size& size : sizes) {
    const TriangleSoup sa = rounded(superellipsoid(size.m, 0.6, 0.0, origin));
    const TriangleSoup sb = rounded(superellipsoid(size.m, 0.6, 0.37, offset));
    kelm3d_mesh* a = to_mesh(sa);
    kelm3d_mesh* b = to_mesh(sb);
    const double n = double(sa.corners.size() / 3);
    std::printf("superellipsoids of %zu faces each\n", size_t(n));
    double total_ms = 0.0;
    for (int op = 0; op < 3; ++op) {
      const OurRun o = ours(op, a, b, size.reps_ours);
      const ReferenceRun c = cgal_boolean(op, sa, sb, size.reps_cgal);
      total_ms += o.ms_per_op;
      std::printf("  %-12s ours %9.3f ms  cgal %9.3f ms  ratio %.3f  (faces %zu / %zu, volume %.5f / %.5f)\n",
                  names[op], o.ms_per_op, c.ms_per_op, c.ms_per_op > 0 ? o.ms_per_op / c.ms_per_op : 0.0, o.faces,
                  c.faces, o.volume, c.volume);
      if (!o.ok || !c.ok) {
        std::printf("  %s failed (ours %d, cgal %d)\n", names[op], int(o.ok), int(c.ok));
        status = 1;
      }
    }
    if (first_n == 0.0) {
      first_n = n;
      first_ms = total_ms;
    } else {
      const double nlogn = (n * std::log(n)) / (first_n * std::log(first_n));
      std::printf("growth %zu -> %zu faces: ours x%.2f (n log n: x%.2f)\n", size_t(first_n), size_t(n),
                  total_ms / first_ms, nlogn);
    }
    kelm3d_destroy_mesh(a);
    kelm3d_destroy_mesh(b);
  }
  kelm3d_shutdown();
  return status;
}
