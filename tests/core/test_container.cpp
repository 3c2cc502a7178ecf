#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/KXCFormat.h"
#include "core/Stream.h"
#include "test_support.h"

using namespace Core;
using kxtest::bytes;

namespace {

// A resource kind with its own key, as the real kinds have.
struct KeyedResource : Resource {
    KeyedResource() : Resource(100) {}
};

struct Recorder : ProgressCallback {
    std::vector<float>* log;
    int* deleted;
    Recorder(std::vector<float>* l, int* d) : log(l), deleted(d) {}
    void update(float f) override { log->push_back(f); }
    ~Recorder() override { ++*deleted; }
};

Ref<Resource> makeResource(const std::string& name, const std::string& data, int32_t key = 0) {
    Ref<Resource> r(key == 100 ? static_cast<Resource*>(new KeyedResource) : new Resource);
    r->setName(name);
    r->setData(data.data(), static_cast<uint32_t>(data.size()));
    return r;
}

std::string header(uint32_t count, int version = 0x10, int props = 0) {
    return std::string("KXFS") + bytes({version, props}) +
           bytes({int(count & 0xFF), int((count >> 8) & 0xFF), int((count >> 16) & 0xFF), int(count >> 24)});
}

std::string containerBytes(std::vector<Ref<Resource>> rs) {
    KXCFormat kxc;
    for (auto& r : rs) kxc.add(r);
    std::ostringstream os;
    kxc.write(os);
    return os.str();
}

void writeFile(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

void writeGzFile(const std::string& path, const std::string& data) {
    gzFile g = gzopen(path.c_str(), "wb");
    ASSERT_TRUE(g);
    ASSERT_EQ(gzwrite(g, data.data(), static_cast<unsigned>(data.size())), static_cast<int>(data.size()));
    gzclose(g);
}

class Container : public ::testing::Test {
protected:
    kxtest::FreshRegistry reg;
    void SetUp() override { registerClass<KeyedResource>("KeyedResource"); }
};

} // namespace

TEST_F(Container, ResourceStreamForm) {
    std::ostringstream os;
    makeResource("a.bin", "xyz")->write(os);
    EXPECT_EQ(os.str(), bytes({0, 0, 0, 0}) + std::string("a.bin\0", 6) + bytes({3, 0, 0, 0}) + "xyz");

    std::ostringstream empty;
    makeResource("e", "")->write(empty);
    EXPECT_EQ(empty.str(), bytes({0, 0, 0, 0}) + std::string("e\0", 2) + bytes({0, 0, 0, 0}));
    Resource back;
    std::istringstream is(empty.str());
    back.read(is);
    EXPECT_EQ(back.getName(), "e");
    EXPECT_EQ(back.getSize(), 0u);
    EXPECT_EQ(back.getData(), nullptr);
}

TEST_F(Container, HeaderOnlyIsEmptyAndCallsNoProgress) {
    std::vector<float> log;
    int deleted = 0;
    KXCFormat kxc;
    kxc.setProgressCallbacks(new Recorder(&log, &deleted), nullptr);
    std::istringstream is(header(0));
    kxc.read(is);
    EXPECT_TRUE(kxc.getEntries().empty());
    EXPECT_TRUE(log.empty());
}

TEST_F(Container, HeaderErrors) {
    struct Case {
        std::string bytes;
        const char* message;
    } cases[] = {
        {std::string("KXFZ") + bytes({0x10, 0, 0, 0, 0, 0}), "Unknown file type"},
        {header(0, 0x11), "Unsupported file version"},
        {header(0, 0x20), "Unsupported file version"},
        {header(0, 0x00), "Unsupported file version"},
        {header(0, 0x10, 1), "Unsupported file properties"},
        {"", "Unknown file type"},
        {"KX", "Unknown file type"},
        {std::string("XXXX") + bytes({0x11, 1}), "Unknown file type"},  // magic is tested first
        {header(0).substr(0, 7), "Truncated container header"},
    };
    for (const Case& c : cases) {
        KXCFormat kxc;
        std::istringstream is(c.bytes);
        try {
            kxc.read(is);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_TRUE(kxc.getEntries().empty());
    }
}

TEST_F(Container, WriteSortsStablyByKeyAndReportsProgress) {
    std::vector<float> wlog, rlog;
    int deleted = 0;
    KXCFormat kxc;
    kxc.setProgressCallbacks(new Recorder(&rlog, &deleted), new Recorder(&wlog, &deleted));
    kxc.add(makeResource("rend1", "r", 100));
    kxc.add(makeResource("plainA", "a"));
    kxc.add(makeResource("rend2", "s", 100));
    kxc.add(makeResource("plainB", "b"));
    std::ostringstream os;
    kxc.write(os);
    EXPECT_EQ(wlog, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f}));

