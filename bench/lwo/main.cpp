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
// Then the peak resident memory of loading objects whose surfaces generate
// texture maps (a grid with many projecting surfaces, and an object whose
// maps fill the reader's budget for them), and of objects whose geometry or
// small records are large for their size (empty polygons over several
// layers, large grids of quads in one and three layers, empty tag strings),
// each in a process of its own, against 1 GiB.
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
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

// Processor time per 4 KiB of memory fresh from the system (mapped, each
// page written once, unmapped), in 4 KiB pages and, with `huge`, in huge
// pages: the reader's records are new memory, so this sets a floor under
// its cost per polygon. The best of a few runs.
double fresh_page_microseconds(bool huge) {
  const size_t bytes = size_t(64) << 20, align = size_t(2) << 20;
  double best = 1e30;
  for (int run = 0; run < 3; ++run) {
    const double start = cpu_seconds();
    void* p = mmap(nullptr, bytes + align, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return 0.0;
    uint8_t* at = reinterpret_cast<uint8_t*>((uintptr_t(p) + align - 1) & ~uintptr_t(align - 1));
#ifdef MADV_HUGEPAGE
    if (huge) madvise(at, bytes, MADV_HUGEPAGE);
#endif
    for (size_t i = 0; i < bytes; i += 4096) at[i] = 1;
    munmap(p, bytes + align);
    best = std::min(best, cpu_seconds() - start);
  }
  return best * 1e6 / double(bytes / 4096);
}

// Resident memory of this process in MB.
double resident_mb() { return double(Platform::residentBytes()) / 1e6; }

// ---- Peak resident memory of one load ----

constexpr double GIB = 1024.0 * 1024.0 * 1024.0;

// A grid of side x side quads (4-byte indices) whose polygons are dealt out
// in turn to `surfaces` surfaces, each with one image block of the given
// projection about Z: each surface generates a map over all the points, and
// every map is bound to polygons. A chunk the reader skips makes the object
// at least `pad_to` bytes.
std::vector<uint8_t> projected_grid(uint32_t side, uint32_t surfaces, uint16_t projection, size_t pad_to = 0) {
  lwow::Writer w = lwow::Writer::object();
  std::vector<std::string> names;
  for (uint32_t s = 0; s < surfaces; ++s) names.push_back("s" + std::to_string(s));
  lwow::tags(w, names);
  lwow::layr(w, 1, "grid", 0);
  lwow::grid_points_and_quads(w, side);
  w.chunk("PTAG").id("SURF");
  for (uint32_t q = 0; q < side * side; ++q) w.vx(q, true).u2(uint16_t(q % surfaces));
  w.close();
  lwow::ImageBlock b;
  b.projection = projection;
  b.size = {float(side), float(side), 1.0f};
  for (const std::string& n : names) lwow::surf(w, n, {1, 1, 1}, 0.0f, {b});
  if (w.bytes.size() + 8 < pad_to) w.chunk("PADS").raw(std::vector<uint8_t>(pad_to - w.bytes.size() - 8)).close();
  return w.finish();
}

// As many planar surfaces over the grid of that side as the generated-map
// budget of its size takes.
uint32_t filling_surfaces(uint32_t side, size_t pad_to) {
  const size_t n = size_t(side + 1) * (side + 1);
  const size_t bare = projected_grid(side, 1, 1, pad_to).size();
  // More surfaces only make the object, and so its budget, larger.
  const size_t surfaces = lwo_generated_budget(bare) / (LWO_GENERATED_MAP_COST + n);
  return surfaces < 1 ? 1 : uint32_t(surfaces);
}

// Starts the peak afresh (the object's bytes stay resident, as a player
// holds them), loads the object and prints one row; `maps` and `share` are
// the generated maps and the share of their budget they need.
int load_and_print(const char* label, const std::vector<uint8_t>& bytes, size_t maps, double share) {
  const bool fresh = Platform::restartPeakResident();
  const double held = double(Platform::residentBytes()) / (1024.0 * 1024.0);
  lwo_layer* l = lwo_load("peak.lwo", bytes.data(), bytes.size());
  const size_t hwm = Platform::peakResidentBytes();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double peak = hwm ? double(hwm) / (1024.0 * 1024.0) : double(usage.ru_maxrss) / 1024.0;
  std::printf("%-30s %7.1f %5zu %6.2f %9.1f %9.1f %8.2fx %s%s%s\n", label, double(bytes.size()) / 1e6, maps, share,
              held, peak, peak * 1024.0 * 1024.0 / GIB, l ? "loaded" : "refused: ", l ? "" : lwo_load_failure(),
              fresh ? "" : " (peak since start)");
  lwo_free(l);
  return 0;
}

// Run in a process of its own: builds the object (with no surfaces given, as
// many planar ones as fill its budget) and prints its row.
int peak_child(const char* label, uint32_t side, uint32_t surfaces, uint16_t projection, size_t pad_to) {
  const size_t maps = surfaces ? surfaces : filling_surfaces(side, pad_to);
  const std::vector<uint8_t> bytes = projected_grid(side, uint32_t(maps), projection, pad_to);
  const size_t n = size_t(side + 1) * (side + 1);
  const size_t corners = size_t(side) * side * 4;
  const bool projects = projection >= 1 && projection <= 4;
  const size_t need = projects ? maps * (LWO_GENERATED_MAP_COST + n + (projection == 1 ? 0 : corners)) : 0;
  const size_t budget = lwo_generated_budget(bytes.size());
  return load_and_print(label, bytes, projects ? maps : 0, double(need) / double(budget));
}

// Objects without maps: `layers` layers of `count` empty polygons (kind
// "empty"), of a grid of count x count quads with 4-byte indices ("grid"),
// or one layer after `count` empty tag strings ("tags").
std::vector<uint8_t> geometry_object(const std::string& kind, uint32_t count, uint32_t layers) {
  lwow::Writer w = lwow::Writer::object();
  if (kind == "tags") w.chunk("TAGS").raw(std::vector<uint8_t>(size_t(count) * 2)).close();
  for (uint32_t l = 0; l < layers; ++l) {
    lwow::layr(w, uint16_t(l), "l", 0);
    if (kind == "empty") w.chunk("POLS").id("FACE").raw(std::vector<uint8_t>(size_t(count) * 2)).close();
    else if (kind == "grid") lwow::grid_points_and_quads(w, count);
  }
  return w.finish();
}

// Runs one row in a new process of this program with the arguments after
// the program's name.
void run_row(const std::string& label, const std::vector<std::string>& args) {
  std::fflush(stdout);
  std::vector<char*> argv{const_cast<char*>("bench_lwo")};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::printf("%-30s failed to run\n", label.c_str());
}

void geometry_row(const std::string& label, const std::string& kind, uint32_t count, uint32_t layers) {
  run_row(label, {"--peak-geometry", label, kind, std::to_string(count), std::to_string(layers)});
}

// Runs one peak row in a new process of this program.
void peak_row(const std::string& label, uint32_t side, uint32_t surfaces, uint16_t projection, size_t pad_to = 0) {
  run_row(label, {"--peak", label, std::to_string(side), std::to_string(surfaces), std::to_string(projection),
                  std::to_string(pad_to)});
}

void peak_rows(bool smoke) {
  std::printf("\npeak resident memory of one load, in a process of its own that holds the object's bytes "
              "(budget: generated-map units needed / the object's budget; filled: as many planar maps as it takes)\n");
  std::printf("%-30s %7s %5s %6s %9s %9s %9s %s\n", "object", "MB", "maps", "budget", "held MiB", "peak MiB",
              "vs 1 GiB", "result");
  const uint32_t side = smoke ? 60 : 1000;
  const std::string grid = std::to_string(side) + "^2 grid, ";
  peak_row(grid + "no projection", side, 1, 0);
  peak_row(grid + "17 planar", side, 17, 1);
  peak_row(grid + "35 planar", side, 35, 1);
  peak_row(grid + "4 cylindrical", side, 4, 3);
  if (smoke) {
    geometry_row("4 x 4000 empty polygons", "empty", 4000, 4);
    geometry_row("60^2 grid, 2 layers", "grid", 60, 2);
    geometry_row("4000 empty tags", "tags", 4000, 1);
    return;
  }
  // Geometry and small records at their largest for the file's size: an
  // empty polygon takes 2 bytes of the file and a triangle's record; a
  // layer holds at most 2^22 of them, or 2^21 quads.
  geometry_row("4 layers x 2^22 empty polygons", "empty", 4194304, 4);
  geometry_row("1448^2 grid (2^21 quads)", "grid", 1448, 1);
  geometry_row("1448^2 grid, 3 layers", "grid", 1448, 3);
  geometry_row("14M empty tags", "tags", 14000000, 1);
  // About 50 MB of geometry; then maps of 65,536 points (each array just
  // past a huge page's quarter), in a small object and in one padded to
  // reach the budget's most.
  peak_row("1180^2 grid, filled", 1180, 0, 1);
  peak_row("255^2 grid, filled", 255, 0, 1);
  peak_row("255^2 grid + 36 MB, filled", 255, 0, 1, size_t(36) << 20);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--peak-geometry") == 0)
    return load_and_print(argv[2], geometry_object(argv[3], uint32_t(std::atol(argv[4])), uint32_t(std::atol(argv[5]))),
                          0, 0.0);
  if (argc == 7 && std::strcmp(argv[1], "--peak") == 0)
    return peak_child(argv[2], uint32_t(std::atol(argv[3])), uint32_t(std::atol(argv[4])), uint16_t(std::atol(argv[5])),
                      size_t(std::atoll(argv[6])));
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const std::vector<uint32_t> sides = smoke ? std::vector<uint32_t>{40, 80} : std::vector<uint32_t>{500, 707, 1000};
  const int trials = smoke ? 1 : 7;
  const int importer_trials = smoke ? 1 : 3;
  std::printf("MB/s: the object's bytes per second of processor time, the median of %d interleaved runs (%d of the "
              "importer); a run of lwo is lwo_load and lwo_free. faults: page faults of one run, the median\n",
              trials, importer_trials);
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
      if (t < importer_trials)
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
  std::printf("fresh memory here: %.2f us of processor time per 4 KiB in pages of 4 KiB, %.2f us in huge pages\n",
              fresh_page_microseconds(false), fresh_page_microseconds(true));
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
  peak_rows(smoke);
  return counts_equal ? 0 : 1;
}
