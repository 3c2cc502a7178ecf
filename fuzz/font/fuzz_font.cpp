// Feeds arbitrary bytes, as a font file, to the FreeType half of a font load
// at the resource's default height. A crash, a sanitizer report, a glyph out
// of its bounds or an exception other than the load's own is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "render/Font.h"

namespace {

const char* const kMessages[] = {
    "FT_Init_FreeType failed",
    "FT_New_Face failed (there is probably a problem with your font file)",
    "FT_Load_Glyph failed",
    "FT_Get_Glyph failed",
    "FT_Glyph_To_Bitmap failed",
};

bool isLoadMessage(const char* what) {
    for (const char* m : kMessages)
        if (std::strcmp(what, m) == 0) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const std::vector<Rend::GlyphRaster> glyphs = Rend::rasteriseFont(data, size, 12);
        if (glyphs.size() != size_t(Rend::Font::kGlyphs)) std::abort();
        for (const Rend::GlyphRaster& g : glyphs) {
            if (g.width < 0 || g.rows < 0 || g.width > Rend::kMaxGlyphSide || g.rows > Rend::kMaxGlyphSide) std::abort();
            if (g.coverage.size() != size_t(g.width) * size_t(g.rows)) std::abort();
        }
    } catch (const std::runtime_error& e) {
        if (!isLoadMessage(e.what())) std::abort();
    }
    return 0;
}