    std::istringstream is(os.str());
    kxc.read(is);
    std::vector<std::string> order;
    for (const auto& e : kxc.getEntries()) order.push_back(e.name);
    EXPECT_EQ(order, (std::vector<std::string>{"plainA", "plainB", "rend1", "rend2"}));
    EXPECT_EQ(rlog, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(kxc.getHeader().count, 4u);
}

TEST_F(Container, ProgressFractionsForThree) {
    std::vector<float> log;
    int deleted = 0;
    std::string data = containerBytes({makeResource("a", "1"), makeResource("b", "2"), makeResource("c", "3")});
    KXCFormat kxc;
    kxc.setProgressCallbacks(new Recorder(&log, &deleted), nullptr);
    std::istringstream is(data);
    kxc.read(is);
    EXPECT_EQ(log, (std::vector<float>{0.0f, 1.0f / 3.0f, 2.0f / 3.0f}));
}

TEST_F(Container, CallbacksAreDeletedExactlyOnce) {
    std::vector<float> log;
    int deleted = 0;
    {
        KXCFormat kxc;
        auto* a = new Recorder(&log, &deleted);
        kxc.setProgressCallbacks(a, a);  // one object as both
        kxc.setProgressCallbacks(a, a);  // handed back what it holds
        EXPECT_EQ(deleted, 0);
        auto* b = new Recorder(&log, &deleted);
        kxc.setProgressCallbacks(b, a);
        EXPECT_EQ(deleted, 0);
        kxc.setProgressCallbacks(nullptr, b);
        EXPECT_EQ(deleted, 1);  // a
    }
    EXPECT_EQ(deleted, 2);
}

TEST_F(Container, AddFindContains) {
    KXCFormat kxc;
    Ref<Resource> a = makeResource("same", "1"), b = makeResource("same", "2");
    kxc.add(a);
    kxc.add(a);
    kxc.add(Ref<Resource>());
    kxc.add(b);
    EXPECT_EQ(kxc.getEntries().size(), 2u);
    EXPECT_TRUE(kxc.find("same") == a);
    EXPECT_TRUE(kxc.contains(Ref<Resource>()));
    EXPECT_FALSE(kxc.contains(makeResource("x", "")));
}

TEST_F(Container, NonResourceEntryThrowsAndKeepsEarlierEntries) {
    std::string data = containerBytes({makeResource("a", "1")});
    data[6] = 2;  // two entries declared
    data += std::string("IntegerProperty\0x\0", 18) + bytes({1, 0, 0, 0});
    KXCFormat kxc;
    std::istringstream is(data);
    EXPECT_THROW(kxc.read(is), std::runtime_error);
    EXPECT_EQ(kxc.getEntries().size(), 1u);
}

TEST_F(Container, OpenPlainAndCompressedFiles) {
    const std::string data = containerBytes({makeResource("music.ogg", "OggS....")});
    const std::string dir = ::testing::TempDir();
    writeFile(dir + "t.kxc", data);
    writeGzFile(dir + "t.kxz", data);
    writeFile(dir + "plain-named.kxz.bin", data);  // ".kxz" anywhere: gzip stream (zlib reads plain bytes too)

    for (const char* name : {"t.kxc", "t.kxz", "plain-named.kxz.bin"}) {
        KXCFormat kxc;
        kxc.open(dir + name);
        ASSERT_EQ(kxc.getEntries().size(), 1u) << name;
        Ref<Resource> r = kxc.find("music.ogg");
        ASSERT_TRUE(r);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->getData()), r->getSize()), "OggS....");
        EXPECT_EQ(kxc.getFileName(), dir + name);
    }

    KXCFormat kxc;
    try {
        kxc.open(dir + "missing.kxz");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unable to open KXZ file");
    }
    try {
        kxc.open(dir + "missing.kxc");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unable to open KXC file");
    }
    EXPECT_EQ(kxc.getFileName(), "default.kxc");
}

