/*
 * Rasterises the character codes 0 to kGlyphs-1 of an in-memory FreeType face at a given height
 * into 8-bit coverage, then turns each glyph into a power-of-two RGBA texture and a display list.
 * load() rasterises first, then drops the old GL objects and keeps the new glyphs pending;
 * upload() runs at once when a context is current, otherwise begin() runs it later. begin() sets
 * the text state and the list base, draw() calls one list per byte of each line, and end() pops
 * the state again.
 */
#include "render/Font.h"

#include <GL/glew.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_GLYPH_H

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "platform/gl_context.h"
#include "render/DrawingWatcher.h"

namespace Rend {

namespace {

// FreeType objects released on every way out of a load.
struct FtLibrary {
    FT_Library lib = nullptr;
    ~FtLibrary() {
        if (lib) FT_Done_FreeType(lib);
    }
};
struct FtFace {
    FT_Face face = nullptr;
    ~FtFace() {
        if (face) FT_Done_Face(face);
    }
};
struct FtGlyph {
    FT_Glyph glyph = nullptr;
    ~FtGlyph() {
        if (glyph) FT_Done_Glyph(glyph);
    }
};
struct FtBitmap {
    explicit FtBitmap(FT_Library l) : lib(l) { FT_Bitmap_Init(&bitmap); }
    ~FtBitmap() { FT_Bitmap_Done(lib, &bitmap); }
    FT_Library lib;
    FT_Bitmap bitmap;
};

// Saturates a FreeType long to the int32 range, so a huge advance such as 2^40 becomes 2147483647
// instead of wrapping.
int32_t clampToInt32(long v) {
    return static_cast<int32_t>(std::clamp<long>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Fills g for one character code: the advance always, and the coverage, left and top only when the
// glyph box fits within kMaxGlyphSide; any FreeType failure throws, and the wrapper frees the
// glyph on the way out.
void rasteriseGlyph(FT_Library lib, FT_Face face, int code, GlyphRaster& g) {
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, static_cast<FT_ULong>(code)), FT_LOAD_DEFAULT) != 0)
        throw std::runtime_error("FT_Load_Glyph failed");
    FtGlyph glyph;
    if (FT_Get_Glyph(face->glyph, &glyph.glyph) != 0) throw std::runtime_error("FT_Get_Glyph failed");
    // advance.x is 26.6 fixed point, so shifting by 6 gives whole pixels, e.g. 640 becomes 10.
    g.advance = clampToInt32(face->glyph->advance.x >> 6);

    // A glyph box too large for a texture keeps the empty one.
    FT_BBox box;
    FT_Glyph_Get_CBox(glyph.glyph, FT_GLYPH_BBOX_PIXELS, &box);
    // The differences are taken in double so extreme box coordinates cannot overflow the
    // subtraction.
    if (static_cast<double>(box.xMax) - static_cast<double>(box.xMin) > kMaxGlyphSide ||
        static_cast<double>(box.yMax) - static_cast<double>(box.yMin) > kMaxGlyphSide)
        return;

    // The outline glyph is replaced in place (the last argument destroys the old one), so the
    // wrapper now owns the bitmap glyph.
    if (FT_Glyph_To_Bitmap(&glyph.glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0 ||
        glyph.glyph->format != FT_GLYPH_FORMAT_BITMAP)
        throw std::runtime_error("FT_Glyph_To_Bitmap failed");
    const FT_BitmapGlyph bitmap = reinterpret_cast<FT_BitmapGlyph>(glyph.glyph);
    // The rendered box may round one pixel past the outline's.
    if (bitmap->bitmap.width > unsigned(kMaxGlyphSide) || bitmap->bitmap.rows > unsigned(kMaxGlyphSide)) return;
    copyGlyphCoverage(lib, bitmap->bitmap, g);
    g.left = bitmap->left;
    g.top = bitmap->top;
}

// Tight pixel rows for the glyph uploads, whatever the context's unpack state.
class GlyphUnpack {
public:
    // Saves the client pixel-store state for the destructor to put back; zero row length and skips
    // make each texel row start right after the previous one.
    GlyphUnpack() {
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    }
    ~GlyphUnpack() { glPopClientAttrib(); }
    GlyphUnpack(const GlyphUnpack&) = delete;
    GlyphUnpack& operator=(const GlyphUnpack&) = delete;
};

// Works on whatever is bound to GL_TEXTURE_2D; it runs both at upload and inside each glyph's
// list, so drawing sets the parameters and env mode again.
void setGlyphParameters() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
}

} // namespace

