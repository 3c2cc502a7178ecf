// Loading a font: the font resource's read of the sample's face (Debian's
// DejaVu Sans Mono Bold) at Height 32 and 96, against a bare FreeType loop
// that renders the same 128 glyphs from the same bytes, measured in the same
// run. Without a window the read runs its FreeType half alone, as the
// container tool does; that is the figure with the target. With an X display
// the same read is then timed in a window's context (textures and display
// lists made as the player makes them), for information. Prints read / bare
// ratios, and the median count of page faults a read takes. The driver
// zero-fills each texture's storage as it makes it, so a load pays a fault
// for every 4 KiB of texture that lands on memory the process has not
// touched yet, several microseconds each on a virtual machine. Whether it
// does depends on the allocator: glibc hands a large freed block at the top
// of its heap back to the system, so the previous font's storage (5.8 MiB at
// Height 96, 0.7 MiB at 32) may or may not be there to reuse, and the best
// time of the rounds tells which happened at least once.
//
//   bench_fonts [--smoke]

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "core/CreatorRegistry.h"
#include "core/Registration.h"
#include "platform/memory.h"
#include "render/Font.h"
#include "render/FontResource.h"
#include "render/Registration.h"
#include "render/ApplicationAdapter.h"

namespace {

long pageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

double seconds(const std::function<void()>& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// FreeType's own calls for codes 0 to 127, each glyph rendered to a bitmap.
size_t bareLoad(const std::string& bytes, int height) {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&lib) != 0) throw std::runtime_error("FT_Init_FreeType failed");
    if (FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(bytes.data()), FT_Long(bytes.size()), 0, &face) != 0)
        throw std::runtime_error("FT_New_Face failed");
    FT_Set_Char_Size(face, height * 64, height * 64, 96, 96);
    size_t pixels = 0;
    for (FT_ULong c = 0; c < 128; ++c) {
        if (FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_DEFAULT) != 0) throw std::runtime_error("load");
        FT_Glyph glyph = nullptr;
        if (FT_Get_Glyph(face->glyph, &glyph) != 0) throw std::runtime_error("get");
        if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) throw std::runtime_error("render");
        const FT_Bitmap& bm = reinterpret_cast<FT_BitmapGlyph>(glyph)->bitmap;
        pixels += size_t(bm.width) * bm.rows;
        FT_Done_Glyph(glyph);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return pixels;
}

struct Figure {
    int height;
    double bare = 1e9;
    double read = 1e9;
    long faults = 0; // median page faults of a read
};

// Alternates the two loads, keeping the best time of each.
Figure measure(const std::string& ttf, int height, int reps) {
    Figure f{height};
    Core::Ref<Rend::FontResource> res(new Rend::FontResource);
    res->setName("font.ttf");
    res->setData(ttf.data(), uint32_t(ttf.size()));
    Core::dynamicRef<Core::IntegerProperty>(res->find("Height"))->setValue(height);
    std::ostringstream os;
    Core::writeObject<Core::Resource>(os, Core::Ref<Core::Resource>(res));
    const std::string stream = os.str();
    std::vector<long> faults;
    // Round 0 warms caches and the allocator up and is not counted.
    for (int i = 0; i <= reps; ++i) {
        size_t pixels = 0;
        const double bare = seconds([&] { pixels = bareLoad(ttf, height); });
        std::istringstream is(stream);
        const long before = pageFaults();
        const double read = seconds([&] { Core::readObject<Rend::FontResource>(is); });
        if (i > 0) {
            f.bare = std::min(f.bare, bare);
            f.read = std::min(f.read, read);
            faults.push_back(pageFaults() - before);
        }
        if (pixels == 0 || Rend::FontRegistry::instance().size() != 1) throw std::runtime_error("nothing loaded");
        Rend::FontRegistry::destroy(); // keep one font alive at a time
    }
    std::sort(faults.begin(), faults.end());
    f.faults = faults[faults.size() / 2];
    return f;
}

// A window whose context is current while it is open.
class Window : public Rend::ApplicationAdapter {
public:
    void init() override {}
    void shutdown() override {}
    void update(float) override {}
    void render() override {}
};

} // namespace

int main(int argc, char** argv) {
    // The player's allocator setting: each load's texture storage reuses the
    // previous font's instead of faulting fresh pages in.
    Platform::keepFreedMemory();
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const int reps = smoke ? 2 : 25;
    try {
        std::ifstream in(KX_DEMO_FONT, std::ios::binary);
        const std::string ttf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (ttf.empty()) throw std::runtime_error(std::string("cannot read ") + KX_DEMO_FONT);
        Core::registerCreators();
        Rend::registerCreators();
        std::printf("bench_fonts: %s (%zu bytes), 128 glyphs, best of %d%s\n", KX_DEMO_FONT, ttf.size(), reps,
                    smoke ? " (smoke)" : "");
        for (int height : {32, 96}) {
            const Figure f = measure(ttf, height, reps);
            std::printf("  Height %3d  bare FreeType %7.2f ms  resource read %7.2f ms  ratio %.3f (target 1.15)  %ld faults\n",
                        f.height, f.bare * 1e3, f.read * 1e3, f.read / f.bare, f.faults);
        }
        const char* display = std::getenv("DISPLAY");
        if (display && *display) {
            Window window;
            Rend::WindowSettings ws;
            ws.width = 64;
            ws.height = 64;
            ws.fullscreen = false;
            window.setWindowSettings(ws);
            window.open();
            for (int height : {32, 96}) {
                const Figure f = measure(ttf, height, reps);
                glFinish();
                std::printf("  Height %3d  bare FreeType %7.2f ms  read with uploads %7.2f ms  ratio %.3f (no target)  %ld faults\n",
                            f.height, f.bare * 1e3, f.read * 1e3, f.read / f.bare, f.faults);
            }
            window.requestClose();
        }
        Core::CreatorRegistry::destroy();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_fonts: %s\n", e.what());
        return 1;
    }
    return 0;
}
