// Stream forms of the render states, shaders and texture environments:
// layouts, round trips, and hostile input (codes outside their tables,
// streams cut short, objects of the wrong class).

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <stdexcept>

#include "core/CreatorRegistry.h"
#include "core/Stream.h"
#include "fakes.h"
#include "render/Registration.h"
#include "render/Shader.h"
#include "render/State.h"
#include "render/TextureEnv.h"

namespace {

using Core::Ref;
using Core::Streamable;

// Tests the stream forms of render states, shaders and texture environments. SetUp registers the
// render creators so make can build any class by name, and TearDown destroys the texture registry
// and creator registry so registered textures do not leak between tests. bytesOf captures a write,
// readFrom reads a string into an object, and putI32 overwrites four bytes at an offset, low byte
// first, to plant a chosen code in an otherwise valid stream. Tests go from the per-kind defaults
// and layouts to field order, codes outside their tables, truncated streams, texture lookup
// through the registry, program lookup through the application, and shader lists.
class StateStreams : public ::testing::Test {
protected:
    void SetUp() override { Rend::registerCreators(); }
    void TearDown() override {
        Rend::TextureRegistry::destroy();
        Core::CreatorRegistry::destroy();
    }

    static std::string bytesOf(Streamable& s) {
        std::ostringstream os;
        s.write(os);
        return os.str();
    }
    static Ref<Streamable> make(const std::string& cls) { return Core::CreatorRegistry::instance().create(cls); }
    static void readFrom(Streamable& s, const std::string& bytes) {
        std::istringstream is(bytes);
        s.read(is);
    }
    static void putI32(std::string& b, size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff);
    }
};

struct KindRow {
    const char* cls;
    int kind;
    bool enabled;
    // Each state's stream starts with its enabled byte, so a size of 1 means the state writes
    // nothing else.
    size_t size; // bytes of the default state's stream
};

const KindRow kKinds[] = {
    {"AlphaState", 0, false, 9},     {"BlendState", 1, false, 39},   {"CullState", 2, true, 10},
    {"DitherState", 3, false, 1},    {"FogState", 4, false, 37},     {"LogicOpState", 5, false, 5},
    {"MaterialState", 6, true, 77},  {"PolygonState", 7, false, 13}, {"StencilState", 8, false, 29},
    {"TextureState", 9, false, 188}, {"ZBufferState", 10, true, 6},  {"ProgramState", 11, false, 2},
};

TEST_F(StateStreams, EveryKindHasItsKindDefaultsAndLayout) {
    for (const KindRow& row : kKinds) {
        SCOPED_TRACE(row.cls);
        Ref<Rend::State> s = Core::dynamicRef<Rend::State>(make(row.cls));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->getKind(), row.kind);
        EXPECT_EQ(s->isEnabled(), row.enabled);
        std::string b = bytesOf(*s);
        EXPECT_EQ(b.size(), row.size);
        // The first byte mirrors the default enabled flag for every kind.
        EXPECT_EQ(b[0], row.enabled ? 1 : 0);
        // Read back into a fresh object and write again: the same bytes.
        Ref<Streamable> copy = make(row.cls);
        readFrom(*copy, b);
        EXPECT_EQ(bytesOf(*copy), b);
    }
}

TEST_F(StateStreams, FieldsFollowTheEnabledByteInOrder) {
    Rend::BlendState blend;
    blend.setEnabled(true);
    blend.separate = 1;
    blend.source = 9;
    blend.destination = 11;
    blend.sourceAlpha = 12;
    blend.destinationAlpha = 2;
    blend.equation = 5;
    blend.colour[3] = 0.5f;
    std::string b = bytesOf(blend);
    // Three single bytes come first, then five four-byte little-endian codes starting at offset 3,
    // so source 9 appears as 9,0,0,0; these 23 bytes cover through equation, and the other 16 of
    // the 39 bytes are checked only through the read back.
    const unsigned char expectHead[] = {1, 1, 1, 9, 0, 0, 0, 11, 0, 0, 0, 12, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0};
    ASSERT_EQ(b.size(), 39u);
    EXPECT_EQ(0, std::memcmp(b.data(), expectHead, sizeof expectHead));
    Rend::BlendState back;
    readFrom(back, b);
    EXPECT_TRUE(back.isEnabled());
    EXPECT_EQ(back.source, 9);
    EXPECT_EQ(back.destinationAlpha, 2);
    EXPECT_EQ(back.equation, 5);
    EXPECT_FLOAT_EQ(back.colour[3], 0.5f);
}

struct CodeRow {
    const char* cls;
    size_t offset; // of the code in the default stream
    int32_t tableSize;
};