// Produces tight top-down rows of 0..255 coverage from any FreeType bitmap: sources other than
// 256-level gray are converted first, then their levels are rescaled to 255.
void copyGlyphCoverage(FT_Library lib, const FT_Bitmap& source, GlyphRaster& g) {
    FtBitmap converted(lib);
    const FT_Bitmap* bm = &source;
    // A glyph without pixels (a damaged face can leave the buffer out while
    // giving a size) has no coverage; the converter would read through it.
    if (!source.buffer || source.width == 0 || source.rows == 0) {
        g.width = g.rows = 0;
        g.coverage.clear();
        return;
    }
    if (source.pixel_mode != FT_PIXEL_MODE_GRAY || source.num_grays != 256) {
        if (FT_Bitmap_Convert(lib, &source, &converted.bitmap, 1) != 0)
            throw std::runtime_error("FT_Glyph_To_Bitmap failed");
        bm = &converted.bitmap;
    }
    const int width = static_cast<int>(bm->width), rows = static_cast<int>(bm->rows);
    g.width = width;
    g.rows = rows;
    g.coverage.assign(static_cast<size_t>(width) * static_cast<size_t>(rows), 0);
    if (width == 0 || rows == 0 || !bm->buffer) return;
    const int levels = bm->num_grays;
    // Scales levels to the full range, e.g. with 4 grays maxLevel is 3 and a source value of 2
    // becomes 2*255/3 = 170; values above maxLevel are clamped first.
    const int maxLevel = levels > 1 ? levels - 1 : 255;
    // The stride between rows is the pitch's magnitude; its sign only gives the row order.
    const long pitch = std::labs(static_cast<long>(bm->pitch));
    for (int i = 0; i < rows; ++i) {
        // A negative pitch stores rows bottom-up, so output row i reads source row rows-1-i to
        // stay top-down.
        const long row = bm->pitch < 0 ? rows - 1 - i : i;
        const uint8_t* src = bm->buffer + row * pitch;
        uint8_t* dst = &g.coverage[static_cast<size_t>(i) * static_cast<size_t>(width)];
        if (maxLevel == 255) {
            std::copy(src, src + width, dst);
        } else {
            for (int j = 0; j < width; ++j) dst[j] = static_cast<uint8_t>(std::min(int(src[j]), maxLevel) * 255 / maxLevel);
        }
    }
}

// Smallest power of two not below n: 1 for 0 or 1, 8 for 5, 16 for 16.
int glyphTextureSide(int n) {
    int side = 1;
    while (side < n) side <<= 1;
    return side;
}

// Every code from 0 to kGlyphs-1 is rasterised; any error throws, with the library and face
// wrappers freeing their objects.
std::vector<GlyphRaster> rasteriseFont(const uint8_t* data, size_t size, int height) {
    if (height < Font::kMinHeight || height > Font::kMaxHeight) throw std::runtime_error("font height out of range");
    FtLibrary library;
    if (FT_Init_FreeType(&library.lib) != 0) throw std::runtime_error("FT_Init_FreeType failed");
    FtFace face;
    // FreeType takes the size as a signed long; an empty block is no font.
    if (!data || size == 0 || size > size_t(std::numeric_limits<long>::max()) ||
        FT_New_Memory_Face(library.lib, data, static_cast<FT_Long>(size), 0, &face.face) != 0)
        throw std::runtime_error("FT_New_Face failed (there is probably a problem with your font file)");
    // The size is in 26.6 points at 96 dpi, so the pixel size is height*96/72, e.g. 12 gives 16
    // pixels.
    FT_Set_Char_Size(face.face, height * 64, height * 64, 96, 96);
    std::vector<GlyphRaster> glyphs(Font::kGlyphs);
    for (int c = 0; c < Font::kGlyphs; ++c) rasteriseGlyph(library.lib, face.face, c, glyphs[static_cast<size_t>(c)]);
    return glyphs;
}

