#pragma once
// Fonts: the 128 ASCII codes of a font file rasterised once by FreeType into
// one texture and one display list per code, so that a line of text is one
// glCallLists. Fonts live in the font registry (found by exact name).
//
// A load has two halves: the FreeType half (rasteriseFont) needs no OpenGL;
// the OpenGL half (textures and lists) runs when a context is current, at the
// load or else at the first begin() that has one. The container tool and the
// fuzz targets thus read fonts with FreeType alone.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Countable.h"
#include "core/Registry.h"
#include "core/Resource.h"

struct FT_Bitmap_;
struct FT_LibraryRec_;

namespace Rend {

// One glyph as FreeType rendered it: coverage bytes, top row first.
struct GlyphRaster {
    int width = 0;   // bitmap size in pixels
    int rows = 0;
    int left = 0;    // bearings: left of the pen, top above the baseline
    int top = 0;
    int advance = 0; // horizontal advance in whole pixels (26.6 >> 6)
    std::vector<uint8_t> coverage; // rows x width bytes, 0 to 255
};

// Copies a rendered FreeType bitmap into the glyph's size and coverage, top
// row first. Rows are addressed by the pitch (a negative pitch stores the
// bottom row first); any bitmap but 8-bit grey is converted with
// FT_Bitmap_Convert and scaled to 0-255 (a failed conversion throws
// "FT_Glyph_To_Bitmap failed").
void copyGlyphCoverage(FT_LibraryRec_* library, const FT_Bitmap_& bitmap, GlyphRaster& glyph);

// The smallest power of two not below n, at least 1.
int glyphTextureSide(int n);

// The largest glyph side (pixels) that gets a texture; a bigger glyph box
// gets the 1 x 1 empty texture and keeps its advance.
constexpr int kMaxGlyphSide = 1024;

// The FreeType half of a load: the glyphs of codes 0 to 127 of a font file
// in memory at `height` pixels (26.6 character size at 96 dpi). Throws
// "font height out of range" for a height outside 1 ... 256 (before FreeType
// runs), and the FreeType messages "FT_Init_FreeType failed", "FT_New_Face
// failed (there is probably a problem with your font file)", "FT_Load_Glyph
// failed", "FT_Get_Glyph failed" and "FT_Glyph_To_Bitmap failed". FreeType's
// library and face are released whatever happens.
std::vector<GlyphRaster> rasteriseFont(const uint8_t* data, size_t size, int height);

class Font : public Core::Countable {
public:
    static constexpr int kGlyphs = 128;
    static constexpr int kMinHeight = 1;
    static constexpr int kMaxHeight = 256;
    // Lines of drawn text are this many heights apart (100 / 63).
    static constexpr float kLineSpacing = 1.5873016f;

    Font() = default;
    // Deletes the 128 lists and textures (when a context is current to do it).
    ~Font() override;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Builds the font from the resource's bytes at `height` pixels and takes
    // the resource's name. A failed load (see rasteriseFont) leaves the font
    // as it was.
    void load(const Core::Resource& resource, int height);

    // The advance width of a code (an unsigned byte): 0 for codes 128 to
    // 255. On a font that was never loaded, prints "SIZE: <n> GLYPH:<c>" and
    // throws "font width lookup error".
    int getCharWidth(unsigned char code) const;
    // Splits the text at "\n": width is the widest line's sum of widths,
    // height (line breaks + 1) x the font height.
    void measure(const std::string& text, int& width, int& height) const;
    // Each line i at (x, y + i x height x kLineSpacing), one glCallLists per
    // line; codes 128 to 255 are left out. begin() comes first.
    void draw(float x, float y, const std::string& text) const;
    // Pushes the list, enable, transform and current bits, sets up blended,
    // alpha-tested, untextured-light 2D drawing and the list base. The caller
    // sets up a y-down projection.
    void begin();
    // Pops the bits; depth testing and depth writes stay off afterwards.
    void end() const;

    const std::string& getName() const { return name_; }
    float getHeight() const { return height_; }
    const std::vector<int32_t>& getWidths() const { return widths_; }
    // The first of the 128 display lists, 0 while the OpenGL half has not run.
    uint32_t getListBase() const { return listBase_; }
    // The texture of a code below 128, 0 while the OpenGL half has not run.
    uint32_t getTexture(int code) const;
    bool isUploaded() const { return listBase_ != 0; }

private:
    void upload();
    void releaseGL();

    std::string name_;
    std::unique_ptr<uint32_t[]> textures_;
    uint32_t listBase_ = 0;
    float height_ = 0.0f;
    std::vector<int32_t> widths_;
    // Glyphs read without a current context, waiting for the OpenGL half.
    std::vector<GlyphRaster> pending_;
};

using FontRegistry = Core::Registry<Font>;

} // namespace Rend
