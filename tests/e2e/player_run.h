#pragma once
// The end-to-end tests' helpers: the real player binary as a child process
// in a directory of its own, and scratch files. Every wait on the player ends
// on its event (the process exits, its window is there) and has a generous
// limit, so that a loaded machine only makes a test slower; a player still
// running at a limit is a failure that names the wait, and is killed.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace e2e {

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

// `s` as one word for the shell, whatever it holds.
std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// This run's own scratch folder under the temp folder ("e2e-" and a unique
// suffix), so that runs side by side never share files. It is removed at exit,
// or kept and named when a test failed.
const std::string& runRoot() {
    static struct Root {
        std::string path;
        Root() {
            std::string pattern = ::testing::TempDir() + "e2e-XXXXXX";
            std::vector<char> buf(pattern.begin(), pattern.end());
            buf.push_back('\0');
            if (mkdtemp(buf.data())) path = buf.data();
        }
        ~Root() {
            if (path.empty()) return;
            if (::testing::UnitTest::GetInstance()->Failed()) {
                std::fprintf(stderr, "e2e: scratch files kept in %s\n", path.c_str());
                return;
            }
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } root;
    return root.path;
}

// An empty folder of that name in this run's scratch folder.
std::string freshDir(const std::string& name) {
    const std::string& root = runRoot();
    if (root.empty()) ADD_FAILURE() << "no scratch folder could be made under " << ::testing::TempDir();
    std::string dir = root + "/" + name;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    return dir;
}

void makeDemo(const std::string& dir, const std::string& options) {
    int rc = std::system((shellQuoted(MKDEMO) + " " + shellQuoted(dir) + " " + options).c_str());
    ASSERT_EQ(rc, 0) << options;
}

// The player as a child process.
class PlayerRun {
public:
    // addressSpace: when not 0, the child's virtual memory limit in bytes
    // (as `ulimit -v` sets it).
    explicit PlayerRun(const std::string& dir, const std::vector<std::string>& env = {}, uint64_t addressSpace = 0)
        : dir_(dir) {
        errPath_ = dir + "/stderr.txt";
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir.c_str()) != 0) _exit(127);
            if (addressSpace) {
                struct rlimit lim;
                lim.rlim_cur = lim.rlim_max = addressSpace;
                if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(126);
            }
            int fd = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 2);
            for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
            execl(PLAYER, PLAYER, static_cast<char*>(nullptr));
            _exit(127);
        }
        // Readable when the child ends: waits sleep on it instead of polling.
        if (pid_ > 0) pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    }
    ~PlayerRun() {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (pidfd_ >= 0) close(pidfd_);
    }
    PlayerRun(const PlayerRun&) = delete;
    PlayerRun& operator=(const PlayerRun&) = delete;

    // Waits for the player to end, at most `limit`: its exit status, 128 +
    // signal when it died of one, or -1 when it was still running at the
    // limit, which fails the test naming `what` it was waiting for (the
    // destructor kills it). Fatal-error boxes are answered on the way.
    int wait(std::chrono::seconds limit, const std::string& what) {
        const int status = waitAtMost(limit);
        if (status == -1)
            ADD_FAILURE() << "the player was still running after " << limit.count() << " s of waiting for " << what;
        return status;
    }

    // As wait(), for a run that may rightly still be running at the limit:
    // -1 then, and no failure.
    int waitAtMost(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            samplePeak();
            if (!running()) return status_;
            const auto now = std::chrono::steady_clock::now();
            if (now >= until) return -1;
            // The player writes its fatal error to stderr before it shows the
            // box: only then is there a box to look for.
            if (hasStderr()) dismissBox();
            sleepUntilExit(std::min<std::chrono::milliseconds>(
                100ms, std::chrono::duration_cast<std::chrono::milliseconds>(until - now) + 1ms));
        }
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
        std::string why;
        std::string id = playerWindow(&why);
        ASSERT_FALSE(id.empty()) << "no player window to send " << action << " " << keysym << " to: " << why;
        shell(std::string("xdotool ") + action + " --window " + id + " " + keysym + " 2>/dev/null");
    }

    // The player's window once it is there, or empty (and why in `why`) when
    // the player ends first or the generous limit passes.
    std::string playerWindow(std::string* why = nullptr, std::chrono::seconds limit = 120s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            std::string id = shell("xdotool search --all --pid " + std::to_string(pid_) + " --name '^Player$' 2>/dev/null | head -1");
            while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
            if (!id.empty()) return id;
            if (!running()) {
                if (why) *why = "the player ended (status " + std::to_string(status_) + ") before its window appeared";
                return std::string();
            }
            if (std::chrono::steady_clock::now() >= until) {
                if (why) *why = "no window after " + std::to_string(limit.count()) + " s of waiting for it";
                return std::string();
            }
            sleepUntilExit(100ms);
        }
    }

    std::string stderrText() const { return readAll(errPath_); }
    // The largest virtual memory size seen while waiting, in bytes.
    uint64_t peakAddressSpace() const { return peak_; }
    pid_t pid() const { return pid_; }

private:
    // Sleeps for `slice` or until the child ends, whichever comes first.
    void sleepUntilExit(std::chrono::milliseconds slice) {
        if (pidfd_ < 0) {
            std::this_thread::sleep_for(slice);
            return;
        }
        struct pollfd p = {pidfd_, POLLIN, 0};
        poll(&p, 1, static_cast<int>(slice.count()));
    }

    bool hasStderr() const {
        struct stat st;
        return stat(errPath_.c_str(), &st) == 0 && st.st_size > 0;
    }

    // The fatal-error box waits for its OK: answer it with Return.
    void dismissBox() {
        std::string ids = shell("xdotool search --all --pid " + std::to_string(pid_) + " --name '^(std::|FATAL)' 2>/dev/null");
        std::istringstream in(ids);
        std::string id;
        while (in >> id) shell("xdotool key --window " + id + " Return 2>/dev/null");
    }

    void samplePeak() {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        std::string key;
        while (in >> key) {
            if (key == "VmPeak:") {
                uint64_t kib = 0;
                in >> kib;
                if (kib * 1024 > peak_) peak_ = kib * 1024;
                return;
            }
        }
    }

    std::string dir_, errPath_;
    uint64_t peak_ = 0;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    bool done_ = false;
    int status_ = -1;
};

} // namespace e2e
