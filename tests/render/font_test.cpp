// Fonts without a context: the FreeType half against a bare FreeType load,
// the load's error table, hostile TrueType bytes, a mono BDF font written
// here, widths and measures, and the font resource with its registry.

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H

#include <climits>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/CreatorRegistry.h"
#include "core/Registration.h"
#include "render/Font.h"
#include "render/FontResource.h"
#include "render/Registration.h"

namespace {

using Core::Ref;
using Rend::Font;
using Rend::FontRegistry;
using Rend::FontResource;
using Rend::GlyphRaster;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const std::string& sans() {
    static const std::string bytes = readFile(std::string(KX_FONT_DIR) + "/DejaVuSans.ttf");
    return bytes;
}
const std::string& monoBold() {
    static const std::string bytes = readFile(std::string(KX_FONT_DIR) + "/DejaVuSansMono-Bold.ttf");
    return bytes;
}

std::vector<GlyphRaster> rasterise(const std::string& bytes, int height) {
    return Rend::rasteriseFont(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), height);
}

Ref<FontResource> fontResource(const std::string& name, const std::string& bytes, int height) {
    Ref<FontResource> r(new FontResource);
    r->setName(name);
    r->setData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    Core::dynamicRef<Core::IntegerProperty>(r->find("Height"))->setValue(height);
    return r;
}

// A 16-pixel mono BDF font (12 points at 96 dpi): 'A' an 8 x 4 pattern, ' '
// empty, 'W' a 1100-pixel bar (too wide for a texture), every other code the
// default character.
std::string monoBdf() {
    const std::string wide(1104 / 4, 'F'); // 1100 bits, whole bytes
    std::ostringstream s;
    s << "STARTFONT 2.1\n"
         "FONT -kx-test-medium-r-normal--16-120-96-96-c-80-iso10646-1\n"
         "SIZE 12 96 96\n"
         "FONTBOUNDINGBOX 8 16 0 -4\n"
         "STARTPROPERTIES 4\n"
         "FONT_ASCENT 12\n"
         "FONT_DESCENT 4\n"
         "PIXEL_SIZE 16\n"
         "DEFAULT_CHAR 32\n"
         "ENDPROPERTIES\n"
         "CHARS 3\n"
         "STARTCHAR space\nENCODING 32\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 0 0 0 0\nBITMAP\nENDCHAR\n"
         "STARTCHAR A\nENCODING 65\nSWIDTH 500 0\nDWIDTH 9 0\nBBX 8 4 1 2\nBITMAP\n"
         "81\nFF\n3C\n00\nENDCHAR\n"
         "STARTCHAR W\nENCODING 87\nSWIDTH 500 0\nDWIDTH 7 0\nBBX 1100 1 0 0\nBITMAP\n"
      << wide
      << "\nENDCHAR\n"
         "ENDFONT\n";
    return s.str();
}

const std::set<std::string>& loadMessages() {
    static const std::set<std::string> m = {
        "FT_Init_FreeType failed", "FT_New_Face failed (there is probably a problem with your font file)",
        "FT_Load_Glyph failed",    "FT_Get_Glyph failed",
        "FT_Glyph_To_Bitmap failed",
    };
    return m;
}

class FontTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(sans().empty()) << "DejaVu fonts missing: scripts/install-deps.sh installs fonts-dejavu-core";
        ASSERT_FALSE(monoBold().empty());
        Core::registerCreators();
        Rend::registerCreators();
    }
    void TearDown() override {
        FontRegistry::destroy();
        Core::CreatorRegistry::destroy();
    }
};

TEST(FontGlyphSide, SmallestPowerOfTwoNotBelow) {
    const int table[][2] = {{0, 1}, {1, 1}, {2, 2}, {5, 8}, {9, 16}, {16, 16}, {17, 32}, {1023, 1024}, {1024, 1024}};
    for (const auto& row : table) EXPECT_EQ(Rend::glyphTextureSide(row[0]), row[1]) << row[0];
}

