/*
 * Tests the core object model: reference-counted handles, the little-endian stream helpers and
 * zero-terminated strings, the creator registry that makes objects from class names, class-named
 * object streaming, and the quoting of stored strings in error messages. Tests that use the
 * registry hold a kxtest::FreshRegistry, which refills the creators before the test and empties
 * them after, so registrations never reach another test. Probe counts deletions, Holder owns
 * another Holder through a handle, and Unregistered can be streamed but has no creator.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/CreatorRegistry.h"
#include "core/Message.h"
#include "core/Property.h"
#include "core/Resource.h"
#include "core/Stream.h"
#include "test_support.h"

using namespace Core;
using kxtest::bytes;

namespace {

struct Probe : Countable {
    // Shared by all Probes; CountsAndDeletesOnce resets it before counting.
    static int deleted;
    ~Probe() override { ++deleted; }
};
int Probe::deleted = 0;

// A persistent class that owns another object through a handle.
struct Holder : Countable {
    Ref<Holder> next;
};

struct Unregistered : Streamable {
    int32_t v = 7;
    void read(std::istream& is) override { readI32(is, v); }
    void write(std::ostream& os) override { writeI32(os, v); }
};

} // namespace

TEST(Ref, CountsAndDeletesOnce) {
    Probe::deleted = 0;
    {
        Ref<Probe> a(new Probe);
        EXPECT_EQ(a->refCount(), 1);
        {
            Ref<Probe> b = a;
            EXPECT_EQ(a->refCount(), 2);
            EXPECT_TRUE(a == b);
        }
        EXPECT_EQ(a->refCount(), 1);
        // A base-type handle shares the same count, so the object lives until both handles go and
        // is deleted only once.
        Ref<Countable> base = a;  // derived to base retains
        EXPECT_EQ(a->refCount(), 2);
    }
    EXPECT_EQ(Probe::deleted, 1);
}

TEST(Ref, AssigningEmptyOrSelfKeepsTheObject) {
    Ref<Probe> a(new Probe);
    Ref<Probe> empty;
    // Assigning an empty handle leaves the target holding its object, unlike reset() below.
    a = empty;
    ASSERT_TRUE(a);
    EXPECT_EQ(a->refCount(), 1);
    Ref<Probe>& same = a;
    a = same;
    EXPECT_EQ(a->refCount(), 1);
    a.reset();
    EXPECT_FALSE(a);
}

TEST(Ref, AssigningFromWhatTheOldObjectOwnsIsSafe) {
    // h holds A, A holds B only through A.next; h = A.next must not free B first.
    Ref<Holder> h(new Holder);
    h->next = Ref<Holder>(new Holder);
    Holder* b = h->next.get();
    h = h->next;
    EXPECT_EQ(h.get(), b);
    // A count of 1 shows the old A was released and B is now held only by h.
    EXPECT_EQ(h->refCount(), 1);
}

TEST(Strings, EncodingAndShortStreams) {
    std::ostringstream os;
    writeString(os, "abc");
    writeString(os, "");
    // Each string is written as its bytes and then one zero byte, so an empty string is a single
    // zero.
    EXPECT_EQ(os.str(), bytes({'a', 'b', 'c', 0, 0}));

    std::istringstream cut("xy");
    // With no terminator the read returns what it got and leaves the stream failed at its end.
    EXPECT_EQ(readString(cut), "xy");
    EXPECT_TRUE(cut.fail());
}

TEST(Stream, IntegersAreLittleEndianAndShortReadsLeaveTheField) {
    std::ostringstream os;
    writeU32(os, 0x11223344u);
    writeI32(os, -2);
    writeU16(os, 0xABCD);
    writeU8(os, 9);
    writeFloat(os, 1.0f);
    // Least significant byte first: -2 is FE FF FF FF in two's complement, and 1.0f is the IEEE
    // single 0x3F800000.
    EXPECT_EQ(os.str(), bytes({0x44, 0x33, 0x22, 0x11, 0xFE, 0xFF, 0xFF, 0xFF, 0xCD, 0xAB, 9, 0, 0, 0x80, 0x3F}));

    std::istringstream is(os.str());
    uint32_t u = 0;
    int32_t i = 0;
    uint16_t m = 0;
    uint8_t b = 0;
    float f = 0;
    EXPECT_TRUE(readU32(is, u) && readI32(is, i) && readU16(is, m) && readU8(is, b) && readFloat(is, f));
    EXPECT_EQ(u, 0x11223344u);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(m, 0xABCD);
    EXPECT_EQ(b, 9);
    EXPECT_EQ(f, 1.0f);

    std::istringstream shortStream(bytes({1, 2}));
    uint32_t keep = 77;
    // Only two of the four bytes are there, so the read reports failure and the target keeps its
    // old value.
    EXPECT_FALSE(readU32(shortStream, keep));
    EXPECT_EQ(keep, 77u);
}

TEST(CreatorRegistry, RegistrationRules) {
    kxtest::FreshRegistry reg;
    CreatorRegistry& r = CreatorRegistry::instance();
    Ref<Creator> first = r.findCreator("IntegerProperty");
    ASSERT_TRUE(first);
    // An empty creator for a known name keeps the earlier creator, a non-empty one replaces it,
    // and an empty one for a new name registers nothing, so create then returns an empty handle.
    r.registerCreator(typeid(IntegerProperty), "IntegerProperty", Ref<Creator>());
    EXPECT_TRUE(r.findCreator("IntegerProperty") == first) << "an empty creator keeps the earlier one";
    Ref<Creator> second(new CreatorOf<IntegerProperty>());
    r.registerCreator(typeid(IntegerProperty), "IntegerProperty", second);
    EXPECT_TRUE(r.findCreator("IntegerProperty") == second);
    r.registerCreator(typeid(Unregistered), "Nothing", Ref<Creator>());
    EXPECT_FALSE(r.findCreator("Nothing"));
    EXPECT_FALSE(r.create("Nothing"));
}

TEST(CreatorRegistry, NamesInRegistrationOrder) {
    kxtest::FreshRegistry reg;
    CreatorRegistry& r = CreatorRegistry::instance();
    const std::vector<std::string> core = r.names();
    ASSERT_GE(core.size(), 2u);
    EXPECT_EQ(core[0], "FloatProperty");
    EXPECT_EQ(core[1], "IntegerProperty");
    // The first two names are the ones registerCreators adds first, in its order.
    for (const std::string& n : core) EXPECT_TRUE(r.findCreator(n)) << n;

    r.registerCreator(typeid(Unregistered), "Zeta", Ref<Creator>(new CreatorOf<Unregistered>()));
    r.registerCreator(typeid(Unregistered), "Alpha", Ref<Creator>(new CreatorOf<Unregistered>()));
    r.registerCreator(typeid(Unregistered), "Nothing", Ref<Creator>());
    r.registerCreator(typeid(Unregistered), "Zeta", Ref<Creator>(new CreatorOf<Unregistered>()));
    r.registerCreator(typeid(IntegerProperty), "IntegerProperty", Ref<Creator>(new CreatorOf<IntegerProperty>()));
    std::vector<std::string> expected = core;
    expected.push_back("Zeta");
    expected.push_back("Alpha");
    EXPECT_EQ(r.names(), expected) << "not sorted, no empty creator, a repeated name keeps its place";

    CreatorRegistry::destroy();
    // destroy drops every creator, and the next instance() starts empty until registerCreators
    // runs again.
    EXPECT_TRUE(CreatorRegistry::instance().names().empty());
}

TEST(CreatorRegistry, WriteAndReadClassNamedObjects) {
    kxtest::FreshRegistry reg;
    std::ostringstream os;
    writeObject<Property>(os, Ref<Property>(new IntegerProperty("Height", 32)));
    // 15 + 1 bytes of class name and 6 + 1 of property name make the 23, then the int32 value.
    EXPECT_EQ(os.str(), std::string("IntegerProperty\0Height\0", 23) + bytes({32, 0, 0, 0}));

    std::istringstream is(os.str());
    Ref<Property> p = readObject<Property>(is);
    auto ip = dynamicRef<IntegerProperty>(p);
    ASSERT_TRUE(ip);
    EXPECT_EQ(ip->getName(), "Height");
    EXPECT_EQ(ip->getValue(), 32);
}

TEST(CreatorRegistry, UnregisteredClassWritesZeroByteAndReadsBackEmpty) {
    kxtest::FreshRegistry reg;
    std::ostringstream os;
    writeObject<Streamable>(os, Ref<Streamable>(new Unregistered));
    // An unregistered class is written as an empty name, one zero byte, followed by the object's
    // body.
    EXPECT_EQ(os.str(), bytes({0, 7, 0, 0, 0}));
    std::istringstream is(os.str());
    // Reading stops after the empty name and returns an empty handle, leaving the body in the
    // stream.
    EXPECT_FALSE(CreatorRegistry::instance().readObject(is));
    int32_t next = 0;
    EXPECT_TRUE(readI32(is, next));
    EXPECT_EQ(next, 7) << "the object's data is what the next read meets";
}

TEST(CreatorRegistry, WritingAnEmptyHandleWritesNothing) {
    kxtest::FreshRegistry reg;
    std::ostringstream os;
    // Expects std::bad_typeid, which typeid raises on a null polymorphic object, and no bytes
    // before it.
    EXPECT_THROW(writeObject<Streamable>(os, Ref<Streamable>()), std::bad_typeid);
    EXPECT_TRUE(os.str().empty());
}

TEST(CreatorRegistry, TypedReadErrors) {
    kxtest::FreshRegistry reg;
    struct Case {
        std::string stream;
        std::string message;
    } cases[] = {
        {std::string("IntegerProperty\0H\0", 18) + bytes({1, 0, 0, 0}),
         "unable to read Core::Resource but found Core::IntegerProperty"},
        {std::string("\0", 1), "unable to read Core::Resource but found nothing"},
        {"", "unable to read Core::Resource but found nothing"},
        {std::string("NoSuchClass\0", 12), "unable to read Core::Resource but found NoSuchClass"},
    };
    // Each message names the type asked for and then the class read, or "nothing" for an empty
    // name or an ended stream; a registered class of the wrong type is shown with its namespace.
    for (const Case& c : cases) {
        std::istringstream is(c.stream);
        try {
            readObject<Resource>(is);
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// A stored string quoted in a message: at most 64 characters, printable
// ASCII only, an escape never split by the cut.
TEST(Messages, QuotedStoredStrings) {
    const std::string a64(64, 'a'), a61(61, 'a'), a60(60, 'a');
    std::string newlines30;
    // 30 escapes are 60 characters; a 31st would make 62, past the 61 left before the three-dot
    // marker, so 63 characters are shown.
    for (int i = 0; i < 30; ++i) newlines30 += "\\n";
    struct Case {
        std::string text;
        std::string shown;
    } cases[] = {
        {"", ""},
        {"SG::Scene", "SG::Scene"},
        {a64, a64},
        {a64 + "b", a61 + "..."},
        {"a\nb\tc\rd\\e", "a\\nb\\tc\\rd\\\\e"},
        {"a\nb\tc\rd\\e" + std::string(1, '\\'), "a\\nb\\tc\\rd\\\\e\\\\"},
        {std::string("\x01\x7f\xff\x80 ~", 6), "\\x01\\x7f\\xff\\x80 ~"},
        {std::string("\0", 1), "\\x00"},
        // The escape that would pass the marker's room is dropped whole.
        {a60 + "\nbbbb", a60 + "..."},
        {a61 + "\xff", a61 + "..."},
        {a60 + "\n\n", a60 + "\\n\\n"},
        {std::string(1 << 20, '\n'), newlines30 + "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // Newline, tab, carriage return and backslash become two-character escapes and other bytes
        // outside printable ASCII become \x with two hex digits; 64 characters fit whole, while 65
        // are cut to 61 plus the marker.
        const std::string q = quoted(c.text);
        EXPECT_EQ(q, c.shown);
        EXPECT_LE(q.size(), kQuotedLength);
    }
}

TEST(CreatorRegistry, DestroyGivesAFreshRegistry) {
    kxtest::FreshRegistry reg;
    // Resource is one of the creators registerCreators adds, and destroy removes it.
    EXPECT_TRUE(CreatorRegistry::instance().findCreator("Resource"));
    CreatorRegistry::destroy();
    EXPECT_FALSE(CreatorRegistry::instance().findCreator("Resource"));
}