Font::~Font() { releaseGL(); }

// Rasterising before anything else means a throw leaves the previous font whole; only after
// success are its GL objects released and widths, name and glyphs replaced.
void Font::load(const Core::Resource& resource, int height) {
    std::vector<GlyphRaster> glyphs = rasteriseFont(resource.getData(), resource.getSize(), height);
    releaseGL();
    height_ = static_cast<float>(height);
    widths_.clear();
    for (const GlyphRaster& g : glyphs) widths_.push_back(g.advance);
    name_ = resource.getName();
    pending_ = std::move(glyphs);
    // Without a current context the glyphs stay in pending_ until begin() uploads them.
    if (Platform::hasCurrentContext()) upload();
}

// Works only when pending_ holds all kGlyphs glyphs, and returns with them kept if glGenLists
// fails. Each list draws its quad from the pen position and then moves the pen by the advance, so
// consecutive list calls lay out a line.
void Font::upload() {
    if (pending_.size() != size_t(kGlyphs)) return;
    const GLuint base = glGenLists(kGlyphs);
    if (base == 0) return;
    // Zero-filled so getTexture never returns an unset entry.
    textures_.reset(new uint32_t[kGlyphs]());
    glGenTextures(kGlyphs, reinterpret_cast<GLuint*>(textures_.get()));
    listBase_ = base;

    GlyphUnpack unpack;
    std::vector<uint8_t> texels;
    for (int c = 0; c < kGlyphs; ++c) {
        const GlyphRaster& g = pending_[static_cast<size_t>(c)];
        // Sides round up to powers of two, so a 5x9 glyph sits in the top-left of an 8x16 texture
        // with the rest zero.
        const int w = glyphTextureSide(g.width), h = glyphTextureSide(g.rows);
        // The coverage goes to all four channels, as luminance-alpha texels
        // would expand into the RGBA texture; given RGBA bytes, Mesa copies
        // them instead of converting each texel, which costs llvmpipe about
        // six times the copy.
        texels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
        for (int i = 0; i < g.rows; ++i)
            for (int j = 0; j < g.width; ++j) {
                const uint8_t v = g.coverage[static_cast<size_t>(i) * static_cast<size_t>(g.width) + static_cast<size_t>(j)];
                uint8_t* t = &texels[(static_cast<size_t>(i) * static_cast<size_t>(w) + static_cast<size_t>(j)) * 4];
                t[0] = t[1] = t[2] = t[3] = v;
            }
        // The upload's bind, not drawing's.
        glBindTexture(GL_TEXTURE_2D, textures_[c]);
        setGlyphParameters();
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());

        // s and t cover just the glyph's part of the texture, e.g. 5/8 and 9/16.
        const float s = static_cast<float>(g.width) / static_cast<float>(w);
        const float t = static_cast<float>(g.rows) / static_cast<float>(h);
        const float width = static_cast<float>(g.width), top = static_cast<float>(g.top);
        // The quad runs from -top at the first bitmap row to rows - top, e.g. top 7 and 9 rows
        // gives -7 to 2 around the pen's y.
        const float bottom = static_cast<float>(g.rows) - top;
        glNewList(base + static_cast<GLuint>(c), GL_COMPILE);
        // Recorded in the list; draw() binds the glyph that stays bound
        // for drawing.
        glBindTexture(GL_TEXTURE_2D, textures_[c]);
        setGlyphParameters();
        glPushMatrix();
        // Applies the left bearing only inside the push, so it does not carry into the next glyph.
        glTranslatef(static_cast<float>(g.left), 0, 0);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(0, -top);
        glTexCoord2f(0, t);
        glVertex2f(0, bottom);
        glTexCoord2f(s, t);
        glVertex2f(width, bottom);
        glTexCoord2f(s, 0);
        glVertex2f(width, -top);
        glEnd();
        glPopMatrix();
        // Outside the push and pop, so the advance moves the pen for the next list.
        glTranslatef(static_cast<float>(g.advance), 0, 0);
        glEndList();
    }
    // The coverage is no longer needed once in textures, and an empty pending_ keeps begin() from
    // uploading again.
    pending_.clear();
    pending_.shrink_to_fit();
}

