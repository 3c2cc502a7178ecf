#pragma once
// A test's own scratch folder: a fresh directory made with mkdtemp under the
// test temp folder (TEST_TMPDIR, which the build sets to a folder of its own
// for every test), so that no two tests, runs or checkouts share a file name.
// It is removed with everything in it when it goes out of scope, or kept and
// named when the test has failed.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace kxtest {

class ScratchDir {
public:
    // tag: the start of the folder's name, to tell the folders apart.
    explicit ScratchDir(const std::string& tag = "scratch") {
        const std::string root = ::testing::TempDir();
        std::error_code ec;
        std::filesystem::create_directories(root, ec);
        std::string pattern = root + (root.empty() || root.back() == '/' ? "" : "/") + tag + "-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) path_ = buf.data();
        else ADD_FAILURE() << "no scratch folder could be made as " << pattern;
    }
    ~ScratchDir() {
        if (path_.empty()) return;
        if (::testing::Test::HasFailure()) {
            std::fprintf(stderr, "scratch files kept in %s\n", path_.c_str());
            return;
        }
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The folder, without a trailing slash.
    const std::string& path() const { return path_; }
    // A name inside the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

} // namespace kxtest