// Widths, bearings and coverage are FreeType's own, at two sizes.
TEST_F(FontTest, GlyphsAreFreeTypesAtTheCharacterSize) {
    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    for (int height : {12, 32}) {
        SCOPED_TRACE(height);
        const std::vector<GlyphRaster> glyphs = rasterise(sans(), height);
        ASSERT_EQ(glyphs.size(), 128u);
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(sans().data()), FT_Long(sans().size()), 0, &face), 0);
        FT_Set_Char_Size(face, height * 64, height * 64, 96, 96);
        for (int c = 0; c < 128; ++c) {
            SCOPED_TRACE(c);
            ASSERT_EQ(FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER), 0);
            const FT_GlyphSlot slot = face->glyph;
            const GlyphRaster& g = glyphs[size_t(c)];
            EXPECT_EQ(g.advance, slot->advance.x >> 6);
            ASSERT_EQ(g.width, int(slot->bitmap.width));
            ASSERT_EQ(g.rows, int(slot->bitmap.rows));
            EXPECT_EQ(g.left, slot->bitmap_left);
            EXPECT_EQ(g.top, slot->bitmap_top);
            ASSERT_EQ(g.coverage.size(), size_t(g.width) * size_t(g.rows));
            for (int i = 0; i < g.rows; ++i)
                for (int j = 0; j < g.width; ++j)
                    ASSERT_EQ(g.coverage[size_t(i * g.width + j)], slot->bitmap.buffer[i * slot->bitmap.pitch + j]);
        }
        FT_Done_Face(face);
        // The space has no bitmap (a 1 x 1 texture, a zero quad) but advances.
        EXPECT_EQ(glyphs[' '].width, 0);
        EXPECT_EQ(glyphs[' '].rows, 0);
        EXPECT_GT(glyphs[' '].advance, 0);
        EXPECT_GT(glyphs['W'].advance, glyphs['i'].advance);
    }
    FT_Done_FreeType(lib);
}

TEST_F(FontTest, LoadErrorTable) {
    const std::string garbage(4096, '\x5a');
    const std::string head = sans().substr(0, 100);
    struct Row {
        const char* what;
        const std::string* bytes;
        int height;
        const char* message;
    };
    const Row rows[] = {
        // The height is checked before FreeType sees the bytes.
        {"height 0", &garbage, 0, "font height out of range"},
        {"height -1", &sans(), -1, "font height out of range"},
        {"height 257", &sans(), 257, "font height out of range"},
        {"height INT_MIN", &sans(), INT_MIN, "font height out of range"},
        {"height INT_MAX", &garbage, INT_MAX, "font height out of range"},
        {"no bytes", nullptr, 12, "FT_New_Face failed (there is probably a problem with your font file)"},
        {"not a font", &garbage, 12, "FT_New_Face failed (there is probably a problem with your font file)"},
        {"a header only", &head, 12, "FT_New_Face failed (there is probably a problem with your font file)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Font font;
        Ref<FontResource> res = fontResource("bad", r.bytes ? *r.bytes : std::string(), r.height);
        try {
            font.load(*res, r.height);
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), r.message);
        }
        EXPECT_EQ(font.getName(), "");
        EXPECT_TRUE(font.getWidths().empty());
    }
    // Both ends of the range load.
    for (int height : {1, 256}) EXPECT_EQ(rasterise(monoBold(), height).size(), 128u) << height;
}

// Cut and flipped TrueType bytes load or fail with a load message; under
// ASan nothing reads or writes outside its blocks.
TEST_F(FontTest, TruncatedAndFlippedTrueTypeFailCleanly) {
    const std::string& ttf = monoBold();
    std::mt19937 rng(11);
    int failures = 0, loads = 0;
    auto attempt = [&](const std::string& bytes) {
        try {
            const std::vector<GlyphRaster> glyphs = rasterise(bytes, 12);
            EXPECT_EQ(glyphs.size(), 128u);
            for (const GlyphRaster& g : glyphs) {
                EXPECT_LE(g.width, Rend::kMaxGlyphSide);
                EXPECT_LE(g.rows, Rend::kMaxGlyphSide);
                EXPECT_EQ(g.coverage.size(), size_t(g.width) * size_t(g.rows));
            }
            ++loads;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(loadMessages().count(e.what()), 1u) << e.what();
            ++failures;
        }
    };
    for (int i = 1; i <= 40; ++i) attempt(ttf.substr(0, ttf.size() * size_t(i) / 41));
    std::uniform_int_distribution<size_t> at(0, ttf.size() - 1);
    std::uniform_int_distribution<int> bit(0, 7);
    for (int i = 0; i < 120; ++i) {
        std::string bytes = ttf;
        // The table directory and the glyph tables near the front both get hit.
        const size_t pos = i % 3 == 0 ? at(rng) % 1024 : at(rng);
        for (int k = 0; k < 4; ++k) bytes[(pos + size_t(k) * 37) % bytes.size()] ^= char(1 << bit(rng));
        attempt(bytes);
    }
    EXPECT_GT(failures, 0);
    EXPECT_GT(loads, 0);
}