// GL names can only be deleted with a context current; without one they are dropped undeleted, and
// a zero listBase_ marks no lists.
void Font::releaseGL() {
    if (listBase_ != 0 && Platform::hasCurrentContext()) {
        glDeleteLists(listBase_, kGlyphs);
        glDeleteTextures(kGlyphs, reinterpret_cast<const GLuint*>(textures_.get()));
    }
    listBase_ = 0;
    textures_.reset();
    pending_.clear();
}

// Returns 0 before upload or for a code outside 0..kGlyphs-1.
uint32_t Font::getTexture(int code) const {
    if (!textures_ || code < 0 || code >= kGlyphs) return 0;
    return textures_[code];
}

// Codes at or above kGlyphs measure as 0; a missing width table, as before any load, throws.
int Font::getCharWidth(unsigned char code) const {
    if (code >= kGlyphs) return 0;
    if (widths_.size() < size_t(kGlyphs)) {
        std::cout << "SIZE: " << widths_.size() << " GLYPH:" << static_cast<char>(code) << std::endl;
        throw std::runtime_error("font width lookup error");
    }
    return widths_[code];
}

// Width is the widest line's sum of advances, height the line count times height_, e.g. "ab\nc"
// with advances 5, 6, 7 and height 12 gives 11 x 24.
void Font::measure(const std::string& text, int& width, int& height) const {
    // Hostile fonts may carry huge advances: sum wide, clamp once.
    int64_t widest = 0, line = 0;
    int breaks = 0;
    for (char ch : text) {
        if (ch == '\n') {
            widest = std::max(widest, line);
            line = 0;
            ++breaks;
            continue;
        }
        line += getCharWidth(static_cast<unsigned char>(ch));
    }
    widest = std::max(widest, line);
    width = static_cast<int>(std::clamp<int64_t>(widest, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    height = static_cast<int>(static_cast<float>(breaks + 1) * height_);
}

// Needs begin() first for the list base. Each line starts at y + i * height_ * kLineSpacing, and
// bytes at or above kGlyphs are dropped since they have no list.
void Font::draw(float x, float y, const std::string& text) const {
    // Without lists of its own the base would call another font's.
    if (!isUploaded()) return;
    std::string codes;
    size_t start = 0;
    for (int i = 0;; ++i) {
        const size_t stop = text.find('\n', start);
        const size_t end = stop == std::string::npos ? text.size() : stop;
        codes.clear();
        for (size_t k = start; k < end; ++k)
            if (static_cast<unsigned char>(text[k]) < kGlyphs) codes.push_back(text[k]);
        // The lists bind each glyph and set its parameters; the last stays
        // bound, where other drawing may change it: it is bound for drawing
        // here first, before its list sets it.
        if (!codes.empty())
            bindTextureForDrawing(GL_TEXTURE_2D, textures_[static_cast<unsigned char>(codes.back())]);
        glPushMatrix();
        glTranslatef(x, y + static_cast<float>(i) * height_ * kLineSpacing, 0);
        // Each byte is an offset from the list base begin() set, so it selects that glyph's list.
        glCallLists(static_cast<GLsizei>(codes.size()), GL_UNSIGNED_BYTE, codes.data());
        glPopMatrix();
        if (stop == std::string::npos) break;
        start = stop + 1;
    }
}

// Uploads pending glyphs once a context is current, then pushes the list, enable, transform and
// current state that end() pops; the alpha test skips fully transparent texels.
void Font::begin() {
    if (!isUploaded() && !pending_.empty()) upload();
    glPushAttrib(GL_LIST_BIT | GL_ENABLE_BIT | GL_TRANSFORM_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0);
    glListBase(listBase_);
}

// After popping what begin() pushed, leaves depth testing off and depth writes disabled for the
// drawing that follows.
void Font::end() const {
    glPopAttrib();
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
}

} // namespace Rend
