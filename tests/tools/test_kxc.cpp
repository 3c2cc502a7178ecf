#include <gtest/gtest.h>

#include "scratch_dir.h"
#include "tools/run_tool.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "core/CreatorRegistry.h"
#include "core/KXCFormat.h"
#include "core/Registration.h"
#include "render/FontResource.h"
#include "effects/GLSLEffects.h"
#include "effects/Registration.h"
#include "effects/TrackResource.h"
#include "render/GLSLResource.h"
#include "render/Registration.h"

namespace {

using kxtest::run;

// The bytes of a literal, its zero bytes included, without the final one.
template <size_t N>
std::string bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

} // namespace

TEST(KxcTool, PackThenListAndReadBack) {
    const kxtest::ScratchDir scratch("kxc");
    const std::string dir = scratch.path() + "/";
    std::ofstream(dir + "one.txt") << "hello";
    std::ofstream(dir + "two.bin") << "xyz";
    for (const std::string& out : {dir + "packed.kxc", dir + "packed.kxz"}) {
        int status = 0;
        run(std::string(KXC_TOOL) + " pack " + out + " --int Height=32 " + dir + "one.txt music.ogg=" + dir + "two.bin",
            &status);
        ASSERT_EQ(status, 0);
        std::string listing = run(std::string(KXC_TOOL) + " list " + out, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(listing, "entries 2\nResource\tone.txt\t5\t0\tHeight=32\nResource\tmusic.ogg\t3\t0\n");

        Core::CreatorRegistry::destroy();
        Core::registerCreators();
        Core::KXCFormat kxc;
        kxc.open(out);
        auto r = kxc.find("music.ogg");
        ASSERT_TRUE(r);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->getData()), r->getSize()), "xyz");
        Core::CreatorRegistry::destroy();
    }
}

// The container reader's own refusal ends the listing with status 1; a
// missing command, with 2.
TEST(KxcTool, ErrorsEndWithStatus) {
    const kxtest::ScratchDir scratch("kxc");
    std::ofstream(scratch.file("text.kxc")) << "not a container";
    int status = 0;
    std::string msg = run(std::string(KXC_TOOL) + " list " + scratch.file("text.kxc"), &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(msg, "kxc: Unknown file type\n");
    run(std::string(KXC_TOOL), &status);
    EXPECT_EQ(status, 2);
}

// Listing reads every entry as the player does; fonts are read with FreeType
// alone (no window, no OpenGL context), and a broken one stops the listing.
TEST(KxcTool, ListsFontsWithoutAContext) {
    std::ifstream in(KX_DEMO_FONT, std::ios::binary);
    const std::string ttf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(ttf.empty());
    const kxtest::ScratchDir scratch("kxc");
    const std::string dir = scratch.path() + "/";
    Core::registerCreators();
    Rend::registerCreators();
    for (const bool broken : {false, true}) {
        Core::KXCFormat kxc;
        Core::Ref<Rend::FontResource> font(new Rend::FontResource);
        font->setName("font.ttf");
        const std::string bytes = broken ? ttf.substr(0, 64) : ttf;
        font->setData(bytes.data(), static_cast<uint32_t>(bytes.size()));
        kxc.add(Core::Ref<Core::Resource>(font));
        const std::string out = dir + "fonts.kxc";
        {
            std::ofstream os(out, std::ios::binary);
            kxc.write(os);
        }
        int status = 0;
        const std::string listing = run("env -u DISPLAY " + std::string(KXC_TOOL) + " list " + out, &status);
        if (broken) {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(listing, "kxc: FT_New_Face failed (there is probably a problem with your font file)\n");
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(listing, "entries 1\nFontResource\tfont.ttf\t" + std::to_string(ttf.size()) + "\t0\tHeight=12\n");
        }
    }
    Core::CreatorRegistry::destroy();
}

// kxc knows the program resource and the GLSL effects: a container holding
// both lists, the program keeping its text without a renderer.
TEST(KxcTool, ListsProgramsAndGLSLEffects) {
    const kxtest::ScratchDir scratch("kxc");
    const std::string path = scratch.file("glsl.kxc");
    const std::string text = "#vertexprogram\nv\n#fragmentprogram\nf";
    {
        Core::registerCreators();
        EFX::registerCreators();
        Rend::registerCreators();
        Core::KXCFormat kxc;
        Core::Ref<Rend::GLSLResource> program(new Rend::GLSLResource());
        program->setName("blur.glsl");
        program->setData(text.data(), static_cast<uint32_t>(text.size()));
        kxc.add(program);
        Core::Ref<EFX::Track> track(new EFX::Track());
        for (EFX::Node* e : std::initializer_list<EFX::Node*>{new EFX::BlurEffect(), new EFX::GlowEffect(),
                                                               new EFX::DisplacementEffect(), new EFX::TonemappingEffect()})
            track->addChild(Core::Ref<EFX::Node>(e));
        Core::Ref<EFX::TrackResource> tr(new EFX::TrackResource());
        tr->setTrack(track);
        kxc.add(tr);
        std::ofstream os(path, std::ios::binary);
        kxc.write(os);
        Core::CreatorRegistry::destroy();
    }
    int status = 0;
    const std::string listing = run(std::string(KXC_TOOL) + " list " + path, &status);
    EXPECT_EQ(status, 0) << listing;
    EXPECT_NE(listing.find("GLSLResource\tblur.glsl\t" + std::to_string(text.size()) + "\t0\n"), std::string::npos)
        << listing;
    EXPECT_NE(listing.find("TrackResource\ttrack.efx\t0\t100000\n"), std::string::npos) << listing;
}

// Names and string values are listed escaped as the player's messages quote
// them, but whole: a newline keeps each entry to its line, an escape never
// reaches the terminal. The container is written byte by byte: the header,
// then per entry its class, its properties, its name, its size and its bytes.
TEST(KxcTool, ListsStoredTextEscapedOneEntryALine) {
    const kxtest::ScratchDir scratch("kxc");
    const std::string path = scratch.file("names.kxc");
    const std::string longName(100, 'n');
    {
        std::ofstream os(path, std::ios::binary);
        os << bytes("KXFS\x10\0\x03\0\0\0") << bytes("Resource\0\0\0\0\0two\nlines\0\x02\0\0\0ab")
           << bytes("Resource\0\x01\0\0\0StringProperty\0Te\x1b[31mxt\0a\tb\\\0esc\x1b[2J\0\0\0\0\0")
           << bytes("Resource\0\0\0\0\0") << longName << bytes("\0\0\0\0\0");
    }
    const kxtest::Streams s = kxtest::runApart(std::string(KXC_TOOL) + " list " + path);
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.err, "");
    EXPECT_EQ(s.out, "entries 3\nResource\ttwo\\nlines\t2\t0\n"
                     "Resource\tesc\\x1b[2J\t0\t0\tTe\\x1b[31mxt=\"a\\tb\\\\\"\n"
                     "Resource\t" + longName + "\t0\t0\n");
}
