#include <gtest/gtest.h>

#include "tools/run_tool.h"

#include <cstdio>
#include <fstream>
#include <string>

#include "core/CreatorRegistry.h"
#include "core/KXCFormat.h"
#include "core/Registration.h"

namespace {

using kxtest::run;

} // namespace

TEST(KxcTool, PackThenListAndReadBack) {
    const std::string dir = ::testing::TempDir();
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

TEST(KxcTool, ErrorsEndWithStatus) {
    int status = 0;
    std::string msg = run(std::string(KXC_TOOL) + " list " + ::testing::TempDir() + "absent.kxc", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(msg.find("Unable to open KXC file"), std::string::npos);
    run(std::string(KXC_TOOL), &status);
    EXPECT_EQ(status, 2);
}
