/*
 * Tests for the animation variables and their maps. Each variable kind combines a base value, or
 * an envelope's value stored over it, with per-component functions chosen by the function's mode.
 * Variables write a 16-bit mask saying which envelope and functions follow, and tell an owner node
 * on flagged changes. VariableMap adds, replaces and finds variables by exact name, counts
 * revisions, writes in name order and reads into variables already declared. The fixture registers
 * Fixed so that a stream can recreate it from its class name, as the registry's create() does
 * here.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "anim_support.h"
#include "core/Stream.h"
#include "core/TimeFunctions.h"
#include "core/Variable.h"

using namespace Core;

namespace {

// A function of fixed value.
class Fixed : public Function {
public:
    // The mode goes to the base class. The cases below fix its meaning as the tests rely on it: 0
    // adds v, 1 subtracts it, 2 multiplies by it, and any other mode leaves the value unchanged.
    Fixed(int mode = 0, float v = 0) : v_(v) { setMode(mode); }
    float evaluate(float) override { return v_; }
    // The base fields are read first, the same order write() uses, so that a written Fixed reads
    // back byte for byte.
    void read(std::istream& is) override {
        Function::read(is);
        readFloat(is, v_);
    }
    void write(std::ostream& os) override {
        Function::write(os);
        writeFloat(os, v_);
    }

private:
    float v_;
};

// A single step key at time 0, so the envelope gives v at every time these tests evaluate.
Ref<Math::Envelope> constantEnvelope(float v) {
    Ref<Math::Envelope> e(new Math::Envelope());
    e->insertKey(Math::createStepKey(v, 0.0f));
    return e;
}

class Variables : public ::testing::Test {
protected:
    kxanim::Registered reg;
    // Streams name functions by class, so Fixed must be registered before any read that meets one.
    void SetUp() override { registerClass<Fixed>("Fixed"); }
};

TEST_F(Variables, FloatEvaluationByMode) {
    struct Case {
        const char* what;
        bool envelope;
        int mode;
        float f;
        float result, stored;
    };
    // Traced: with the envelope, the stored value becomes 3 and subtracting 0.5 gives 2.5. Without
    // one, 2 stays stored. Mode 7 ignores f = 100 and returns the stored 2.
    const Case cases[] = {
        {"subtract, no envelope", false, 1, 0.5f, 1.5f, 2.0f},
        {"subtract with envelope 3", true, 1, 0.5f, 2.5f, 3.0f},
        {"add", false, 0, 0.25f, 2.25f, 2.0f},
        {"multiply", false, 2, 1.5f, 3.0f, 2.0f},
        {"unknown mode keeps the value", false, 7, 100.0f, 2.0f, 2.0f},
    };
    for (const Case& c : cases) {
        Ref<FloatVariable> v(new FloatVariable());
        v->setValue(2.0f);
        // An envelope replaces the base value on evaluate, which the stored column checks through
        // getValue().
        if (c.envelope) v->setEnvelope(constantEnvelope(3.0f));
        v->setFunction(Ref<Function>(new Fixed(c.mode, c.f)));
        FloatValue out;
        v->evaluate(1.0f, &out);
        EXPECT_FLOAT_EQ(out.value, c.result) << c.what;
        EXPECT_FLOAT_EQ(v->getValue(), c.stored) << c.what;
    }
}

TEST_F(Variables, IntegerFloorsEnvelopeAndResult) {
    struct Case {
        int mode;
        float f;
        int32_t result;
    };
    // The envelope's 2.7 is floored to 2 before the function. Mode 2: 2 * 1.5 = 3. Mode 0: 2 -
    // 0.25 = 1.75, floored again to 1. Mode 7 keeps 2.
    const Case cases[] = {{2, 1.5f, 3}, {0, -0.25f, 1}, {7, 9.0f, 2}};
    for (const Case& c : cases) {
        Ref<IntegerVariable> v(new IntegerVariable());
        v->setEnvelope(constantEnvelope(2.7f));
        v->setFunction(Ref<Function>(new Fixed(c.mode, c.f)));
        IntegerValue out;
        v->evaluate(0.0f, &out);
        EXPECT_EQ(v->getValue(), 2);
        EXPECT_EQ(out.value, c.result) << c.mode;
    }
    Ref<IntegerVariable> huge(new IntegerVariable());
    // 1e20 is outside int32, and the stored value is expected to clamp to the largest int32, not
    // wrap.
    huge->setEnvelope(constantEnvelope(1e20f));
    IntegerValue out;
    huge->evaluate(0.0f, &out);
    EXPECT_EQ(huge->getValue(), std::numeric_limits<int32_t>::max());
}

// Evaluating into a value of another kind, or into null, writes nothing. A string variable ignores
// the time it is given.
TEST_F(Variables, ValueOfAnotherKindOrNoneIsLeftAlone) {
    Ref<FloatVariable> f(new FloatVariable());
    f->setValue(5.0f);
    IntegerValue iv;
    iv.value = 17;
    f->evaluate(0.0f, &iv);
    f->evaluate(0.0f, nullptr);
    EXPECT_EQ(iv.value, 17);
    Ref<StringVariable> s(new StringVariable());
    s->setValue("abc");
    FloatValue fv;
    fv.value = 1.0f;
    s->evaluate(0.0f, &fv);
    EXPECT_EQ(fv.value, 1.0f);
    StringValue sv;
    s->evaluate(123.0f, &sv);
    EXPECT_EQ(sv.value, "abc");
}

TEST_F(Variables, VectorComponentsCombineWithTheirOwnFunctions) {
    Ref<Vector3Variable> v(new Vector3Variable());
    v->setValue(1.0f, 2.0f, 3.0f);
    // Only components 0 and 2 get functions: x = 1 + 10 = 11, y keeps 2 and z = 3 * 2 = 6.
    v->setFunction(0, Ref<Function>(new Fixed(0, 10.0f)));
    v->setFunction(2, Ref<Function>(new Fixed(2, 2.0f)));
    Vector3Value out;
    v->evaluate(0.0f, &out);
    EXPECT_EQ(out.value.x, 11.0f);
    EXPECT_EQ(out.value.y, 2.0f);
    EXPECT_EQ(out.value.z, 6.0f);

    Ref<Math::Vector3Envelope> env(new Math::Vector3Envelope());
    // Only component 1 has an envelope. The other components read 0 from it, so x becomes 0 + 10 =
    // 10 and z becomes 0 * 2 = 0.
    env->setComponent(1, constantEnvelope(-4.0f));
    v->setEnvelope(env);
    v->evaluate(0.0f, &out);
    EXPECT_EQ(v->getValue().x, 0.0f);  // the envelope's empty components give 0
    EXPECT_EQ(v->getValue().y, -4.0f);
    EXPECT_EQ(out.value.x, 10.0f);
    EXPECT_EQ(out.value.y, -4.0f);
    // The direct form gives what evaluate writes.
    const Math::Vector3 direct = v->evaluateVector(0.0f);
    EXPECT_EQ(direct.x, out.value.x);
    EXPECT_EQ(direct.y, out.value.y);
    EXPECT_EQ(direct.z, out.value.z);

    Ref<Vector2Variable> v2(new Vector2Variable());
    v2->setValue(1.0f, 2.0f);
    Vector2Value o2;
    v2->evaluate(0.0f, &o2);
    EXPECT_EQ(o2.value.y, 2.0f);
    Ref<Vector4Variable> v4(new Vector4Variable());
    v4->setValue(1.0f, 2.0f, 3.0f, 4.0f);
    // Mode 1 on w: 4 - 1 = 3.
    v4->setFunction(3, Ref<Function>(new Fixed(1, 1.0f)));
    Vector4Value o4;
    v4->evaluate(0.0f, &o4);
    EXPECT_EQ(o4.value.w, 3.0f);
    // A Vector4 variable does not fill a Vector3 value, so x is expected to stay 0.
    Vector3Value wrongKind;
    v4->evaluate(0.0f, &wrongKind);
    EXPECT_EQ(wrongKind.value.x, 0.0f);
}

// shiftTimes and scaleTimes are passed on to the envelope's keys. A variable without an envelope
// must accept both calls without failing.
TEST_F(Variables, ShiftAndScaleReachTheEnvelope) {
    Ref<FloatVariable> v(new FloatVariable());
    Ref<Math::Envelope> e(new Math::Envelope());
    e->insertKey(Math::createLinearKey(0.0f, 1.0f));
    e->insertKey(Math::createLinearKey(1.0f, 3.0f));
    v->setEnvelope(e);
    v->shiftTimes(1.0f);
    EXPECT_EQ(e->getKey(1)->time, 2.0f);
    v->scaleTimes(0.0f, 2.0f);
    EXPECT_EQ(e->getKey(2)->time, 10.0f);
    Ref<FloatVariable> bare(new FloatVariable());
    bare->shiftTimes(1.0f);
    bare->scaleTimes(0.0f, 2.0f);
}

// ---------------------------------------------------------------------------
// Stream forms

TEST_F(Variables, FloatVariableWithoutObjectsWritesBaseValueAndMask) {
    Ref<FloatVariable> v(new FloatVariable());
    v->setName("Radius");
    v->setDescription("radius");
    v->setHidden(true);
    v->setValue(1.5f);
    // The expected layout is name, description, three flag bytes with hidden as the third, the
    // float value, then a zero mask because neither an envelope nor a function follows.
    std::ostringstream expected;
    writeString(expected, "Radius");
    writeString(expected, "radius");
    writeU8(expected, 0);
    writeU8(expected, 0);
    writeU8(expected, 1);
    writeFloat(expected, 1.5f);
    writeU16(expected, 0);
    EXPECT_EQ(kxanim::written(v), expected.str());
}

TEST_F(Variables, MaskBytesAndRoundTrip) {
    Ref<Vector3Variable> v(new Vector3Variable());
    v->setName("Axis");
    v->setValue(1, 2, 3);
    v->setFunction(0, Ref<Function>(new Fixed(0, 1.0f)));
    v->setFunction(2, Ref<Function>(new Fixed(1, 2.0f)));
    std::string bytes = kxanim::written(v);
    // name, empty description, three flags, 12 value bytes, then the mask.
    size_t maskAt = 5 + 1 + 3 + 12;
    // The offsets assume "Axis" takes 5 bytes and the empty description 1.
    ASSERT_GT(bytes.size(), maskAt + 2);
    // Mask bit 0 is the envelope and bit i+1 the function of component i. Functions on components
    // 0 and 2 give bits 1 and 3, which is 0x0A.
    EXPECT_EQ(static_cast<uint8_t>(bytes[maskAt]), 0x0A);
    EXPECT_EQ(static_cast<uint8_t>(bytes[maskAt + 1]), 0x00);

    Ref<Vector3Variable> back(new Vector3Variable());
    std::istringstream is(bytes);
    // Reading must rebuild exactly the functions the mask announced, and writing the result again
    // must give the same bytes.
    back->read(is);
    EXPECT_TRUE(back->getFunction(0));
    EXPECT_FALSE(back->getFunction(1));
    EXPECT_TRUE(back->getFunction(2));
    EXPECT_FALSE(back->getEnvelope());
    EXPECT_EQ(kxanim::written(back), bytes);

    struct Case {
        Ref<Variable> v;
        uint16_t mask;
    };
    Ref<FloatVariable> fe(new FloatVariable());
    fe->setEnvelope(constantEnvelope(1.0f));
    fe->setFunction(Ref<Function>(new Fixed()));
    Ref<IntegerVariable> ie(new IntegerVariable());
    ie->setEnvelope(constantEnvelope(1.0f));
    Ref<Vector4Variable> v4(new Vector4Variable());
    v4->setEnvelope(Ref<Math::Vector4Envelope>(new Math::Vector4Envelope()));
    v4->setFunction(3, Ref<Function>(new Fixed()));
    // Traced with the same bit rule: envelope plus function is 0x3, envelope alone is 0x1, and a
    // Vector4 envelope plus a function on component 3 (bit 4) is 0x11.
    const Case cases[] = {{fe, 0x3}, {ie, 0x1}, {v4, 0x11}};
    for (const Case& c : cases) {
        std::string b = kxanim::written(c.v);
        // These variables have no name or description, so each string takes 1 byte. A value takes
        // 16 bytes for Vector4 and 4 for float or integer.
        size_t valueBytes = dynamic_cast<Vector4Variable*>(c.v.get()) ? 16 : 4;
        size_t at = 1 + 1 + 3 + valueBytes;
        // The mask is read low byte first.
        EXPECT_EQ(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8), c.mask);
        // A fresh variable of the same class is made through the registry by class name, so each
        // case reads into its own kind.
        Ref<Variable> r = dynamicRef<Variable>(CreatorRegistry::instance().create(CreatorRegistry::instance().className(*c.v)));
        std::istringstream in(b);
        r->read(in);
        EXPECT_EQ(kxanim::written(r), b);
    }
}

TEST_F(Variables, AnEnvelopeOfTheWrongClassThrows) {
    std::ostringstream os;
    Ref<FloatVariable> v(new FloatVariable());
    v->write(os);
    std::string bytes = os.str();
    // A variable with no objects ends in its two mask bytes. Setting the low one to 1 sets the
    // envelope bit, and the Vector2Envelope appended after it is not the kind a float variable
    // takes.
    bytes[bytes.size() - 2] = 1;  // announce an envelope
    std::ostringstream tail;
    writeString(tail, "Vector2Envelope");
    Ref<Math::Vector2Envelope>(new Math::Vector2Envelope())->write(tail);
    bytes += tail.str();
    std::istringstream is(bytes);
    Ref<FloatVariable> r(new FloatVariable());
    EXPECT_THROW(r->read(is), std::runtime_error);
}

TEST_F(Variables, TruncatedVariablesKeepTheirDefaults) {
    Ref<FloatVariable> v(new FloatVariable());
    v->setName("X");
    v->setValue(4.0f);
    std::string full = kxanim::written(v);
    // Every prefix of the stream, the empty one included, must read without an exception and leave
    // either the default 0 or the full 4, never an envelope.
    for (size_t cut = 0; cut < full.size(); ++cut) {
        std::istringstream is(full.substr(0, cut));
        Ref<FloatVariable> r(new FloatVariable());
        r->read(is);
        EXPECT_TRUE(r->getValue() == 0.0f || r->getValue() == 4.0f);
        EXPECT_FALSE(r->getEnvelope());
    }
}

// ---------------------------------------------------------------------------
// Owners and the reinit-on-change flag

struct CountingNode : Node {
    // Records init and cleanup calls in order, so a test can check that each flagged change runs
    // cleanup before init.
    std::vector<std::string>* log;
    explicit CountingNode(std::vector<std::string>* l) : log(l) {}
    void init() override { log->push_back("init"); }
    void cleanup() override { log->push_back("cleanup"); }
};

TEST_F(Variables, FlaggedChangesReinitialiseTheOwner) {
    std::vector<std::string> log;
    Ref<Node> owner(new CountingNode(&log));
    VariableMap map;
    map.addVariable("Count", Ref<Variable>(new IntegerVariable()), "count");
    // Count is added before setOwner, and setOwner does not reach it afterwards, as the getOwner
    // check below confirms.
    dynamicRef<IntegerVariable>(map.find("Count"))->setValue(3);  // no owner, no flag: nothing
    map.setOwner(owner);
    map.addVariable("Size", Ref<Variable>(new FloatVariable()), "size");
    EXPECT_FALSE(map.find("Count")->getOwner());
    EXPECT_EQ(map.find("Size")->getOwner(), owner);

    Ref<FloatVariable> size = dynamicRef<FloatVariable>(map.find("Size"));
    size->setValue(1.0f);
    EXPECT_TRUE(log.empty());
    size->setReinitOnChange(true);
    // Each flagged setValue reinitialises the owner even when the value is unchanged, so two sets
    // of 1.0 give two cleanup/init pairs.
    size->setValue(1.0f);
    size->setValue(1.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"cleanup", "init", "cleanup", "init"}));

    log.clear();
    Ref<Variable> count = map.find("Count");
    count->setReinitOnChange(true);
    dynamicRef<IntegerVariable>(count)->setValue(4);  // flagged but without an owner
    EXPECT_TRUE(log.empty());

    map.addVariable("S", Ref<Variable>(new StringVariable()), "");
    map.addVariable("V2", Ref<Variable>(new Vector2Variable()), "");
    map.addVariable("V3", Ref<Variable>(new Vector3Variable()), "");
    map.addVariable("V4", Ref<Variable>(new Vector4Variable()), "");
    for (const char* n : {"S", "V2", "V3", "V4"}) map.find(n)->setReinitOnChange(true);
    dynamicRef<StringVariable>(map.find("S"))->setValue("x");
    dynamicRef<Vector2Variable>(map.find("V2"))->setValue(1, 2);
    dynamicRef<Vector3Variable>(map.find("V3"))->setValue(1, 2, 3);
    dynamicRef<Vector4Variable>(map.find("V4"))->setValue(1, 2, 3, 4);
    // Four flagged, owned variables with one change each give four cleanup/init pairs, which is 8
    // entries.
    EXPECT_EQ(log.size(), 8u);
}

TEST_F(Variables, SetOwnerWithAnEmptyHandleKeepsTheOwner) {
    std::vector<std::string> log;
    Ref<Node> owner(new CountingNode(&log));
    Ref<FloatVariable> v(new FloatVariable());
    v->setOwner(owner);
    // An empty handle does not clear the owner. Only clearOwners does.
    v->setOwner(Ref<Node>());
    EXPECT_EQ(v->getOwner(), owner);
    VariableMap map;  // no owner: adding leaves the variable's owner in place
    map.add(Ref<Variable>(v));
    EXPECT_EQ(v->getOwner(), owner);
    map.clearOwners();
    EXPECT_FALSE(v->getOwner());
}

// ---------------------------------------------------------------------------
// Variable maps

TEST_F(Variables, MapFindEvaluateAndReplace) {
    VariableMap map;
    // Null variables are dropped, whether added with or without a name, and the map stays empty.
    map.add(Ref<Variable>());  // nothing
    map.addVariable("x", Ref<Variable>(), "ignored");
    EXPECT_TRUE(map.getVariables().empty());
    const uint32_t empty = map.getRevision();
    Ref<FloatVariable> a(new FloatVariable());
    a->setValue(1.0f);
    map.addVariable("A", a, "first");
    const uint32_t added = map.getRevision();
    // Adding a variable moves the revision, which is what cached lookups compare.
    EXPECT_NE(added, empty);
    FloatValue out;
    out.value = -1.0f;
    map.evaluate("missing", 0.0f, &out);
    EXPECT_EQ(out.value, -1.0f);
    map.evaluate("A", 0.0f, &out);
    EXPECT_EQ(out.value, 1.0f);
    // Lookup is exact: case and a trailing space both miss.
    EXPECT_FALSE(map.find("a"));
    EXPECT_FALSE(map.find("A "));

    Ref<FloatVariable> b(new FloatVariable());
    b->setValue(2.0f);
    b->setName("A");
    // A variable whose name is already in the map replaces the old one instead of being added next
    // to it.
    map.add(b);
    EXPECT_EQ(map.find("A"), b);
    EXPECT_EQ(map.getVariables().size(), 1u);
    // A replacement is a change that cached lookups must see.
    EXPECT_NE(map.getRevision(), added);
}

TEST_F(Variables, MapWritesInByteOrderOfNames) {
    VariableMap map;
    // Byte order puts "B" (0x42) before any lowercase name, and "a" before "ab" because it is a
    // prefix.
    for (const char* n : {"b", "a", "ab", "B"}) map.addVariable(n, Ref<Variable>(new StringVariable()), "");
    std::ostringstream os;
    map.write(os);
    std::istringstream is(os.str());
    uint32_t count = 0;
    readU32(is, count);
    EXPECT_EQ(count, 4u);
    std::vector<std::string> names;
    // Each record is a class name, the name, the description, three flag bytes and the string
    // value.
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(readString(is), "StringVariable");
        names.push_back(readString(is));
        readString(is);
        uint8_t flag;
        for (int f = 0; f < 3; ++f) readU8(is, flag);
        readString(is);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "ab", "b"}));
}

TEST_F(Variables, ReadingAMapKeepsDeclaredVariablesNotStored) {
    VariableMap stored;
    // The description stored here is meant to win over the declared one on read.
    stored.addVariable("Radius", Ref<Variable>(new FloatVariable()), "stored radius");
    dynamicRef<FloatVariable>(stored.find("Radius"))->setValue(9.0f);
    stored.addVariable("Extra", Ref<Variable>(new IntegerVariable()), "extra");
    std::ostringstream os;
    stored.write(os);

    std::vector<std::string> log;
    Ref<Node> owner(new CountingNode(&log));
    VariableMap declared;
    declared.setOwner(owner);
    declared.addVariable("Radius", Ref<Variable>(new FloatVariable()), "radius");
    declared.addVariable("Axis", Ref<Variable>(new Vector3Variable()), "axis");
    dynamicRef<Vector3Variable>(declared.find("Axis"))->setValue(0, 1, 0);
    std::istringstream is(os.str());
    // Stored values and descriptions overwrite the declared Radius while its owner stays. Axis,
    // declared but not stored, keeps its value, and Extra, stored but not declared, is added,
    // which makes three.
    declared.read(is);
    EXPECT_EQ(declared.getVariables().size(), 3u);
    EXPECT_EQ(declared.find("Radius")->getDescription(), "stored radius");
    EXPECT_EQ(dynamicRef<FloatVariable>(declared.find("Radius"))->getValue(), 9.0f);
    EXPECT_EQ(declared.find("Radius")->getOwner(), owner);
    EXPECT_EQ(dynamicRef<Vector3Variable>(declared.find("Axis"))->getValue().y, 1.0f);
    EXPECT_TRUE(declared.find("Extra"));
}

TEST_F(Variables, HostileMapStreams) {
    // A huge count with nothing behind it, and an object of another class
    // after a good variable: both end in the typed-read error, the good one stays.
    {
        std::ostringstream os;
        // A count of 0xFFFFFFFF with no records after it must end in the error and leave the map
        // empty.
        writeU32(os, 0xFFFFFFFFu);
        std::istringstream is(os.str());
        VariableMap map;
        EXPECT_THROW(map.read(is), std::runtime_error);
        EXPECT_TRUE(map.getVariables().empty());
    }
    {
        std::ostringstream os;
        writeU32(os, 2);
        Ref<StringVariable> s(new StringVariable());
        s->setName("first");
        writeObject<Variable>(os, s);
        // An Envelope written where the second variable belongs: the error text must start with
        // "unable to read ", and the first variable is kept.
        writeString(os, "Envelope");
        Ref<Math::Envelope>(new Math::Envelope())->write(os);
        std::istringstream is(os.str());
        VariableMap map;
        try {
            map.read(is);
            FAIL() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("unable to read ", 0), 0u) << e.what();
        }
        EXPECT_TRUE(map.find("first"));
    }
}

TEST_F(Variables, MapRoundTripAsAClassNamedObject) {
    Ref<VariableMap> map(new VariableMap());
    Ref<FloatVariable> f(new FloatVariable());
    Ref<Math::Envelope> e(new Math::Envelope());
    e->insertKey(Math::createLinearKey(0.0f, 0.0f));
    e->insertKey(Math::createLinearKey(10.0f, 2.0f));
    f->setEnvelope(e);
    f->setFunction(Ref<Function>(new Fixed(2, 3.0f)));
    map->addVariable("Level", f, "level");
    // The object form adds the class name, so readObject can make a VariableMap and rewriting it
    // gives the same bytes.
    std::string bytes = kxanim::writtenObject(map);
    std::istringstream is(bytes);
    Ref<VariableMap> back = readObject<VariableMap>(is);
    EXPECT_EQ(kxanim::writtenObject(back), bytes);
    FloatValue out;
    back->evaluate("Level", 1.0f, &out);
    // Mode 2 multiplies by 3, so 15 is three times the envelope's value of 5 at time 1.
    EXPECT_FLOAT_EQ(out.value, 15.0f);
}

} // namespace

namespace {

// Every cut and many single-byte changes of a stored map: the read either
// finishes or ends in the typed-read error, and nothing else happens.
TEST_F(Variables, DamagedMapStreamsEndCleanly) {
    Ref<VariableMap> map(new VariableMap());
    Ref<FloatVariable> f(new FloatVariable());
    Ref<Math::Envelope> e(new Math::Envelope());
    e->insertKey(Math::createLinearKey(0.0f, 0.0f));
    // A Bezier key, an FFT function with history and a sinus function put more kinds of object
    // bytes in the stream for the damage loops below.
    e->insertKey(Math::createKey(Math::kShapeBezier2D, 1.0f, 1.0f, 0, 0, 0, 0.1f, 0.2f, 0.3f, 0.4f));
    f->setEnvelope(e);
    Ref<Math::FFTFunction> fft(new Math::FFTFunction());
    fft->setHistoryLength(8);
    f->setFunction(fft);
    map->addVariable("Level", f, "level");
    Ref<Vector2Variable> v2(new Vector2Variable());
    v2->setFunction(1, Ref<Function>(new Math::SinusFunction()));
    map->addVariable("Offset", v2, "offset");
    map->addVariable("Text", Ref<Variable>(new StringVariable()), "text");
    const std::string good = kxanim::writtenObject(map);

    // A runtime_error counts as a clean end. Any other exception or a crash fails the test. A map
    // that does read is also evaluated once.
    auto tryRead = [](const std::string& bytes) {
        std::istringstream is(bytes);
        try {
            Ref<VariableMap> m = readObject<VariableMap>(is);
            FloatValue out;
            m->evaluate("Level", 0.5f, &out);
        } catch (const std::runtime_error&) {
        }
    };
    for (size_t cut = 0; cut < good.size(); ++cut) tryRead(good.substr(0, cut));
    // Every byte is XORed with each of these three patterns in turn, one change per read.
    const int flips[] = {0x01, 0x80, 0xFF};
    for (size_t i = 0; i < good.size(); ++i) {
        for (int x : flips) {
            std::string bad = good;
            bad[i] = static_cast<char>(bad[i] ^ x);
            tryRead(bad);
        }
    }
}

} // namespace