TEST_F(FontTest, MonoBdfIsScaledToFullCoverage) {
    const std::vector<GlyphRaster> glyphs = rasterise(monoBdf(), 12);
    const GlyphRaster& a = glyphs['A'];
    EXPECT_EQ(a.advance, 9);
    ASSERT_EQ(a.width, 8);
    ASSERT_EQ(a.rows, 4);
    EXPECT_EQ(a.left, 1);
    EXPECT_EQ(a.top, 6); // bottom at 2 above the baseline, 4 rows high
    const char* pattern[] = {"X......X", "XXXXXXXX", "..XXXX..", "........"};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j)
            EXPECT_EQ(a.coverage[size_t(i * 8 + j)], pattern[i][j] == 'X' ? 255 : 0) << i << "," << j;
    // Too wide for a texture: the empty glyph, with its advance.
    EXPECT_EQ(glyphs['W'].width, 0);
    EXPECT_EQ(glyphs['W'].rows, 0);
    EXPECT_TRUE(glyphs['W'].coverage.empty());
    EXPECT_EQ(glyphs['W'].advance, 7);
    EXPECT_EQ(glyphs[' '].advance, 8);
    // Codes the font lacks take its default character's glyph.
    EXPECT_EQ(glyphs['q'].advance, glyphs[' '].advance);
}

// A glyph whose bitmap lines are missing (its BBX runs into the hex): FreeType
// sizes the glyph but gives it no pixels. The glyph is empty, never read.
TEST_F(FontTest, GlyphWithoutPixelsIsEmpty) {
    const std::string bdf =
        "STARTFONT 2.1\nFONT -kx-test-medium-r-normal--16-120-96-96-c-80-iso10646-1\nSIZE 12 96 96\n"
        "FONTBOUNDINGBOX 8 16 0 -4\nSTARTPROPERTIES 4\nFONT_ASCENT 12\nFONT_DESCENT 4\nPIXEL_SIZE 16\n"
        "DEFAULT_CHAR 32\nENDPROPERTIES\nCHARS 3\nSTARTCHAR space\nENCODING 32\nSWIDTH 500 0\nDWIDTH 8 0\n"
        "BBX 0 0 0 0\nBITMAP\nENDCHAR\nSTARTCHAR A\nENCODING 65\nSWIDTH 500 0\nDWIDTH 9 0\n"
        "BBX 8 4 1 2FFFFFFFFFFFFFFFFFFFF\nENDCHAR\nENDFONT\n";
    std::vector<GlyphRaster> glyphs;
    try {
        glyphs = rasterise(bdf, 12);
    } catch (const std::runtime_error&) {
        return;  // a load message is as good an answer
    }
    ASSERT_EQ(glyphs.size(), 128u);
    EXPECT_EQ(glyphs['A'].coverage.size(), size_t(glyphs['A'].width) * size_t(glyphs['A'].rows));
}