TEST_F(StateStreams, CodesOutsideTheirTableEndTheRead) {
    // Each row names a code's offset in the default stream and how many entries its table has;
    // BlendState's five codes at offsets 3 to 19 match the layout above.
    const CodeRow rows[] = {
        {"AlphaState", 1, 8},     {"BlendState", 3, 13},    {"BlendState", 7, 12},   {"BlendState", 11, 13},
        {"BlendState", 15, 12},   {"BlendState", 19, 6},    {"CullState", 2, 3},     {"CullState", 6, 2},
        {"FogState", 29, 3},      {"FogState", 33, 2},      {"LogicOpState", 1, 16}, {"MaterialState", 1, 3},
        {"MaterialState", 5, 5},  {"PolygonState", 1, 3},  {"PolygonState", 5, 3},  {"PolygonState", 9, 2},
        {"StencilState", 1, 8},   {"StencilState", 17, 8},  {"StencilState", 21, 8}, {"StencilState", 25, 8},
        {"ZBufferState", 2, 8},   {"TextureEnv", 0, 6},     {"TextureEnv", 106, 8},  {"TextureEnv", 110, 8},
        {"TextureEnv", 114, 12},  {"TextureEnv", 134, 12},  {"TextureEnv", 138, 4},  {"TextureEnv", 158, 4},
        {"TextureEnv", 162, 3},
    };
    for (const CodeRow& row : rows) {
        SCOPED_TRACE(std::string(row.cls) + " at " + std::to_string(row.offset));
        std::string good = bytesOf(*make(row.cls));
        // One past the last entry, a negative code and the largest int32 must each throw rather
        // than be taken as a table index.
        for (int32_t bad : {row.tableSize, -1, 0x7fffffff}) {
            std::string b = good;
            putI32(b, row.offset, bad);
            Ref<Streamable> s = make(row.cls);
            EXPECT_THROW(readFrom(*s, b), std::runtime_error);
        }
        // The last valid code reads.
        std::string b = good;
        // For example, AlphaState's code at offset 1 has 8 entries: 8 throws while 7 reads and
        // writes back unchanged.
        putI32(b, row.offset, row.tableSize - 1);
        Ref<Streamable> s = make(row.cls);
        EXPECT_NO_THROW(readFrom(*s, b));
        EXPECT_EQ(bytesOf(*s), b);
    }
}

TEST_F(StateStreams, StreamsCutShortNeverOverrun) {
    const char* classes[] = {"AlphaState", "BlendState", "CullState", "DitherState", "FogState",
                             "LogicOpState", "MaterialState", "PolygonState", "StencilState",
                             "TextureState", "ZBufferState", "ProgramState", "TextureEnv"};
    for (const char* cls : classes) {
        std::string full = bytesOf(*make(cls));
        // Every prefix shorter than the full stream, down to empty, must either read or throw
        // runtime_error; any other exception, or a crash, fails the test.
        for (size_t n = 0; n < full.size(); ++n) {
            Ref<Streamable> s = make(cls);
            try {
                readFrom(*s, full.substr(0, n));
            } catch (const std::runtime_error&) {
                // A texture state whose environment is missing says so.
            }
        }
    }
}

TEST_F(StateStreams, TextureEnvironmentRecordIs170BytesWithItsDefaults) {
    Rend::TextureEnv env;
    std::string b = bytesOf(env);
    ASSERT_EQ(b.size(), 170u);
    std::istringstream is(b);
    int32_t mode = 0;
    uint16_t wrap = 0;
    Core::readI32(is, mode);
    Core::readU16(is, wrap);
    // The default mode is 2, and TextureEnv's mode code at offset 0 has a table of 6 entries.
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(wrap, 0x18);
    float envAlpha = 0;
    is.seekg(90 + 12);
    Core::readFloat(is, envAlpha);
    EXPECT_FLOAT_EQ(envAlpha, 255.0f);
    int32_t src0 = 0;
    is.seekg(114);
    Core::readI32(is, src0);
    // The default code at offset 114 is 11, the last valid entry of its 12-entry table.
    EXPECT_EQ(src0, 11);
}

