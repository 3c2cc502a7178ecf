// Reading speed of the LWO2 reader on grids of quads (4-byte indices, a UV
// map, a VMAD seam, two surfaces of which one is transparent), measured in
// one run on the same bytes against
//   - a raw read: one loop that decodes every point, index and map entry
//     into flat arrays and does nothing else, and
//   - the Open Asset Import Library's LWO importer with triangulation.
// Printed: medians of interleaved runs as MB/s of each, lwo_load's share of the raw read's speed, its
// speed-up over the importer, and its cost per polygon relative to the
// smallest grid (flat within 1.3x is the aim), with the median page faults
// one run of the reader and of the importer takes: memory a run gets fresh
// from the system costs a fault per page, memory the allocator kept from an
// earlier run none.
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "lwo_writer.h"
#include "meshlib/lwo.h"
#include "platform/memory.h"

namespace {

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

long page_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// Processor time of one run; its page faults are added to `faults` when given.
template <typename F>
double seconds(F&& run, std::vector<double>* faults = nullptr) {
  const long faulted = page_faults();
  const double start = cpu_seconds();
  run();
  const double spent = cpu_seconds() - start;
  if (faults) faults->push_back(double(page_faults() - faulted));
  return spent;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

inline uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline float bef(const uint8_t* p) {
  const uint32_t v = be32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
inline uint32_t vx(const uint8_t*& p) {
  if (p[0] == 0xFF) {
    const uint32_t v = be32(p) & 0xFFFFFF;
    p += 4;
    return v;
  }
  const uint32_t v = uint32_t(p[0]) << 8 | p[1];
  p += 2;
  return v;
}
inline const uint8_t* skip_s0(const uint8_t* p) {
  const size_t n = std::strlen(reinterpret_cast<const char*>(p)) + 1;
  return p + n + (n & 1);
}

// The reference: every number of the geometry chunks into flat arrays, with
// no checks (the bench's own bytes are well formed).
struct Raw {
  std::vector<float> points, uv, seam;
  std::vector<uint32_t> counts, indices, tags, uv_points, seam_points;
  size_t polygons() const { return counts.size(); }
  size_t bytes() const {
    return 4 * (points.size() + uv.size() + seam.size() + counts.size() + indices.size() + tags.size() +
                uv_points.size() + seam_points.size());
  }
};

// The bytes of the records and arrays lwo_load leaves in its first layer.
size_t lwo_bytes(const lwo_layer* l) {
  size_t n = 0;
  for (const lwo_polygon* p = l->polygons; p; p = p->next)
    n += sizeof(lwo_polygon) + 2 * sizeof(uint32_t) * p->count + (p->vmad ? sizeof(void*) * p->count : 0);
  for (const lwo_ptag* t = l->ptags; t; t = t->next) n += sizeof(lwo_ptag);
  if (l->points) n += 2 * 3 * sizeof(float) * l->points->count;
  for (const lwo_vmap* m = l->vmaps; m; m = m->next) n += (sizeof(uint32_t) + sizeof(float) * m->dimension) * m->count;
  for (const lwo_vmad* m = l->vmads; m; m = m->next) n += sizeof(lwo_vmad_entry) * m->count;
  return n;
}

void raw_read(const std::vector<uint8_t>& b, Raw& r) {
  r = Raw{};
  size_t at = 12;
  while (at + 8 <= b.size()) {
    const uint8_t* p = b.data() + at;
    const uint32_t id = be32(p), size = be32(p + 4);
    const uint8_t* d = p + 8;
    const uint8_t* end = d + size;
    if (id == lwo_id("PNTS")) {
      r.points.resize(size / 4);
      for (size_t i = 0; i < size / 4; ++i) r.points[i] = bef(d + 4 * i);
    } else if (id == lwo_id("POLS")) {
      r.indices.reserve(size / 4);
      r.counts.reserve(size / 16);
      for (d += 4; d < end;) {
        const uint32_t n = (uint32_t(d[0]) << 8 | d[1]) & 0x3FF;
        d += 2;
        r.counts.push_back(n);
        for (uint32_t k = 0; k < n; ++k) r.indices.push_back(vx(d));
      }
    } else if (id == lwo_id("PTAG")) {
      r.tags.reserve(size / 6 * 2);
      for (d += 4; d < end;) {
        r.tags.push_back(vx(d));
        r.tags.push_back(uint32_t(d[0]) << 8 | d[1]);
        d += 2;
      }
    } else if (id == lwo_id("VMAP") || id == lwo_id("VMAD")) {
      const bool seam = id == lwo_id("VMAD");
      const uint32_t dim = uint32_t(d[4]) << 8 | d[5];
      auto& pts = seam ? r.seam_points : r.uv_points;
      auto& vals = seam ? r.seam : r.uv;
      for (d = skip_s0(d + 6); d < end;) {
        pts.push_back(vx(d));
        if (seam) pts.push_back(vx(d));
        for (uint32_t k = 0; k < dim; ++k, d += 4) vals.push_back(bef(d));
      }
    }
    at += 8 + size + (size & 1);
  }
}

size_t importer_triangles(const aiScene* s) {
  size_t n = 0;
  if (!s) return 0;
  for (unsigned m = 0; m < s->mNumMeshes; ++m)
    for (unsigned f = 0; f < s->mMeshes[m]->mNumFaces; ++f) n += s->mMeshes[m]->mFaces[f].mNumIndices == 3;
  return n;
}

// Processor time to touch one fresh 4 KiB page here: the reader's records
// are new memory, so this sets a floor under its cost per polygon.
double fresh_page_microseconds() {
  const size_t bytes = size_t(64) << 20;
  const double start = cpu_seconds();
  std::vector<uint8_t> block(bytes);
  volatile uint8_t sink = 0;
  for (size_t i = 0; i < bytes; i += 4096) sink = sink + block[i];
  return (cpu_seconds() - start) * 1e6 / double(bytes / 4096);
}

// Resident memory of this process in MB.
double resident_mb() { return double(Platform::residentBytes()) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const std::vector<uint32_t> sides = smoke ? std::vector<uint32_t>{40, 80} : std::vector<uint32_t>{500, 707, 1000};
  const int trials = smoke ? 1 : 7;
  std::printf("%-8s %8s %9s %9s %9s %9s %10s %9s %8s %10s %10s %10s %10s\n", "quads", "MB", "raw MB/s", "lwo MB/s",
              "imp MB/s", "lwo/raw", "lwo vs imp", "ns/poly", "vs first", "lwo tris", "imp tris", "lwo faults",
              "imp faults");
  double first_ns = 0.0, worst_ns = 0.0, worst_raw = 1e30, worst_imp = 1e30, bytes_raw = 0.0, bytes_lwo = 0.0;
  bool counts_equal = true;
  for (uint32_t side : sides) {
    const std::vector<uint8_t> bytes = lwow::grid(side);
    const double mb = double(bytes.size()) / 1e6;
    // Interleaved: every trial runs the raw read, the reader and (in the
    // first trials) the importer on the same bytes; medians are compared.
    Raw raw;
    size_t lwo_tris = 0, imp_tris = 0, written = 0;
    std::vector<double> raws, lwos, imps, lwo_faults, imp_faults;
    for (int t = 0; t < trials; ++t) {
      raws.push_back(seconds([&] { raw_read(bytes, raw); }));
      lwos.push_back(seconds([&] {
        lwo_layer* l = lwo_load("grid.lwo", bytes.data(), bytes.size());
        lwo_tris = l ? l->polygon_count : 0;
        if (l && !written) written = lwo_bytes(l);
        lwo_free(l);
      }, &lwo_faults));
      if (t < (smoke ? 1 : 3))
        imps.push_back(seconds([&] {
          Assimp::Importer importer;
          const aiScene* s = importer.ReadFileFromMemory(bytes.data(), bytes.size(), aiProcess_Triangulate, "lwo");
          imp_tris = importer_triangles(s);
        }, &imp_faults));
    }
    const double t_raw = median(raws), t_lwo = median(lwos), t_imp = median(imps);
    bytes_raw = double(raw.bytes()) / double(raw.polygons());
    bytes_lwo = double(written) / double(raw.polygons());
    const double ns = t_lwo * 1e9 / double(raw.polygons());
    if (first_ns == 0.0) first_ns = ns;
    worst_ns = std::max(worst_ns, ns / first_ns);
    worst_raw = std::min(worst_raw, t_raw / t_lwo);
    worst_imp = std::min(worst_imp, t_imp / t_lwo);
    counts_equal = counts_equal && lwo_tris == imp_tris && lwo_tris == 2 * raw.polygons();
    std::printf("%-8zu %8.1f %9.0f %9.0f %9.0f %8.2fx %9.2fx %9.1f %7.2fx %10zu %10zu %10.0f %10.0f\n",
                raw.polygons(), mb, mb / t_raw, mb / t_lwo, mb / t_imp, t_raw / t_lwo, t_imp / t_lwo, ns,
                ns / first_ns, lwo_tris, imp_tris, median(lwo_faults), median(imp_faults));
  }
  std::printf("lwo_load: at least %.2fx the raw read's MB/s (aim 0.50x), %.2fx the importer's speed (aim > 1x), "
              "cost per polygon up to %.2fx the smallest grid's (aim 1.30x); triangle counts %s%s\n",
              worst_raw, worst_imp, worst_ns, counts_equal ? "equal" : "DIFFER",
              smoke ? "; smoke sizes are too small to judge" : "");
  std::printf("bytes written per quad (largest grid): raw read %.0f, lwo_load %.0f (%.2fx)\n", bytes_raw, bytes_lwo,
              bytes_lwo / bytes_raw);
  std::printf("fresh memory here: %.2f us of processor time per 4 KiB page\n", fresh_page_microseconds());
  {
    // What stays resident once the largest grid is read and freed.
    const std::vector<uint8_t> bytes = lwow::grid(sides.back());
    const double before = resident_mb();
    lwo_layer* l = lwo_load("grid.lwo", bytes.data(), bytes.size());
    const double loaded = resident_mb();
    lwo_free(l);
    const double after = resident_mb();
    std::printf("resident memory (largest grid): %.1f MB before the load, %.1f MB loaded, %.1f MB after lwo_free "
                "(%.2fx before; aim 1.10x)\n",
                before, loaded, after, after / before);
  }
  return counts_equal ? 0 : 1;
}
