/*
 * Exercises Core::Registry<T>, one singleton list per element type, with the default rules for
 * Item and the rules of a RegistryTraits specialisation for Aliased: whether add refuses
 * duplicates, how find matches a name, and which elements read keeps. The fixture registers the
 * three classes with the creator registry before each test, and after it destroys both registries
 * and the creator registry, so neither elements nor creators carry over. write puts an int32 count
 * and then class-named objects; read replaces the list and throws std::runtime_error when an
 * element is not of the registry's type.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "core/CreatorRegistry.h"
#include "core/Registry.h"
#include "core/Stream.h"

namespace {

// A named element with the default rules.
class Item : public Core::Streamable {
public:
    Item() = default;
    explicit Item(std::string name, int32_t value = 0) : name_(std::move(name)), value_(value) {}
    const std::string& getName() const { return name_; }
    int32_t getValue() const { return value_; }
    void read(std::istream& is) override {
        name_ = Core::readString(is);
        // Stream order is the name string and then the int32 value; Aliased appends its alias
        // after these.
        Core::readI32(is, value_);
    }
    void write(std::ostream& os) override {
        Core::writeString(os, name_);
        Core::writeI32(os, value_);
    }

private:
    std::string name_;
    int32_t value_ = 0;
};

// An element with rules of its own: duplicates allowed, found by name or
// alias, and dropped on read when it has no alias.
class Aliased : public Item {
public:
    Aliased() = default;
    Aliased(std::string name, std::string alias) : Item(std::move(name)), alias_(std::move(alias)) {}
    const std::string& getAlias() const { return alias_; }
    void read(std::istream& is) override {
        Item::read(is);
        alias_ = Core::readString(is);
    }
    void write(std::ostream& os) override {
        Item::write(os);
        Core::writeString(os, alias_);
    }

private:
    std::string alias_;
};

// Registered as a class but unrelated to Item, so reading one into an Items registry must fail.
class Stranger : public Core::Streamable {
public:
    void read(std::istream&) override {}
    void write(std::ostream&) override {}
};

} // namespace

template <>
struct Core::RegistryTraits<Aliased> {
    // false lets the same object be added more than once.
    static constexpr bool kUniqueAdd = false;
    static bool matches(const Aliased& a, const std::string& name) {
        // An empty alias never matches, so find("") does not hit every element that has no alias.
        return a.getName() == name || (!a.getAlias().empty() && a.getAlias() == name);
    }
    // read drops elements that have no alias.
    static bool keepOnRead(const Aliased& a) { return !a.getAlias().empty(); }
};

namespace {

using Items = Core::Registry<Item>;
using AliasedItems = Core::Registry<Aliased>;

class RegistryTest : public testing::Test {
protected:
    void SetUp() override {
        Core::registerClass<Item>("Item");
        Core::registerClass<Aliased>("Aliased");
        Core::registerClass<Stranger>("Stranger");
    }
    void TearDown() override {
        Items::destroy();
        AliasedItems::destroy();
        Core::CreatorRegistry::destroy();
    }
};

TEST_F(RegistryTest, InstanceIsCreatedOnceAndDestroyReleasesEverything) {
    Items& a = Items::instance();
    EXPECT_EQ(&a, &Items::instance());
    EXPECT_EQ(a.size(), 0u);
    Core::Ref<Item> item(new Item("x"));
    a.add(item);
    // The registry holds its own reference, so the count is 2 while the item is listed and 1 again
    // after destroy.
    EXPECT_EQ(item->refCount(), 2);
    Items::destroy();
    EXPECT_EQ(item->refCount(), 1);
    EXPECT_EQ(Items::instance().size(), 0u);
    // One singleton per element type.
    AliasedItems::instance().add(Core::Ref<Aliased>(new Aliased("y", "z")));
    EXPECT_EQ(Items::instance().size(), 0u);
}

TEST_F(RegistryTest, AddRulesPerElementType) {
    Core::Ref<Item> item(new Item("a"));
    Items::instance().add(item);
    Items::instance().add(item);
    Items::instance().add(Core::Ref<Item>(new Item("a"))); // another object of the same name
    Items::instance().add(Core::Ref<Item>());
    // The repeated object and the empty handle are refused, while the other object named a is
    // kept: 2.
    EXPECT_EQ(Items::instance().size(), 2u);

    Core::Ref<Aliased> al(new Aliased("t", "u"));
    AliasedItems::instance().add(al);
    AliasedItems::instance().add(al);
    // With kUniqueAdd false the same object is listed twice.
    EXPECT_EQ(AliasedItems::instance().size(), 2u);
}

TEST_F(RegistryTest, FindIsFirstMatchInListOrder) {
    Items& r = Items::instance();
    Core::Ref<Item> first(new Item("name", 1));
    r.add(first);
    r.add(Core::Ref<Item>(new Item("name", 2)));
    r.add(Core::Ref<Item>(new Item("Name", 3)));
    r.add(Core::Ref<Item>(new Item("name2", 4)));
    struct Case {
        const char* name;
        int value; // 0: nothing found
    };
    // Matching is exact and case-sensitive: a prefix, a trailing space, other case or an empty
    // name finds nothing.
    const Case cases[] = {{"name", 1}, {"Name", 3}, {"name2", 4}, {"nam", 0}, {"name ", 0}, {"NAME", 0}, {"", 0}};
    for (const Case& c : cases) {
        Core::Ref<Item> found = r.find(c.name);
        if (c.value == 0) {
            EXPECT_TRUE(found.empty()) << c.name;
        } else {
            ASSERT_TRUE(found) << c.name;
            EXPECT_EQ(found->getValue(), c.value) << c.name;
        }
    }
    EXPECT_EQ(r.find("name"), first);

    AliasedItems& a = AliasedItems::instance();
    a.add(Core::Ref<Aliased>(new Aliased("img.png", "logo")));
    a.add(Core::Ref<Aliased>(new Aliased("logo", "")));
    // "logo" matches the first element by its alias before the second by its name, because find
    // stops at the first match in list order.
    EXPECT_EQ(a.find("logo")->getName(), "img.png");
    EXPECT_EQ(a.find("img.png")->getName(), "img.png");
}

TEST_F(RegistryTest, WriteThenReadRoundTripsAndReplacesTheList) {
    Items& r = Items::instance();
    r.add(Core::Ref<Item>(new Item("one", 1)));
    r.add(Core::Ref<Item>(new Item("two", 2)));
    std::stringstream ss;
    r.write(ss);
    const std::string bytes = ss.str();
    // int32 count, then class-named objects.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x02\0\0\0", 4));
    EXPECT_EQ(bytes.substr(4, 5), std::string("Item\0", 5));

    r.add(Core::Ref<Item>(new Item("extra")));
    std::stringstream in(bytes);
    // read replaces the list, so "extra" is gone and a second write gives the first bytes again.
    r.read(in);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r.getList()[0]->getName(), "one");
    EXPECT_EQ(r.getList()[1]->getValue(), 2);
    std::stringstream again;
    r.write(again);
    EXPECT_EQ(again.str(), bytes);
}

TEST_F(RegistryTest, ReadDropsWhatTheElementRulesRefuse) {
    AliasedItems& a = AliasedItems::instance();
    a.add(Core::Ref<Aliased>(new Aliased("keep", "k")));
    a.add(Core::Ref<Aliased>(new Aliased("drop", "")));
    a.add(Core::Ref<Aliased>(new Aliased("keep2", "k2")));
    std::stringstream ss;
    a.write(ss);
    // The stringstream's read position is still at the start, so read sees the three elements just
    // written and drops the one without an alias.
    a.read(ss);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a.getList()[1]->getName(), "keep2");
    std::stringstream out; // the count written afterwards is smaller
    a.write(out);
    EXPECT_EQ(out.str().substr(0, 4), std::string("\x02\0\0\0", 4));
}

TEST_F(RegistryTest, ReadFailures) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* message; // prefix
    };
    auto obj = [](const char* cls, const std::string& body) { return std::string(cls) + '\0' + body; };
    const std::string item = obj("Item", std::string("a\0\x01\0\0\0", 6));
    const Case cases[] = {
        {"another class", std::string("\x01\0\0\0", 4) + obj("Stranger", ""), "unable to read "},
        {"unknown class", std::string("\x01\0\0\0", 4) + obj("Nope", ""), "unable to read "},
        {"count beyond the data", std::string("\xFF\xFF\xFF\x7F", 4) + item, "unable to read "},
    };
    // A registered class of another type, an unknown name, and a count of 2^31 - 1 whose second
    // element finds no data all throw; each message starts with "unable to read " and contains "
    // but found ".
    for (const Case& c : cases) {
        std::stringstream ss(c.bytes);
        try {
            Items::instance().read(ss);
            ADD_FAILURE() << c.what;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << c.what << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(" but found "), std::string::npos) << c.what;
        }
    }
    // A negative or missing count reads nothing.
    for (const std::string& bytes : {std::string("\xFF\xFF\xFF\xFF", 4), std::string()}) {
        Items::instance().add(Core::Ref<Item>(new Item("x")));
        std::stringstream ss(bytes);
        Items::instance().read(ss);
        // The element added just before is gone, so read empties the list even when the count is
        // negative or cannot be read.
        EXPECT_EQ(Items::instance().size(), 0u);
    }
}

} // namespace