TEST_F(Container, ReaderForwardsToTheContainer) {
    const std::string dir = ::testing::TempDir();
    writeFile(dir + "r.kxc", containerBytes({makeResource("x", "1")}));
    Ref<KXCFormat> kxc(new KXCFormat);
    Ref<ResourceReader> reader(new ResourceReaderKXC(kxc));
    reader->open(dir + "r.kxc");
    reader->close();
    EXPECT_TRUE(reader->find("x"));
    EXPECT_FALSE(reader->find("y"));
}

// Hostile containers end in an error or a shortened entry: never a crash, an
// overrun or an allocation beyond what the stream holds.
TEST_F(Container, HugeDeclaredBlockIsCutToWhatArrived) {
    // 29 bytes: header, one plain resource whose block claims 4 GiB.
    std::string data = header(1) + std::string("Resource\0", 9) + bytes({0, 0, 0, 0}) + std::string("\0", 1) +
                       bytes({0xFF, 0xFF, 0xFF, 0xFF}) + "z";
    ASSERT_EQ(data.size(), 29u);
    for (bool compressed : {false, true}) {
        const std::string path = ::testing::TempDir() + (compressed ? "huge.kxz" : "huge.kxc");
        if (compressed) writeGzFile(path, data);
        else writeFile(path, data);
        KXCFormat kxc;
        kxc.open(path);
        ASSERT_EQ(kxc.getEntries().size(), 1u);
        EXPECT_EQ(kxc.getEntries()[0].resource->getSize(), 1u);
        EXPECT_EQ(kxc.getEntries()[0].resource->getData()[0], 'z');
    }
}

TEST_F(Container, EveryTruncationEndsCleanly) {
    auto withProps = makeResource("props", "0123456789");
    withProps->add(Ref<Property>(new IntegerProperty("Flags", 3)));
    withProps->add(Ref<Property>(new StringProperty("Alias", "p")));
    const std::string data =
        containerBytes({makeResource("a", "first"), withProps, makeResource("c", std::string(300, 'c'), 100)});
    for (size_t n = 0; n < data.size(); ++n) {
        KXCFormat kxc;
        std::istringstream is(data.substr(0, n));
        try {
            kxc.read(is);
            // Only a cut inside the last entry's data can read through.
            ASSERT_EQ(kxc.getEntries().size(), 3u) << n;
            EXPECT_LT(kxc.getEntries()[2].resource->getSize(), 300u) << n;
        } catch (const std::runtime_error&) {
            EXPECT_LE(kxc.getEntries().size(), 3u);
        }
    }
}

TEST_F(Container, ManySmallEntriesRead) {
    // 200,000 minimal entries: reading must not compare each with all before it.
    const uint32_t n = 200000;
    std::string entry = std::string("Resource\0", 9) + bytes({0, 0, 0, 0}) + std::string("\0", 1) + bytes({0, 0, 0, 0});
    std::string data = header(n);
    data.reserve(data.size() + entry.size() * n);
    for (uint32_t i = 0; i < n; ++i) data += entry;
    KXCFormat kxc;
    std::istringstream is(data);
    kxc.read(is);
    EXPECT_EQ(kxc.getEntries().size(), n);
}

TEST_F(Container, HugeEntryCountWithNoDataFails) {
    KXCFormat kxc;
    std::istringstream is(header(0xFFFFFFFFu));
    EXPECT_THROW(kxc.read(is), std::runtime_error);
}

TEST_F(Container, HugePropertyCountWithNoDataFails) {
    std::string data = header(1) + std::string("Resource\0", 9) + bytes({0xFF, 0xFF, 0xFF, 0x7F});
    KXCFormat kxc;
    std::istringstream is(data);
    EXPECT_THROW(kxc.read(is), std::runtime_error);
}
