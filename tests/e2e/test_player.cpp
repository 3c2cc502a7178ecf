// End-to-end: the real player binary under the test display, each run under a
// timeout, in a directory of its own holding the containers it should read.
#include "e2e/player_run.h"

#include <algorithm>
#include <memory>

using namespace e2e;
using namespace std::chrono_literals;

TEST(Player, SamplePlaysToTheEndOfItsTrack) {
    std::string dir = freshDir("sample");
    std::filesystem::copy_file(std::string(SAMPLE_DIR) + "/demo.kxc", dir + "/demo.kxc");
    // The sample's track ends at 50 s, whatever the frame rate: Mesa's
    // rasteriser draws on the player's own thread, so the player takes one
    // core for those 50 s, not all of them.
    PlayerRun run(dir, {"LP_NUM_THREADS=0"});
    EXPECT_EQ(run.wait(240s, "the end of the sample's 50 s track"), 0) << run.stderrText();
}

TEST(Player, SamplePlaysToTheEndWithoutSubtractiveBlending) {
    std::string dir = freshDir("sample-opaque");
    std::filesystem::copy_file(std::string(SAMPLE_DIR) + "/demo.kxc", dir + "/demo.kxc");
    PlayerRun run(dir, {"MESA_EXTENSION_OVERRIDE=-GL_EXT_blend_subtract", "LP_NUM_THREADS=0"});
    const int status = run.wait(240s, "the end of the sample's 50 s track");
    // Mesa 22 cannot switch this extension off; asked to, it reports fewer
    // extensions, required ones among them. The opaque path itself is tested
    // in the effect tests through the extension table.
    if (status == 1 && run.stderrText().find("You are missing some OpenGL extensions") != std::string::npos)
        GTEST_SKIP() << "the driver drops required extensions under this override: " << run.stderrText();
    EXPECT_EQ(status, 0) << run.stderrText();
}

TEST(Player, CompressedContainerWhenThePlainOneIsAbsent) {
    std::string dir = freshDir("kxz");
    makeDemo(dir, "--track-end 0.5 --music-seconds 2 --only kxz");
    PlayerRun run(dir);
    EXPECT_EQ(run.wait(120s, "the end of the 0.5 s track"), 0) << run.stderrText();
}

TEST(Player, PlainContainerWinsOverTheCompressedOne) {
    // demo.kxz holds no track (it would run until Escape); demo.kxc ends at 0.5 s.
    std::string dir = freshDir("both");
    makeDemo(dir, "--no-track --music-seconds 2 --only kxz");
    makeDemo(dir, "--track-end 0.5 --music-seconds 2 --only kxc");
    PlayerRun run(dir);
    EXPECT_EQ(run.wait(120s, "the end of demo.kxc's 0.5 s track"), 0) << run.stderrText();
}

TEST(Player, AFolderNamedLikeThePlainContainerIsPassedOver) {
    std::string dir = freshDir("folder");
    makeDemo(dir, "--track-end 0.5 --music-seconds 2 --only kxz");
    ASSERT_EQ(mkdir((dir + "/demo.kxc").c_str(), 0755), 0);
    PlayerRun run(dir);
    EXPECT_EQ(run.wait(120s, "the end of demo.kxz's 0.5 s track"), 0) << run.stderrText();
}

TEST(Player, NoContainer) {
    std::string dir = freshDir("none");
    PlayerRun run(dir);
    EXPECT_EQ(run.wait(120s, "the exit after the missing container"), 1);
    EXPECT_NE(run.stderrText().find("std::runtime_error: Unable to open KXZ file"), std::string::npos)
        << run.stderrText();
}

TEST(Player, MissingRequiredExtension) {
    std::string dir = freshDir("ext");
    makeDemo(dir, "--track-end 0.5 --music-seconds 2 --only kxc");
    PlayerRun run(dir, {"MESA_EXTENSION_OVERRIDE=-GL_ARB_point_sprite"});
    EXPECT_EQ(run.wait(120s, "the exit after the missing extension"), 1);
    EXPECT_NE(run.stderrText().find("You are missing some OpenGL extensions this demo needs"), std::string::npos)
        << run.stderrText();
}

TEST(Player, EscapeEndsOnReleaseAndATracklessDemoRunsUntilThen) {
    std::string dir = freshDir("escape");
    makeDemo(dir, "--no-track --music-seconds 2 --only kxc");
    PlayerRun run(dir);
    run.key("keydown", "Escape");
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(run.running()) << "a press alone leaves the player running";
    run.key("keyup", "Escape");
    EXPECT_EQ(run.wait(120s, "the exit after Escape's release"), 0) << run.stderrText();
}

TEST(Player, NoMusicStillEndsAtTheTrackEnd) {
    std::string dir = freshDir("nomusic");
    makeDemo(dir, "--track-end 0.7 --no-music --only kxc");
    PlayerRun run(dir);
    EXPECT_EQ(run.wait(120s, "the end of the 0.7 s track"), 0) << run.stderrText();
}

TEST(Player, DamagedContainersEndWithAStatusNeverACrashOrAHang) {
    std::string src = freshDir("damage-src");
    makeDemo(src, "--track-end 0.3 --music-seconds 1 --only kxc");
    const std::string good = readAll(src + "/demo.kxc");
    ASSERT_GT(good.size(), 100u);
    std::vector<std::string> variants;
    for (size_t cut : {size_t(0), size_t(3), size_t(9), size_t(10), size_t(40), good.size() / 3, good.size() / 2,
                       good.size() - 40, good.size() - 20, good.size() - 5, good.size() - 1})
        variants.push_back(good.substr(0, cut));
    for (size_t at : {size_t(4), size_t(30), good.size() / 2, good.size() - 30, good.size() - 12}) {
        std::string bad = good;
        bad[at] = static_cast<char>(bad[at] ^ 0x5A);
        variants.push_back(bad);
    }
    // The variants' players run four at a time: a start-up spends much of its
    // time waiting (on the display, the loading bar's pacing, the clock), so
    // side by side they take little longer than one, and four keep the memory
    // of a sanitizer build within bounds.
    const size_t atOnce = 4;
    std::vector<int> status(variants.size(), -1);
    std::vector<std::string> err(variants.size());
    for (size_t first = 0; first < variants.size(); first += atOnce) {
        const size_t end = std::min(variants.size(), first + atOnce);
        std::vector<std::unique_ptr<PlayerRun>> runs;
        for (size_t i = first; i < end; ++i) {
            std::string dir = freshDir("damage-" + std::to_string(i));
            writeAll(dir + "/demo.kxc", variants[i]);
            runs.emplace_back(new PlayerRun(dir));
        }
        // One limit for the group: the waits overlap.
        const auto until = std::chrono::steady_clock::now() + 90s;
        for (size_t i = first; i < end; ++i) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            status[i] = runs[i - first]->waitAtMost(std::max(left, std::chrono::milliseconds(0)));
        }
        for (size_t i = first; i < end; ++i) {
            PlayerRun& run = *runs[i - first];
            if (status[i] == -1) {
                // A damaged track may leave a demo without an end: it must still answer Escape.
                run.key("keyup", "Escape");
                status[i] = run.wait(120s, "the exit after Escape's release, variant " + std::to_string(i));
            }
            err[i] = run.stderrText();
        }
    }
    for (size_t i = 0; i < variants.size(); ++i) {
        EXPECT_TRUE(status[i] == 0 || status[i] == 1) << "variant " << i << " ended with " << status[i] << "\n"
                                                      << err[i];
        if (status[i] == 1) {
            EXPECT_FALSE(err[i].empty()) << "variant " << i;
        }
    }
}
