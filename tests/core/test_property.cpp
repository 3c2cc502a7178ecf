/*
 * Checks PropertyList: its stream form (an int32 count, then each property as a class-named
 * object), reading into a list that already has entries, default property names, the add and find
 * rules, and a read that meets an element which is not a property.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "core/CreatorRegistry.h"
#include "core/Property.h"
#include "test_support.h"

using namespace Core;
using kxtest::bytes;

TEST(PropertyList, StreamFormsRoundTrip) {
    kxtest::FreshRegistry reg;
    PropertyList list;
    list.add(Ref<Property>(new IntegerProperty("Height", 32)));
    list.add(Ref<Property>(new FloatProperty("Scale", 0.5f)));
    list.add(Ref<Property>(new StringProperty("Alias", "logo")));
    std::ostringstream os;
    list.write(os);
    // FloatProperty 0.5 is 00 00 00 3F little-endian; StringProperty writes its name and then its
    // value, each zero-terminated.
    const std::string expect = bytes({3, 0, 0, 0}) + std::string("IntegerProperty\0Height\0", 23) + bytes({32, 0, 0, 0}) +
                               std::string("FloatProperty\0Scale\0", 20) + bytes({0, 0, 0, 0x3F}) +
                               std::string("StringProperty\0Alias\0logo\0", 26);
    EXPECT_EQ(os.str(), expect);

    PropertyList back;
    back.add(Ref<Property>(new IntegerProperty("Stale", 1)));
    std::istringstream is(os.str());
    back.read(is);
    ASSERT_EQ(back.getProperties().size(), 3u);
    EXPECT_FALSE(back.find("Stale")) << "reading empties the list first";
    EXPECT_EQ(dynamicRef<IntegerProperty>(back.find("Height"))->getValue(), 32);
    EXPECT_EQ(dynamicRef<FloatProperty>(back.find("Scale"))->getValue(), 0.5f);
    EXPECT_EQ(dynamicRef<StringProperty>(back.find("Alias"))->getValue(), "logo");
}

TEST(PropertyList, EmptyListAndDefaults) {
    kxtest::FreshRegistry reg;
    PropertyList list;
    std::ostringstream os;
    list.write(os);
    EXPECT_EQ(os.str(), bytes({0, 0, 0, 0}));
    EXPECT_EQ(IntegerProperty().getName(), "Integer");
    EXPECT_EQ(FloatProperty().getName(), "Float");
    EXPECT_EQ(StringProperty().getName(), "String");
}

TEST(PropertyList, FindFirstAndAddOnce) {
    PropertyList list;
    Ref<Property> a(new IntegerProperty("X", 1));
    Ref<Property> b(new IntegerProperty("X", 2));
    list.add(a);
    list.add(b);
    list.add(a);
    list.add(Ref<Property>());
    // add skips the object it already holds and the empty handle but takes another object with the
    // same name; find returns the first match and compares case-sensitively.
    EXPECT_EQ(list.getProperties().size(), 2u);
    EXPECT_TRUE(list.find("X") == a);
    EXPECT_FALSE(list.find("x"));
}

TEST(PropertyList, ForeignElementThrowsAndKeepsEarlierOnes) {
    kxtest::FreshRegistry reg;
    std::string s = bytes({2, 0, 0, 0}) + std::string("IntegerProperty\0A\0", 18) + bytes({5, 0, 0, 0}) +
                    std::string("Resource\0", 9) + bytes({0, 0, 0, 0}) + std::string("r\0", 2) + bytes({0, 0, 0, 0});
    std::istringstream is(s);
    PropertyList list;
    // The second element is a Resource, not a Property: read throws after keeping the first
    // element, so a failed read leaves a partial list.
    EXPECT_THROW(list.read(is), std::runtime_error);
    EXPECT_EQ(list.getProperties().size(), 1u);
}
