/*
 * Exercises the resource container: the byte form of a resource and of a container, which headers
 * are refused and with which messages, write order, progress reporting and callback ownership,
 * plain and gzip files, and cut or damaged input. Helpers build resources, raw headers (magic,
 * version byte, properties byte, little-endian entry count) and containers serialised through
 * KXCFormat::write, which tests then read back, cut or patch. The fixture gives each test a fresh
 * class registry and scratch directory, and registers KeyedResource so entries of that class can
 * be rebuilt when read.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/KXCFormat.h"
#include "core/Stream.h"
#include "scratch_dir.h"
#include "test_support.h"

using namespace Core;
using kxtest::bytes;

namespace {

// A resource kind with its own key, as the real kinds have.
struct KeyedResource : Resource {
    // Key 100 is the value makeResource tests for, and entries of this kind sort after plain
    // resources when a container is written.
    KeyedResource() : Resource(100) {}
};

// Progress callback that appends every reported fraction to a vector and bumps a counter when
// destroyed, so a test sees both the fractions and the moment the container deletes its callbacks.
// Each test declares both pointees before its KXCFormat, so they are still alive when the
// container's destruction runs this destructor.
struct Recorder : ProgressCallback {
    std::vector<float>* log;
    int* deleted;
    Recorder(std::vector<float>* l, int* d) : log(l), deleted(d) {}
    void update(float f) override { log->push_back(f); }
    ~Recorder() override { ++*deleted; }
};

// Only key 100 gives a KeyedResource; every other key gives a plain Resource.
Ref<Resource> makeResource(const std::string& name, const std::string& data, int32_t key = 0) {
    Ref<Resource> r(key == 100 ? static_cast<Resource*>(new KeyedResource) : new Resource);
    r->setName(name);
    r->setData(data.data(), static_cast<uint32_t>(data.size()));
    return r;
}

// Ten bytes: the magic, one version byte, one properties byte and the count in little-endian
// order, so header(1) ends 0x10, 0x00, 0x01, 0x00, 0x00, 0x00. The defaults are values the reader
// accepts; the error tests override them.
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

// A failed ASSERT here returns only from this helper, so the calling test carries on; gzclose
// writes out the rest of the gzip stream.
void writeGzFile(const std::string& path, const std::string& data) {
    gzFile g = gzopen(path.c_str(), "wb");
    ASSERT_TRUE(g);
    ASSERT_EQ(gzwrite(g, data.data(), static_cast<unsigned>(data.size())), static_cast<int>(data.size()));
    gzclose(g);
}

// The registry and scratch directory are members, so they exist before SetUp registers
// KeyedResource and are torn down after each test.
class Container : public ::testing::Test {
protected:
    kxtest::FreshRegistry reg;
    kxtest::ScratchDir scratch{"container"};
    void SetUp() override { registerClass<KeyedResource>("KeyedResource"); }
};

} // namespace

// A resource's own form is its property count, its name with the terminating NUL, a 32-bit
// little-endian data size and the raw data.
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

// Progress is reported once per entry, so a container with no entries never calls the read
// callback.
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

// Each malformed prefix must throw the exact message and leave no entries. The cases fix the order
// of the checks: magic first (the XXXX case also has a bad version), then version, where only 0x10
// passes, then properties, which must be 0, then the count. Input too short to hold the magic
// reports an unknown type, while seven bytes with good magic, version and properties report a
// truncated header.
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

// Writing orders entries by resource key and keeps insertion order within a key, so both plain
// resources come before both keyed ones. For entry i of 4 the write and then the read callback
// receive i / 4, never 1. Reading into the same object leaves exactly the four entries from the
// stream, not those plus the four added before.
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

// EXPECT_EQ compares floats exactly, so the value reported for entry i of 3 must be the float
// quotient i / 3.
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

// setProgressCallbacks takes ownership. One object in both slots is deleted once; handing back
// what is held deletes nothing; moving b into the read slot while a stays writer deletes nothing;
// a is deleted only when it leaves both slots. Destroying the container then deletes b, now the
// writer, for a total of 2.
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

// add ignores an empty handle and a handle it already holds but keeps a second object with the
// same name, giving two entries; find by name returns the one added first.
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

// Byte 6 is the low byte of the header's entry count, raising it from 1 to 2. The appended entry's
// class name is IntegerProperty, so reading it as a resource throws while the entry read before it
// stays.
TEST_F(Container, NonResourceEntryThrowsAndKeepsEarlierEntries) {
    std::string data = containerBytes({makeResource("a", "1")});
    data[6] = 2;  // two entries declared
    data += std::string("IntegerProperty\0x\0", 18) + bytes({1, 0, 0, 0});
    KXCFormat kxc;
    std::istringstream is(data);
    EXPECT_THROW(kxc.read(is), std::runtime_error);
    EXPECT_EQ(kxc.getEntries().size(), 1u);
}

// open picks its reader from the file name: .kxz anywhere in it goes through zlib, anything else
// is read as plain bytes. After a successful open getFileName is the path given.
TEST_F(Container, OpenPlainAndCompressedFiles) {
    const std::string data = containerBytes({makeResource("music.ogg", "OggS....")});
    const std::string dir = scratch.path() + "/";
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

    // A failed open names the reader the file name selected and leaves the file name at its
    // default.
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

// The reader opens through the container it was handed; find still answers after close, so closing
// keeps the entries read.
TEST_F(Container, ReaderForwardsToTheContainer) {
    const std::string dir = scratch.path() + "/";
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
TEST_F(Container, HugeDeclaredBlockEndsAsATruncatedEntry) {
    // 29 bytes: header, one plain resource whose block claims 4 GiB.
    std::string data = header(1) + std::string("Resource\0", 9) + bytes({0, 0, 0, 0}) + std::string("\0", 1) +
                       bytes({0xFF, 0xFF, 0xFF, 0xFF}) + "z";
    // Header, the nine-byte class name, a zero property count, an empty name, the size 0xFFFFFFFF
    // and one data byte. Plain and gzip paths must report the same truncation, with ? for the
    // empty name, and keep no partly read entry.
    ASSERT_EQ(data.size(), 29u);
    for (bool compressed : {false, true}) {
        const std::string path = scratch.file(compressed ? "huge.kxz" : "huge.kxc");
        if (compressed) writeGzFile(path, data);
        else writeFile(path, data);
        KXCFormat kxc;
        try {
            kxc.open(path);
            FAIL() << path;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Truncated container: entry 1 of 1 (?)") << path;
        }
        EXPECT_TRUE(kxc.getEntries().empty());
    }
}

// Every prefix from zero bytes to one short of the whole, over entries that include properties and
// a keyed resource, must throw and can never yield all three entries.
TEST_F(Container, EveryTruncationEndsCleanly) {
    auto withProps = makeResource("props", "0123456789");
    withProps->add(Ref<Property>(new IntegerProperty("Flags", 3)));
    withProps->add(Ref<Property>(new StringProperty("Alias", "p")));
    const std::string data =
        containerBytes({makeResource("a", "first"), withProps, makeResource("c", std::string(300, 'c'), 100)});
    for (size_t n = 0; n < data.size(); ++n) {
        KXCFormat kxc;
        std::istringstream is(data.substr(0, n));
        EXPECT_THROW(kxc.read(is), std::runtime_error) << n;
        EXPECT_LT(kxc.getEntries().size(), 3u) << n;
    }
}

// A cut inside an entry names that entry; a cut between entries is the typed
// read's error for the empty class name that follows.
TEST_F(Container, TruncationNamesTheEntry) {
    const std::string data = containerBytes({makeResource("a.bin", "first"), makeResource("b.bin", "second")});
    // The second entry is 29 bytes: class name 9, property count 4, b.bin with its NUL 6, size 4
    // and six data bytes.
    const size_t secondStart = data.size() - (9 + 4 + 6 + 4 + 6);
    // From the end backwards: one data byte missing, all six missing, two of four size bytes, two
    // name bytes (the message shows the part read), two property-count bytes (no name yet, so ?),
    // three of the first entry's five data bytes, and a cut exactly after the first entry.
    struct Case {
        size_t cut;
        const char* message;  // nullptr: the typed read's own
        size_t entries;
    } cases[] = {
        {data.size() - 1, "Truncated container: entry 2 of 2 (b.bin)", 1},
        {data.size() - 6, "Truncated container: entry 2 of 2 (b.bin)", 1},   // no data byte arrived
        {data.size() - 8, "Truncated container: entry 2 of 2 (b.bin)", 1},   // inside the size
        {secondStart + 9 + 4 + 2, "Truncated container: entry 2 of 2 (b.)", 1},  // inside the name
        {secondStart + 9 + 2, "Truncated container: entry 2 of 2 (?)", 1},  // inside the property count
        {10 + 9 + 4 + 6 + 4 + 3, "Truncated container: entry 1 of 2 (a.bin)", 0},
        {secondStart, nullptr, 1},
    };
    for (const Case& c : cases) {
        KXCFormat kxc;
        std::istringstream is(data.substr(0, c.cut));
        try {
            kxc.read(is);
            ADD_FAILURE() << c.cut;
        } catch (const std::runtime_error& e) {
            if (c.message) EXPECT_STREQ(e.what(), c.message) << c.cut;
            else EXPECT_EQ(std::string(e.what()).find("Truncated container"), std::string::npos) << e.what();
        }
        EXPECT_EQ(kxc.getEntries().size(), c.entries) << c.cut;
    }
    // The whole file reads.
    KXCFormat kxc;
    std::istringstream is(data);
    kxc.read(is);
    EXPECT_EQ(kxc.getEntries().size(), 2u);
}

// A name the file stores is quoted in a message as one short line, however
// long it is and whatever bytes it holds: the class name of an entry that
// made no object, and the name of an entry cut short.
TEST_F(Container, StoredNamesInMessagesAreOneClippedLine) {
    // The name grows past 1 MiB and mixes a newline, carriage return, tab and escape byte, none of
    // which may reach the message raw.
    std::string longName = "SG::Scene\n";
    while (longName.size() < (1u << 20)) longName += "line\r\n\t\x1b[2J";
    const std::string shown = "SG::Scene\\nline\\r\\n\\t\\x1b[2Jline\\r\\n\\t\\x1b[2Jline\\r\\n\\t\\x1b[2...";
    ASSERT_EQ(shown.size(), 64u);
    // The first file stores the long text as an entry's class name; the second as a resource name
    // with a declared size of 9 but only 3 data bytes, so the read stops inside that entry.
    struct Case {
        std::string file;
        std::string message;
    } cases[] = {
        {header(1) + longName + std::string(1, '\0') + bytes({0, 0, 0, 0}),
         "unable to read Core::Resource but found " + shown},
        {header(1) + std::string("Resource\0", 9) + bytes({0, 0, 0, 0}) + longName + std::string(1, '\0') +
             bytes({9, 0, 0, 0}) + "abc",
         "Truncated container: entry 1 of 1 (" + shown + ")"},
    };
    const std::string path = scratch.file("long-name.kxc");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        writeFile(path, c.file);
        KXCFormat kxc;
        try {
            kxc.open(path);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

namespace {

// The gzip stream of data, written through a file at path.
std::string gzBytes(const std::string& path, const std::string& data) {
    writeGzFile(path, data);
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// A gzip stream that zlib reports as damaged says so, with zlib's message,
// whatever the container bytes that did arrive would have given.
TEST_F(Container, DamagedCompressedContainers) {
    // Bytes that vary along the blob keep the compressed stream over 200 bytes, so flipping its
    // middle byte lands in deflate data rather than in the gzip header or trailer.
    std::string blob(20000, '\0');
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>((i * 7919u) >> 5);
    const std::string good = gzBytes(scratch.file("gzbytes.kxz"), containerBytes({makeResource("a.bin", blob), makeResource("b.bin", "tail")}));
    ASSERT_GT(good.size(), 200u);
    auto flipped = [&](size_t at) {
        std::string s = good;
        s[at] = static_cast<char>(s[at] ^ 0x55);
        return s;
    };
    // A gzip stream ends with an 8-byte trailer, a CRC-32 then the uncompressed length, so size -
    // 6 falls inside the CRC and size - 8 cuts the trailer off; six bytes stop inside the gzip
    // header. A flip in deflate data may give any zlib message, hence the empty fragment, which
    // every message contains.
    struct Case {
        const char* what;
        std::string bytes;
        const char* zlibSays;  // part of zlib's message
    } cases[] = {
        {"check value", flipped(good.size() - 6), "incorrect data check"},
        {"deflate data", flipped(good.size() / 2), ""},
        {"cut in half", good.substr(0, good.size() / 2), "unexpected end of file"},
        {"cut in the gzip header", good.substr(0, 6), "unexpected end of file"},
        {"cut before the check value", good.substr(0, good.size() - 8), "unexpected end of file"},
    };
    for (const Case& c : cases) {
        const std::string path = scratch.file("damaged.kxz");
        writeFile(path, c.bytes);
        KXCFormat kxc;
        try {
            kxc.open(path);
            ADD_FAILURE() << c.what;
        } catch (const std::runtime_error& e) {
            const std::string msg = e.what();
            EXPECT_EQ(msg.rfind("Damaged KXZ file: ", 0), 0u) << c.what << ": " << msg;
            EXPECT_NE(msg.find(c.zlibSays), std::string::npos) << c.what << ": " << msg;
            EXPECT_GT(msg.size(), std::strlen("Damaged KXZ file: ")) << c.what;
        }
    }
    // A stream that decodes keeps the header's messages.
    const std::string path = scratch.file("wrong-magic.kxz");
    // The gzip stream here is intact, so the error comes from the container header rather than
    // from zlib.
    writeGzFile(path, "KXFZ" + bytes({0x10, 0, 0, 0, 0, 0}));
    KXCFormat kxc;
    try {
        kxc.open(path);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unknown file type");
    }
}

// A plain file is read through a buffer that knows the file's size: blocks
// are bounded by it, larger ones than its buffer come straight from the file.
TEST_F(Container, PlainFileBlocksOfEverySize) {
    std::string big(300000, 'x');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31u);
    const std::string data = containerBytes({makeResource("small", "abc"), makeResource("big", big),
                                             makeResource("empty", ""), makeResource("last", "zz")});
    const std::string path = scratch.file("sizes.kxc");
    writeFile(path, data);
    KXCFormat kxc;
    kxc.open(path);
    ASSERT_EQ(kxc.getEntries().size(), 4u);
    Ref<Resource> r = kxc.find("big");
    ASSERT_TRUE(r);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->getData()), r->getSize()), big);
    EXPECT_EQ(kxc.find("last")->getSize(), 2u);
    // Cut inside the big block: named, and nothing beyond the file is read.
    writeFile(path, data.substr(0, data.size() / 2));
    // Half the file falls inside the big block's data, so the second of the four entries is the
    // one named.
    KXCFormat cut;
    try {
        cut.open(path);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Truncated container: entry 2 of 4 (big)");
    }
}

TEST_F(Container, ManySmallEntriesRead) {
    // 200,000 minimal entries: reading must not compare each with all before it.
    const uint32_t n = 200000;
    // Each entry is 18 bytes: class name, zero property count, empty name, zero size. All share
    // the empty name, and every one is kept.
    std::string entry = std::string("Resource\0", 9) + bytes({0, 0, 0, 0}) + std::string("\0", 1) + bytes({0, 0, 0, 0});
    std::string data = header(n);
    data.reserve(data.size() + entry.size() * n);
    for (uint32_t i = 0; i < n; ++i) data += entry;
    KXCFormat kxc;
    std::istringstream is(data);
    kxc.read(is);
    EXPECT_EQ(kxc.getEntries().size(), n);
}

// Only a header is given, declaring the largest count; nothing after it backs the count, and the
// read must end in a runtime_error.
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