TEST_F(FontTest, RowsFollowThePitch) {
    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    // Two rows of three grey bytes in rows of four, stored bottom row first.
    unsigned char bytes[8] = {4, 5, 6, 99, 1, 2, 3, 99};
    FT_Bitmap up;
    FT_Bitmap_Init(&up);
    up.width = 3;
    up.rows = 2;
    up.pitch = -4;
    up.buffer = bytes;
    up.num_grays = 256;
    up.pixel_mode = FT_PIXEL_MODE_GRAY;
    GlyphRaster g;
    Rend::copyGlyphCoverage(lib, up, g);
    EXPECT_EQ(g.coverage, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    up.pitch = 4;
    Rend::copyGlyphCoverage(lib, up, g);
    EXPECT_EQ(g.coverage, (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));
    // 2-bit grey: levels 0-3 become 0-255.
    unsigned char packed[1] = {0x1B}; // 00 01 10 11
    FT_Bitmap grey2;
    FT_Bitmap_Init(&grey2);
    grey2.width = 4;
    grey2.rows = 1;
    grey2.pitch = 1;
    grey2.buffer = packed;
    grey2.num_grays = 4;
    grey2.pixel_mode = FT_PIXEL_MODE_GRAY2;
    Rend::copyGlyphCoverage(lib, grey2, g);
    EXPECT_EQ(g.coverage, (std::vector<uint8_t>{0, 85, 170, 255}));
    FT_Done_FreeType(lib);
}

TEST_F(FontTest, WidthsAndMeasures) {
    Font font;
    font.load(*fontResource("sans", sans(), 20), 20);
    EXPECT_EQ(font.getName(), "sans");
    EXPECT_EQ(font.getHeight(), 20.0f);
    ASSERT_EQ(font.getWidths().size(), 128u);
    // Read without a context: no OpenGL object yet.
    EXPECT_FALSE(font.isUploaded());
    EXPECT_EQ(font.getListBase(), 0u);
    const int a = font.getCharWidth('A'), b = font.getCharWidth('B');
    EXPECT_GT(a, 0);
    for (int c = 128; c < 256; ++c) EXPECT_EQ(font.getCharWidth(static_cast<unsigned char>(c)), 0) << c;
    struct Row {
        std::string text;
        int width, height;
    };
    const Row rows[] = {
        {"", 0, 20},
        {"AB", a + b, 20},
        {"A\nAB", a + b, 40},
        {"AB\nA", a + b, 40},
        {"A\n\n", a, 60},
        {std::string("A\xC8") + char(-1) + "B", a + b, 20}, // codes 128-255 count 0
    };
    for (const Row& r : rows) {
        int w = -1, h = -1;
        font.measure(r.text, w, h);
        EXPECT_EQ(w, r.width) << r.text;
        EXPECT_EQ(h, r.height) << r.text;
    }
    // Drawing without lists of its own calls nothing.
    font.draw(0, 0, "AB");
}

TEST_F(FontTest, UnloadedFontWidthLookupFails) {
    Font font;
    EXPECT_EQ(font.getCharWidth(200), 0);
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(
        {
            try {
                font.getCharWidth('A');
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "font width lookup error");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "SIZE: 0 GLYPH:A\n");
    int w = 0, h = 0;
    EXPECT_THROW(font.measure("x", w, h), std::runtime_error);
}

TEST_F(FontTest, FailedLoadKeepsTheFontAsItWas) {
    Font font;
    font.load(*fontResource("first", monoBold(), 16), 16);
    const std::vector<int32_t> widths = font.getWidths();
    EXPECT_THROW(font.load(*fontResource("second", "junk", 16), 16), std::runtime_error);
    EXPECT_THROW(font.load(*fontResource("third", monoBold(), 300), 300), std::runtime_error);
    EXPECT_EQ(font.getName(), "first");
    EXPECT_EQ(font.getHeight(), 16.0f);
    EXPECT_EQ(font.getWidths(), widths);
}

// Written and read as the container does: the plain resource bytes, then a
// font of the resource's name in the registry; a failed read adds nothing.
TEST_F(FontTest, ResourceReadFillsTheRegistry) {
    Ref<FontResource> fresh(new FontResource);
    EXPECT_EQ(fresh->getKey(), 0);
    EXPECT_EQ(fresh->getHeight(), 12);
    EXPECT_EQ(Core::CreatorRegistry::instance().className(*fresh), "FontResource");

    std::stringstream ss;
    Core::writeObject<Core::Resource>(ss, Ref<Core::Resource>(fontResource("mono.bdf", monoBdf(), 12)));
    Core::writeObject<Core::Resource>(ss, Ref<Core::Resource>(fontResource("big", monoBold(), 48)));
    Core::writeObject<Core::Resource>(ss, Ref<Core::Resource>(fontResource("broken", "not a font", 12)));
    const std::string written = ss.str();

    Ref<FontResource> bdf = Core::readObject<FontResource>(ss);
    Ref<FontResource> big = Core::readObject<FontResource>(ss);
    EXPECT_THROW(Core::readObject<FontResource>(ss), std::runtime_error);
    ASSERT_EQ(FontRegistry::instance().size(), 2u);
    Ref<Font> f = FontRegistry::instance().find("mono.bdf");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->getHeight(), 12.0f);
    EXPECT_EQ(f->getCharWidth('A'), 9);
    EXPECT_EQ(FontRegistry::instance().find("big")->getHeight(), 48.0f);
    EXPECT_FALSE(FontRegistry::instance().find("Big"));
    EXPECT_FALSE(FontRegistry::instance().find("broken"));

    // The same font twice is listed once.
    FontRegistry::instance().add(f);
    EXPECT_EQ(FontRegistry::instance().size(), 2u);

    // Writing is the plain resource write: the bytes come back unchanged.
    std::stringstream again;
    Core::writeObject<Core::Resource>(again, Ref<Core::Resource>(bdf));
    Core::writeObject<Core::Resource>(again, Ref<Core::Resource>(big));
    EXPECT_EQ(again.str(), written.substr(0, again.str().size()));
}

} // namespace
