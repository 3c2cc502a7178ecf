// kxsnap: frames of a container at given times, through the player's start-up.
#include <gtest/gtest.h>

#include "scratch_dir.h"
#include "tools/run_tool.h"
#include <png.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using kxtest::run;

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Png {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
};

Png readPng(const std::string& path) {
    Png p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
    image.format = PNG_FORMAT_RGBA;
    p.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr)) return Png();
    p.width = static_cast<int>(image.width);
    p.height = static_cast<int>(image.height);
    return p;
}

const std::string kTool = KXSNAP_TOOL;

} // namespace

TEST(Kxsnap, FramesAndSheetAreTheSameBytesForTheSameSeed) {
    const kxtest::ScratchDir da("kxsnap-a"), db("kxsnap-b");
    const std::string a = da.path(), b = db.path();
    int status = 0;
    std::string out = run(kTool + " --sheet " + a + "/sheet.png " SAMPLE " " + a + " 0.5 3 7.25 12.5 16", &status);
    ASSERT_EQ(status, 0) << out;
    out = run(kTool + " --seed 1 " SAMPLE " " + b + " 16 0.5 3 7.25 12.5", &status);
    ASSERT_EQ(status, 0) << out;
    for (const char* f : {"frame-000500.png", "frame-003000.png", "frame-007250.png", "frame-012500.png",
                          "frame-016000.png"}) {
        SCOPED_TRACE(f);
        Png p = readPng(a + "/" + f);
        EXPECT_EQ(p.width, 800);
        EXPECT_EQ(p.height, 600);
        EXPECT_EQ(readAll(a + "/" + f), readAll(b + "/" + f));
    }
    // Five frames at a quarter of each side, four per row.
    Png sheet = readPng(a + "/sheet.png");
    EXPECT_EQ(sheet.width, 800);
    EXPECT_EQ(sheet.height, 300);
}

TEST(Kxsnap, SizeOption) {
    const kxtest::ScratchDir scratch("kxsnap-size");
    const std::string d = scratch.path();
    int status = 0;
    std::string out = run(kTool + " --size 320x200 " SAMPLE " " + d + " 1", &status);
    ASSERT_EQ(status, 0) << out;
    Png p = readPng(d + "/frame-001000.png");
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, 200);
}

TEST(Kxsnap, StatusOneWithThePlayersMessageAndTwoOnUsage) {
    const kxtest::ScratchDir scratch("kxsnap-errors");
    const std::string d = scratch.path();
    int status = 0;
    std::string out = run(kTool + " " + d + "/absent.kxc " + d + " 1", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("std::runtime_error: Unable to open KXC file"), std::string::npos) << out;
    {
        std::ofstream(d + "/junk.kxc") << "not a container";
    }
    run(kTool + " " + d + "/junk.kxc " + d + " 1", &status);
    EXPECT_EQ(status, 1);
    for (const std::string& args : {std::string(), std::string(SAMPLE " ") + d, std::string(SAMPLE " ") + d + " x",
                                    std::string(SAMPLE " ") + d + " -1", "--size 10 " SAMPLE " " + d + " 1",
                                    "--seed q " SAMPLE " " + d + " 1", "--bogus " SAMPLE " " + d + " 1"}) {
        run(kTool + " " + args, &status);
        EXPECT_EQ(status, 2) << args;
    }
}

// Every second of the sample shows a picture across the screen, also when
// the driver has no subtractive blending (the draw modes then draw opaque).
TEST(Kxsnap, TheSampleHasNoBlackFrames) {
    for (const std::string env : {"", "MESA_EXTENSION_OVERRIDE=-GL_EXT_blend_subtract "}) {
        SCOPED_TRACE(env);
        const kxtest::ScratchDir scratch(env.empty() ? "kxsnap-sample" : "kxsnap-sample-opaque");
        const std::string d = scratch.path();
        std::string times;
        for (int i = 0; i < 20; ++i) times += " " + std::to_string(i) + ".5";
        int status = 0;
        std::string out = run("env " + env + kTool + " " SAMPLE " " + d + times, &status);
        // Mesa 22 cannot switch subtractive blending off; asked to, it reports
        // fewer extensions, required ones among them.
        if (!env.empty() && status == 1 && out.find("You are missing some OpenGL extensions") != std::string::npos) {
            std::printf("skipped the opaque run: the driver drops required extensions under the override\n");
            continue;
        }
        ASSERT_EQ(status, 0) << out;
        for (int i = 0; i < 20; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/frame-%06d.png", i * 1000 + 500);
            Png p = readPng(d + name);
            ASSERT_EQ(p.width, 800) << name;
            size_t dark = 0;
            for (size_t px = 0; px < p.rgba.size(); px += 4)
                dark += p.rgba[px] < 16 && p.rgba[px + 1] < 16 && p.rgba[px + 2] < 16 ? 1 : 0;
            EXPECT_LT(dark, p.rgba.size() / 4 / 10) << name << ": " << dark << " black pixels";
        }
    }
}
