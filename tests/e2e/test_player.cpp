// End-to-end: the real player binary under the test display, each run under a
// timeout, in a directory of its own holding the containers it should read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::string shell(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string freshDir(const std::string& name) {
    std::string dir = ::testing::TempDir() + "e2e-" + name;
    shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    return dir;
}

void makeDemo(const std::string& dir, const std::string& options) {
    int rc = std::system((std::string(MKDEMO) + " '" + dir + "' " + options).c_str());
    ASSERT_EQ(rc, 0) << options;
}

// The player as a child process.
class PlayerRun {
public:
    explicit PlayerRun(const std::string& dir, const std::vector<std::string>& env = {}) : dir_(dir) {
        errPath_ = dir + "/stderr.txt";
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir.c_str()) != 0) _exit(127);
            int fd = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 2);
            for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
            execl(PLAYER, PLAYER, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~PlayerRun() {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Exit status, 128 + signal when it died of one, or -1 when it is still
    // running after the timeout (the destructor kills it).
    int wait(std::chrono::milliseconds timeout, bool dismissMessageBoxes = true) {
        auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            if (!running()) return status_;
            if (dismissMessageBoxes) dismissBox();
            std::this_thread::sleep_for(50ms);
        }
        return -1;
    }

    bool running() {
        if (done_) return false;
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) != pid_) return true;
        done_ = true;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }

    // Presses or releases a key in the player's window, as a user would.
    void key(const char* action, const char* keysym) {
        std::string id = playerWindow();
        ASSERT_FALSE(id.empty()) << "no player window";
        shell(std::string("xdotool ") + action + " --window " + id + " " + keysym + " 2>/dev/null");
    }

    std::string playerWindow() {
        for (int i = 0; i < 200; ++i) {
            std::string id = shell("xdotool search --all --pid " + std::to_string(pid_) + " --name '^Player$' 2>/dev/null | head -1");
            while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
            if (!id.empty()) return id;
            std::this_thread::sleep_for(50ms);
        }
        return std::string();
    }

    std::string stderrText() const { return readAll(errPath_); }
    pid_t pid() const { return pid_; }

private:
    // The fatal-error box waits for its OK: answer it with Return.
    void dismissBox() {
        std::string ids = shell("xdotool search --all --pid " + std::to_string(pid_) + " --name '^(std::|FATAL)' 2>/dev/null");
        std::istringstream in(ids);
        std::string id;
        while (in >> id) shell("xdotool key --window " + id + " Return 2>/dev/null");
    }

    std::string dir_, errPath_;
    pid_t pid_ = -1;
    bool done_ = false;
    int status_ = -1;
};

} // namespace

TEST(Player, SamplePlaysToTheEndOfItsTrack) {
    std::string dir = freshDir("sample");
    shell(std::string("cp '") + SAMPLE_DIR + "/demo.kxc' '" + dir + "/'");
    PlayerRun run(dir);
    // The sample's track ends at 20 s.
    EXPECT_EQ(run.wait(60s), 0) << run.stderrText();
}

TEST(Player, SamplePlaysToTheEndWithoutSubtractiveBlending) {
    std::string dir = freshDir("sample-opaque");
    shell(std::string("cp '") + SAMPLE_DIR + "/demo.kxc' '" + dir + "/'");
    PlayerRun run(dir, {"MESA_EXTENSION_OVERRIDE=-GL_EXT_blend_subtract"});
    const int status = run.wait(60s);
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
    EXPECT_EQ(run.wait(30s), 0) << run.stderrText();
}

TEST(Player, PlainContainerWinsOverTheCompressedOne) {
    // demo.kxz holds no track (it would run until Escape); demo.kxc ends at 0.5 s.
    std::string dir = freshDir("both");
    makeDemo(dir, "--no-track --music-seconds 2 --only kxz");
    makeDemo(dir, "--track-end 0.5 --music-seconds 2 --only kxc");
    PlayerRun run(dir);
    EXPECT_EQ(run.wait(30s), 0) << run.stderrText();
}

TEST(Player, NoContainer) {
    std::string dir = freshDir("none");
    PlayerRun run(dir);
    EXPECT_EQ(run.wait(30s), 1);
    EXPECT_NE(run.stderrText().find("std::runtime_error: Unable to open KXZ file"), std::string::npos)
        << run.stderrText();
}

TEST(Player, MissingRequiredExtension) {
    std::string dir = freshDir("ext");
    makeDemo(dir, "--track-end 0.5 --music-seconds 2 --only kxc");
    PlayerRun run(dir, {"MESA_EXTENSION_OVERRIDE=-GL_ARB_point_sprite"});
    EXPECT_EQ(run.wait(30s), 1);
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
    EXPECT_EQ(run.wait(30s), 0) << run.stderrText();
}

TEST(Player, NoMusicStillEndsAtTheTrackEnd) {
    std::string dir = freshDir("nomusic");
    makeDemo(dir, "--track-end 0.7 --no-music --only kxc");
    PlayerRun run(dir);
    EXPECT_EQ(run.wait(30s), 0) << run.stderrText();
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
    for (size_t i = 0; i < variants.size(); ++i) {
        std::string dir = freshDir("damage-" + std::to_string(i));
        writeAll(dir + "/demo.kxc", variants[i]);
        PlayerRun run(dir);
        int status = run.wait(20s);
        if (status == -1) {
            // A damaged track may leave a demo without an end: it must still answer Escape.
            run.key("keyup", "Escape");
            status = run.wait(10s);
        }
        EXPECT_TRUE(status == 0 || status == 1) << "variant " << i << " ended with " << status << "\n"
                                                << run.stderrText();
        if (status == 1) {
            EXPECT_FALSE(run.stderrText().empty()) << "variant " << i;
        }
    }
}