TEST_F(StateStreams, TextureStateFindsItsTextureAndEnvironment) {
    Ref<kxtest::FakeTexture> wood(new kxtest::FakeTexture("wood"));
    Rend::TextureRegistry::instance().add(wood);
    Rend::TextureState st;
    st.setEnabled(true);
    st.sampler = "diffuse";
    st.unit = 3;
    st.env->mode = Rend::TextureEnv::ModeAdd;
    st.texture = wood;
    std::string b = bytesOf(st);

    Rend::TextureState back;
    readFrom(back, b);
    EXPECT_EQ(back.sampler, "diffuse");
    EXPECT_EQ(back.unit, 3);
    // The written stream holds the texture's name, and the read finds the same object through the
    // registry.
    EXPECT_EQ(back.texture.get(), wood.get());
    ASSERT_TRUE(back.env);
    EXPECT_EQ(back.env->mode, Rend::TextureEnv::ModeAdd);

    // A name that finds nothing leaves no texture and writes an empty name.
    Rend::TextureRegistry::destroy();
    Rend::TextureState lost;
    lost.texture = wood;
    // The read overwrites a texture already set, so with an empty registry the state ends with no
    // texture.
    readFrom(lost, b);
    EXPECT_FALSE(lost.texture);
    Rend::TextureState empty;
    // A state whose texture was not found writes the same bytes as one that was never given a
    // texture.
    EXPECT_EQ(bytesOf(lost), [&] {
        empty.setEnabled(true);
        empty.sampler = "diffuse";
        empty.unit = 3;
        empty.env->mode = Rend::TextureEnv::ModeAdd;
        return bytesOf(empty);
    }());
}

TEST_F(StateStreams, TextureStateRejectsAnotherClassWhereTheEnvironmentGoes) {
    Rend::TextureState st;
    std::ostringstream os;
    // Builds a TextureState stream by hand: the state part, an empty string, a zero int32 and
    // another empty string, then an AlphaState object where the environment object is expected.
    st.State::write(os);
    Core::writeString(os, "");
    Core::writeI32(os, 0);
    Core::writeString(os, "");
    Ref<Rend::AlphaState> notEnv(new Rend::AlphaState());
    Core::writeObject(os, notEnv);
    Rend::TextureState back;
    try {
        readFrom(back, os.str());
        FAIL() << "read accepted an AlphaState as its environment";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("unable to read ", 0), 0u) << e.what();
    }
}

class ProgramApp : public kxtest::RecordingApp {};

TEST_F(StateStreams, ProgramStateResolvesThroughTheCurrentRenderer) {
    ProgramApp app;
    Rend::ProgramState st;
    std::ostringstream os;
    Core::writeU8(os, 1);
    Core::writeString(os, "blur");
    // The stream is the enabled byte 1 followed by the program name "blur".
    readFrom(st, os.str());
    EXPECT_FALSE(st.program) << "read before the program was added";

    Ref<kxtest::FakeGLSL> blur(new kxtest::FakeGLSL("blur"));
    app.addGLSLProgram(blur);
    // The program is looked up only while reading, so the state must be read again after the
    // program is added.
    readFrom(st, os.str());
    EXPECT_EQ(st.program.get(), blur.get());
    EXPECT_EQ(bytesOf(st), os.str());
}

TEST_F(StateStreams, ShaderStreamsItsStatesInOrderAndAppendsOnRead) {
    Rend::Shader sh("metal");
    Ref<Rend::BlendState> blend(new Rend::BlendState());
    blend->setEnabled(true);
    sh.addState(Ref<Rend::State>(new Rend::CullState()));
    sh.addState(blend);
    // A shader writes its name, its state count and then each state object in order.
    std::string b = bytesOf(sh);

    Rend::Shader back;
    readFrom(back, b);
    EXPECT_EQ(back.getName(), "metal");
    ASSERT_EQ(back.getStates().size(), 2u);
    EXPECT_EQ(back.getStates()[0]->getKind(), Rend::CullKind);
    EXPECT_EQ(back.getStates()[1]->getKind(), Rend::BlendKind);
    EXPECT_TRUE(back.getStates()[1]->isEnabled());
    EXPECT_TRUE(back.hasStateKind(Rend::BlendKind));
    EXPECT_FALSE(back.hasStateKind(Rend::FogKind));
    EXPECT_EQ(bytesOf(back), b);

    // Reading into a shader that already has states appends rather than replaces, so two states
    // become four.
    readFrom(back, b);
    EXPECT_EQ(back.getStates().size(), 4u);
}

TEST_F(StateStreams, ShaderRejectsForeignObjectsAndMissingStates) {
    Ref<Rend::TextureEnv> env(new Rend::TextureEnv());
    std::ostringstream foreign;
    Core::writeString(foreign, "s");
    Core::writeI32(foreign, 1);
    // The count promises one state, but the object is a TextureEnv, which is not a state.
    Core::writeObject(foreign, env);

    std::ostringstream huge;
    Core::writeString(huge, "s");
    // The count claims the largest int32 while only one state follows, so the read must fail once
    // the stream runs out.
    Core::writeI32(huge, 0x7fffffff);
    Core::writeObject(huge, Ref<Rend::State>(new Rend::DitherState()));

    for (const std::string& bytes : {foreign.str(), huge.str()}) {
        Rend::Shader sh;
        try {
            readFrom(sh, bytes);
            FAIL() << "read accepted a bad shader stream";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("unable to read ", 0), 0u) << e.what();
        }
    }
}

} // namespace
