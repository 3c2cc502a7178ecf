// Container read throughput: Core::KXCFormat::open on a generated container of
// plain resources, as ".kxc" and as ".kxz", against the plain limit measured
// in the same run (read(2) of the same file, and a bare gzread loop), as the
// medians of 15 runs (a 1% difference is below the spread of fewer).
//
//   bench_container [--smoke]     full: about 256 MiB; smoke: 8 MiB

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/CreatorRegistry.h"
#include "core/GzStream.h"
#include "core/KXCFormat.h"
#include "core/Registration.h"
#include "platform/memory.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The median of `runs` timings, each run alternating with its reference so
// that both meet the machine in the same state.
template <class F, class G>
std::pair<double, double> medians(int runs, F f, G reference) {
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        // Which goes first alternates too.
        for (int k = 0; k < 2; ++k) {
            const bool measured = (i + k) % 2 == 0;
            auto t0 = Clock::now();
            if (measured) f();
            else reference();
            (measured ? a : b).push_back(seconds(t0, Clock::now()));
        }
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return {a[a.size() / 2], b[b.size() / 2]};
}

// Moderately compressible bytes: a slow wave with noise.
void fill(uint8_t* p, size_t n, uint32_t seed) {
    uint32_t s = seed;
    for (size_t i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        p[i] = static_cast<uint8_t>(((i >> 6) & 0x3F) + ((s >> 28) & 0x7));
    }
}

void makeContainer(const std::string& kxc, const std::string& kxz, size_t total, size_t each) {
    Core::KXCFormat f;
    std::unique_ptr<uint8_t[]> buf(new uint8_t[each]);
    for (size_t i = 0; i * each < total; ++i) {
        fill(buf.get(), each, static_cast<uint32_t>(i + 1));
        Core::Ref<Core::Resource> r(new Core::Resource);
        r->setName("blob" + std::to_string(i) + ".bin");
        r->add(Core::Ref<Core::Property>(new Core::IntegerProperty("Index", static_cast<int32_t>(i))));
        r->setData(buf.get(), static_cast<uint32_t>(each));
        f.add(r);
    }
    {
        std::ofstream os(kxc, std::ios::binary);
        f.write(os);
    }
    Core::gzfilebuf gz;
    gz.open(kxz.c_str(), std::ios::out | std::ios::binary);
    std::ostream os(&gz);
    f.write(os);
    gz.close();
}

// The references keep what they read the way the container does: in blocks of
// one resource's size, each newly allocated and all kept until the end.
size_t readPlain(const std::string& path, size_t each) {
    int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    size_t got = 0;
    for (;;) {
        std::unique_ptr<uint8_t[]> b(new uint8_t[each]);
        size_t have = 0;
        ssize_t n;
        while (have < each && (n = ::read(fd, b.get() + have, each - have)) > 0) have += static_cast<size_t>(n);
        got += have;
        blocks.push_back(std::move(b));
        if (have < each) break;
    }
    ::close(fd);
    return got;
}

size_t readGz(const std::string& path, size_t each) {
    gzFile g = gzopen(path.c_str(), "rb");
    gzbuffer(g, 128 * 1024);
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    size_t got = 0;
    for (;;) {
        std::unique_ptr<uint8_t[]> b(new uint8_t[each]);
        int n = gzread(g, b.get(), static_cast<unsigned>(each));
        if (n > 0) got += static_cast<size_t>(n);
        blocks.push_back(std::move(b));
        if (n < static_cast<int>(each)) break;
    }
    gzclose(g);
    return got;
}

size_t openContainer(const std::string& path) {
    Core::KXCFormat f;
    f.open(path);
    size_t total = 0;
    for (const auto& e : f.getEntries()) total += e.resource->getSize();
    return total;
}

} // namespace

int main(int argc, char** argv) {
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const size_t total = smoke ? (8u << 20) : (256u << 20);
    const size_t each = 1u << 20;
    const int runs = smoke ? 1 : 15;
    Core::registerCreators();
    // Keep freed memory in the heap, so that every measured read meets the
    // allocator in the same warm state rather than paying fresh page faults.
    Platform::keepFreedMemory(size_t(512) << 20, size_t(1) << 30);

    char tmpl[] = "/tmp/kx-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl, kxc = dir + "/bench.kxc", kxz = dir + "/bench.kxz";
    makeContainer(kxc, kxz, total, each);

    size_t fileBytes = 0, gzBytes = 0, a = 0, b = 0;
    // One warm-up of each, so that the file is in the page cache for all.
    readPlain(kxc, each);
    readGz(kxz, each);
    auto plain = medians(runs, [&] { a = openContainer(kxc); }, [&] { fileBytes = readPlain(kxc, each); });
    auto gz = medians(runs, [&] { b = openContainer(kxz); }, [&] { gzBytes = readGz(kxz, each); });
    const double plainOpen = plain.first, plainRef = plain.second, gzOpen = gz.first, gzRef = gz.second;

    std::printf("container read, %zu MiB of resources in %zu entries (median of %d)\n", total >> 20, total / each,
                runs);
    std::printf("  .kxc: open %.4f s, read(2) %.4f s, ratio %.3f (target <= 1.05)\n", plainOpen, plainRef,
                plainOpen / plainRef);
    std::printf("  .kxz: open %.3f s, gzread %.3f s, ratio %.3f (target <= 1.10)\n", gzOpen, gzRef, gzOpen / gzRef);
    bool ok = a == total && b == total && gzBytes == fileBytes;
    if (!ok) std::printf("  data mismatch: %zu %zu %zu %zu\n", a, b, gzBytes, fileBytes);
    std::remove(kxc.c_str());
    std::remove(kxz.c_str());
    rmdir(dir.c_str());
    return ok ? 0 : 1;
}
