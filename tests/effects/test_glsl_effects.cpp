// The GLSL effects on an 800 x 600 window: their parameters, the passes seen
// through test-only probe programs that write their uniforms into the colour,
// orientations and blending with the sample's own programs, and every case in
// which they must draw nothing.

#include <gtest/gtest.h>
#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "core/CreatorRegistry.h"
#include "core/KXCFormat.h"
#include "core/MathRegistration.h"
#include "core/Registration.h"
#include "effects/GLSLEffects.h"
#include "effects/Registration.h"
#include "effects/TrackResource.h"
#include "glsl_content.h"
#include "render/Registration.h"
#include "render/Renderer.h"
#include "render/Shader.h"
#include "render/img/ImageManager.h"
#include "render/TextureKinds.h"
#include "render/gl_fixture.h"
#include "scene/Registration.h"

namespace {

using Core::Ref;
using RGBA = std::array<int, 4>;

// Tests the blur, glow, displacement and tone-mapping effects by drawing each into an 800 x 600
// window and reading back pixels, textures, uniforms and GL state. The fixture opens the window
// through a RecordingApp, and its helpers register named GLSL programs and textures that an effect
// looks up by the names held in its string variables. Each test adds its programs and textures
// first, then builds the effect with its variables set and init() called. It renders at time 0,
// compares pixels with a small per-channel tolerance, and checks that the render left the GL state
// as it found it.
const char* const kVertex =
    "#vertexprogram\n"
    "void main() {\n"
    "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "  gl_Position = ftransform();\n"
    "}\n"
    "#fragmentprogram\n";

// Probes: each writes its uniforms into the colour and reads every sampler
// (an unused one would get no unit).
const char* const kBlurProbe =
    "uniform sampler2D Texture0; uniform float factor; uniform vec2 scale;\n"
    "void main() {\n"
    "  vec4 s = texture2D(Texture0, gl_TexCoord[0].xy);\n"
    "  gl_FragColor = vec4(factor, scale.x * 256.0, scale.y * 256.0, s.a);\n"
    "}\n";
// Adds to its input: red counts "factor" / 8, green takes "color", blue
// counts the passes in sixteenths.
const char* const kGlowProbe =
    "uniform sampler2D Texture0; uniform float factor; uniform vec3 color;\n"
    "void main() {\n"
    "  vec4 s = texture2D(Texture0, gl_TexCoord[0].xy);\n"
    "  gl_FragColor = s + vec4(factor / 8.0, color.g, 0.0625, 0.0);\n"
    "}\n";
// Red is TexelSize.x times 320 and green TexelSize.y times 240, so the default 640 x 480 space
// gives 0.5 in each, or 128. Alpha multiplies both samplers, so each one is read and gets a unit.
const char* const kDisplacementProbe =
    "uniform sampler2D Texture; uniform sampler2D DisplacementMap;\n"
    "uniform vec2 TexelSize; uniform vec2 DisplacementScale; uniform vec4 Color;\n"
    "void main() {\n"
    "  vec2 uv = gl_TexCoord[0].xy;\n"
    "  float a = texture2D(Texture, uv).a * texture2D(DisplacementMap, uv).a;\n"
    "  gl_FragColor = vec4(TexelSize.x * 320.0, TexelSize.y * 240.0, DisplacementScale.y * Color.b, a * Color.a);\n"
    "}\n";

// Every TEST_F below runs on a fresh window and an emptied texture registry, and ends by
// destroying that registry again.
class GLSLEffects : public ::testing::Test {
protected:
    // The window size, which is also the viewport and scissor box that expectStateRestored()
    // demands after every render.
    static constexpr int kW = 800, kH = 600;

    // The window opens at exactly kW x kH and not fullscreen, so that full-window reads and the
    // state checks line up with the viewport.
    void SetUp() override {
        KX_REQUIRE_DISPLAY();
        app = std::make_unique<kxtest::RecordingApp>();
        Rend::WindowSettings ws;
        ws.width = kW;
        ws.height = kH;
        ws.fullscreen = false;
        app->setWindowSettings(ws);
        app->open();
        app->queryLimits();
        app->resetStates();
        app->resetViewport();
        // The texture registry is shared through instance(), so textures that earlier tests
        // registered under the same names ("dst", "pic") are dropped first.
        Rend::TextureRegistry::destroy();
        // Later error checks then only see errors raised by the test itself.
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // The disabled extensions and the texture registry are cleared even when a test failed part
    // way.
    void TearDown() override {
        Platform::clearDisabledExtensions();
        Rend::TextureRegistry::destroy();
        // app stays null when SetUp returned before creating it, and then there is no context to
        // query or close.
        if (app) {
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            app->requestClose();
        }
        app.reset();
    }

    // The program is named and added to the app, which is how an effect's init() finds it: the
    // tests check getProgram() against the Ref returned here.
    Ref<Rend::GLSLProgram> program(const std::string& name, const std::string& text) {
        Ref<Rend::GLSLProgram> p(new Rend::GLSLProgram());
        p->loadText(text, app.get());
        p->setName(name);
        app->addGLSLProgram(p);
        return p;
    }
    // The fragment text is appended after kVertex's "#fragmentprogram" line, so every probe shares
    // the same pass-through vertex stage.
    Ref<Rend::GLSLProgram> probe(const std::string& name, const char* fragment) {
        return program(name, std::string(kVertex) + fragment);
    }
    // The sample's own shader text for this name, so its real arithmetic is tested rather than a
    // probe.
    Ref<Rend::GLSLProgram> sampleProgram(const std::string& name) {
        return program(name, mkdemo::glslProgramText(name));
    }
    // A texture image of `rows` (top row = image row 0), added to the registry.
    static Ref<Rend::Texture> picture(const std::string& name, const std::vector<RGBA>& rows, int width = 2) {
        Ref<Img::Image2D> img(new Img::Image2D());
        img->setName(name);
        EXPECT_TRUE(img->allocate(width, static_cast<int>(rows.size()), Img::FORMAT_RGBA));
        // Each row's colour is repeated across all `width` texels, row-major with 4 bytes per
        // texel. For rows {red, blue} at width 2, bytes 0-7 hold red and bytes 8-15 hold blue.
        for (size_t y = 0; y < rows.size(); ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 4; ++c)
                    img->getData()[(y * width + x) * 4 + c] = static_cast<uint8_t>(rows[y][c]);
        Ref<Rend::TextureImage> t(new Rend::TextureImage(Ref<Img::Image>(img)));
        t->setFilter(0);
        // The texture is registered under the image's name, which is what an effect's "Source" or
        // "Texture" string refers to.
        Rend::TextureRegistry::instance().add(t);
        return t;
    }
    // A render target registered under `name`. It is 256 x 256 unless sized otherwise, and the
    // blur tests expect the drawn and copied block to match this size.
    static Ref<Rend::InternalTexture> target(const std::string& name, int w = 256, int h = 256) {
        Ref<Rend::InternalTexture> t(new Rend::InternalTexture(name, w, h, Img::FORMAT_RGBA));
        Rend::TextureRegistry::instance().add(t);
        return t;
    }
    // The setter runs before init(), so the variables are in place when init() resolves programs
    // and textures; init() always runs, with or without a setter.
    template <class E>
    static Ref<E> effect(const std::function<void(E&)>& set = nullptr) {
        Ref<E> e(new E());
        if (set) set(*e);
        e->init();
        return e;
    }
    // An ASSERT inside this helper only returns from setVar, not from the calling test; the test
    // carries on with the variable left at its default.
    template <class V, class... A>
    static void setVar(EFX::Node& n, const char* name, A... v) {
        // The variable must exist under this exact name and have the requested type; otherwise
        // dynamicRef yields null and the assertion fails with the name.
        Ref<V> var = Core::dynamicRef<V>(n.Core::VariableMap::find(name));
        ASSERT_TRUE(var) << name;
        var->setValue(v...);
    }

    // Alpha is always 1, so cleared pixels read back with alpha 255.
    static void clear(float r, float g, float b) {
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // (x, y) in OpenGL's window coordinates, origin bottom-left.
    static RGBA pixel(int x, int y) {
        unsigned char p[4] = {};
        // A pack alignment of 1 keeps the 4-byte read tightly packed whatever an earlier call
        // left.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2], p[3]};
    }
    // The whole window, bottom row first, 4 bytes per pixel. It is compared whole with == to prove
    // that a render changed nothing.
    static std::vector<unsigned char> frame() {
        std::vector<unsigned char> px(static_cast<size_t>(kW) * kH * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    // Reads mip level 0 into a buffer sized for 256 x 256 texels, the default target, and returns
    // only texel 0, the lower-left corner of what was copied.
    static RGBA texel(const Rend::Texture& t) {
        std::vector<unsigned char> px(256 * 256 * 4);
        glBindTexture(GL_TEXTURE_2D, t.getTextureName());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return {px[0], px[1], px[2], px[3]};
    }
    // Fetches four ints even for single-valued queries; callers use element 0 for those.
    static std::array<GLint, 4> get4(GLenum e) {
        std::array<GLint, 4> v{};
        glGetIntegerv(e, v.data());
        return v;
    }
    // Reads the current value of a vec2 uniform from the linked program, that is, what the last
    // pass set.
    static std::array<float, 2> uniform2(const Rend::GLSLProgram& p, const char* name) {
        std::array<float, 2> v{};
        glGetUniformfvARB(p.getHandle(), glGetUniformLocationARB(p.getHandle(), name), v.data());
        return v;
    }
    // The state every render leaves as it found it.
    void expectStateRestored() {
        // These equal the full window because SetUp reset the viewport and scissor box to it.
        EXPECT_EQ(get4(GL_VIEWPORT), (std::array<GLint, 4>{0, 0, kW, kH}));
        EXPECT_EQ(get4(GL_SCISSOR_BOX), (std::array<GLint, 4>{0, 0, kW, kH}));
        EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_EQ(get4(GL_CURRENT_PROGRAM)[0], 0);
        // A depth of 1 on both matrix stacks means every push made during the render was popped.
        EXPECT_EQ(get4(GL_PROJECTION_STACK_DEPTH)[0], 1);
        EXPECT_EQ(get4(GL_MODELVIEW_STACK_DEPTH)[0], 1);
        EXPECT_EQ(get4(GL_DEPTH_WRITEMASK)[0], GL_TRUE);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // The window and GL context for one test; TearDown closes and releases it.
    std::unique_ptr<kxtest::RecordingApp> app;
};

::testing::AssertionResult near(const RGBA& got, const RGBA& want, int tol = 2) {
    // Fails if any channel, alpha included, is off by more than `tol`, and prints both colours.
    for (int i = 0; i < 4; ++i)
        if (std::abs(got[i] - want[i]) > tol)
            return ::testing::AssertionFailure() << "got (" << got[0] << ", " << got[1] << ", " << got[2] << ", "
                                                 << got[3] << ") want (" << want[0] << ", " << want[1] << ", "
                                                 << want[2] << ", " << want[3] << ")";
    return ::testing::AssertionSuccess();
}

const RGBA kOpaqueWhite = {255, 255, 255, 255};
// The 0.2 clear colour read back: 0.2 x 255 = 51.
const RGBA kGrey = {51, 51, 51, 255};

// ---- parameters ----

TEST(GLSLEffectParameters, VariablesAndCreators) {
    // The expected flags of one variable. A null description means it is not compared.
    struct Var {
        const char* name;
        const char* description;
        bool isStatic, reinit, hidden;
    };
    // For each class, the full variable list; its length must equal the effect's variable count,
    // so an extra variable also fails.
    const struct {
        const char* cls;
        std::vector<Var> vars;
    } kinds[] = {
        {"BlurEffect",
         {{"DrawMode", nullptr, true, false, true},
          {"Source", "texture", true, true, false},
          {"Destination", "internal texture", true, true, false},
          {"Factor", "factor", false, false, false},
          {"Iterations", "iterations", true, false, false}}},
        {"GlowEffect",
         {{"DrawMode", nullptr, true, false, true},
          {"Source", "texture", true, true, false},
          {"Destination", "internal texture", true, true, false},
          {"Multiply", "multiply", false, false, false},
          {"Factor", "factor", false, false, false},
          {"Iterations", "iterations", true, false, false},
          {"Color", "color", true, false, false}}},
        {"DisplacementEffect",
         {{"DrawMode", nullptr, true, true, false},
          {"Displacement Map", "texture", true, true, false},
          {"Texture", "texture", true, true, false},
          {"Displacement Scale", "displacement scale", false, false, false},
          {"Color", "color", false, false, false},
          {"Width", "width", false, false, false},
          {"Height", "height", false, false, false}}},
        {"TonemappingEffect",
         {{"DrawMode", nullptr, true, true, false},
          {"Texture", "texture", true, true, false},
          {"Color", "color", false, false, false}}},
    };
    // Creation by class name below only works once the effect creators are registered.
    EFX::registerCreators();
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.cls);
        // The object is built from its class name string, and className() must give that same name
        // back.
        Ref<Core::Streamable> obj = Core::CreatorRegistry::instance().create(k.cls);
        auto e = Core::dynamicRef<EFX::Effect>(obj);
        ASSERT_TRUE(e);
        EXPECT_EQ(Core::CreatorRegistry::instance().className(*obj), k.cls);
        EXPECT_EQ(e->getVariables().size(), k.vars.size());
        for (const Var& v : k.vars) {
            SCOPED_TRACE(v.name);
            Ref<Core::Variable> var = e->Core::VariableMap::find(v.name);
            ASSERT_TRUE(var);
            if (v.description) {
                EXPECT_EQ(var->getDescription(), v.description);
            }
            EXPECT_EQ(var->getStatic(), v.isStatic);
            EXPECT_EQ(var->getReinitOnChange(), v.reinit);
            EXPECT_EQ(var->getHidden(), v.hidden);
        }
        // Releases the effect before the next class is built.
        e->clearOwners();
    }
    // Defaults.
    Ref<EFX::GlowEffect> glow(new EFX::GlowEffect());
    // Value holders that evaluate() fills at time 0 with each variable's default.
    Core::FloatValue f;
    Core::IntegerValue i;
    Core::Vector4Value c;
    // Multiply and Iterations default to 1 and Color's alpha to 0.
    glow->evaluate("Multiply", 0, &f);
    EXPECT_FLOAT_EQ(f.value, 1.0f);
    glow->evaluate("Iterations", 0, &i);
    EXPECT_EQ(i.value, 1);
    glow->evaluate("Color", 0, &c);
    EXPECT_FLOAT_EQ(c.value.w, 0.0f);
    Ref<EFX::DisplacementEffect> d(new EFX::DisplacementEffect());
    Core::Vector2Value s;
    d->evaluate("Displacement Scale", 0, &s);
    EXPECT_FLOAT_EQ(s.value.y, 1.0f);
    // The displacement space defaults to 640 x 480, the size the probe's 320 and 240 factors
    // halve.
    d->evaluate("Width", 0, &f);
    EXPECT_FLOAT_EQ(f.value, 640.0f);
    d->evaluate("Height", 0, &f);
    EXPECT_FLOAT_EQ(f.value, 480.0f);
    d->evaluate("Color", 0, &c);
    EXPECT_FLOAT_EQ(c.value.x, 1.0f);
    glow->clearOwners();
    d->clearOwners();
    // Drops the registered creators so later tests start without them.
    Core::CreatorRegistry::destroy();
}

// ---- blur and glow ----

TEST_F(GLSLEffects, BlurDrawsAndCopiesTheDestinationBlockOnly) {
    // Added before the effect is built, so its init() can find "blur.glsl".
    Ref<Rend::GLSLProgram> p = probe("blur.glsl", kBlurProbe);
    picture("src", {kOpaqueWhite});
    Ref<Rend::InternalTexture> dst = target("dst");
    auto blur = effect<EFX::BlurEffect>([](EFX::BlurEffect& e) {
        setVar<Core::StringVariable>(e, "Source", std::string("src"));
        setVar<Core::StringVariable>(e, "Destination", std::string("dst"));
        setVar<Core::FloatVariable>(e, "Factor", 0.5f);
    });
    // The effect found the probe by name, not a program of its own.
    ASSERT_EQ(blur->getProgram().get(), p.get());
    clear(0.2f, 0.2f, 0.2f);
    // One iteration by default: a horizontal pass, then a vertical one.
    blur->render(app.get(), 0.0f);
    // The vertical pass is the last: factor, then scale (0, 1/h) times 256.
    const RGBA vertical = {128, 0, 255, 255};
    // The four corners and one inner point of the 256 x 256 block at the window's lower left.
    for (auto xy : {std::array<int, 2>{0, 0}, {255, 0}, {0, 255}, {255, 255}, {100, 200}}) {
        SCOPED_TRACE(testing::Message() << xy[0] << "," << xy[1]);
        EXPECT_TRUE(near(pixel(xy[0], xy[1]), vertical));
    }
    // Points just past the block's right and top edges, and elsewhere in the window, keep the
    // clear grey.
    for (auto xy : {std::array<int, 2>{256, 0}, {0, 256}, {799, 599}, {400, 100}}) {
        SCOPED_TRACE(testing::Message() << xy[0] << "," << xy[1]);
        EXPECT_TRUE(near(pixel(xy[0], xy[1]), kGrey));
    }
    // The destination holds what the last pass drew.
    EXPECT_TRUE(near(texel(*dst), vertical));
    expectStateRestored();
}

// A 256 x 128 destination: each pass adds its texel step times 64 to what it
// reads, so red holds 64 / w from the horizontal pass and green 64 / h from
// the vertical one; the source's left half has no blue, its right half full
// blue. Only the 256 x 128 block at the lower left is drawn and copied.
TEST_F(GLSLEffects, BlurIntoAWideDestinationStepsByItsOwnWidthAndHeight) {
    // Each pass adds to the texture it reads, so the horizontal result is carried into the
    // vertical pass. Horizontal scale (1/256, 0) adds 0.25 red, or 64; vertical scale (0, 1/128)
    // adds 0.5 green, or 128.
    Ref<Rend::GLSLProgram> p = probe("blur.glsl",
                                     "uniform sampler2D Texture0; uniform vec2 scale;\n"
                                     "void main() {\n"
                                     "  vec4 s = texture2D(Texture0, gl_TexCoord[0].xy);\n"
                                     "  gl_FragColor = s + vec4(scale.x * 64.0, scale.y * 64.0, 0.0, 0.0);\n"
                                     "}\n");
    {
        Ref<Img::Image2D> img(new Img::Image2D());
        img->setName("halves");
        ASSERT_TRUE(img->allocate(2, 1, Img::FORMAT_RGBA));
        // Two texels: black on the left and full blue on the right, both opaque, so window x 0-127
        // maps to the first and 128-255 to the second.
        const uint8_t texels[8] = {0, 0, 0, 255, 0, 0, 255, 255};
        std::copy(texels, texels + 8, img->getData());
        Ref<Rend::TextureImage> t(new Rend::TextureImage(Ref<Img::Image>(img)));
        t->setFilter(0);
        Rend::TextureRegistry::instance().add(t);
    }
    // The destination is wider than it is tall, so the two passes get different step sizes.
    const int W = 256, H = 128;
    Ref<Rend::InternalTexture> dst = target("dst", W, H);
    auto blur = effect<EFX::BlurEffect>([](EFX::BlurEffect& e) {
        setVar<Core::StringVariable>(e, "Source", std::string("halves"));
        setVar<Core::StringVariable>(e, "Destination", std::string("dst"));
    });
    ASSERT_EQ(blur->getProgram().get(), p.get());
    clear(0.2f, 0.2f, 0.2f);
    blur->render(app.get(), 0.0f);
    // Both colours carry the same red and green; only blue differs, telling the two source halves
    // apart.
    const RGBA left = {64, 128, 0, 255}, right = {64, 128, 255, 255};
    const struct {
        int x, y;
        RGBA want;
    } probes[] = {{0, 0, left},      {127, 127, left},  {0, 127, left},     {128, 0, right},
                  {255, 127, right}, {255, 0, right},   {256, 0, kGrey},    {0, 128, kGrey},
                  {255, 128, kGrey}, {300, 64, kGrey},  {64, 200, kGrey},   {799, 599, kGrey}};
    for (const auto& q : probes) {
        SCOPED_TRACE(testing::Message() << q.x << "," << q.y);
        EXPECT_TRUE(near(pixel(q.x, q.y), q.want));
    }
    // The destination took exactly that block.
    std::vector<unsigned char> px(static_cast<size_t>(W) * H * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, dst->getTextureName());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    auto texelAt = [&](int x, int y) {
        const unsigned char* t = &px[(static_cast<size_t>(y) * W + x) * 4];
        return RGBA{t[0], t[1], t[2], t[3]};
    };
    EXPECT_TRUE(near(texelAt(0, 0), left));
    EXPECT_TRUE(near(texelAt(W - 1, H - 1), right));
    EXPECT_TRUE(near(texelAt(0, H - 1), left));
    EXPECT_TRUE(near(texelAt(W - 1, 0), right));
    // The vertical pass ran last, leaving scale at (0, 1/H) = (0, 1/128).
    const std::array<float, 2> last = uniform2(*p, "scale");
    EXPECT_FLOAT_EQ(last[0], 0);
    EXPECT_FLOAT_EQ(last[1], 1.0f / H);
    expectStateRestored();
}

// With Iterations 2 the glow runs four passes, counted in blue as 4 x 16 = 64. Only the first pass
// adds colour: green 0.5, or 128, once.
TEST_F(GLSLEffects, GlowsFirstPassAloneBrightensAndTints) {
    probe("glow.glsl", kGlowProbe);
    picture("black", {{0, 0, 0, 255}});
    Ref<Rend::InternalTexture> dst = target("dst");
    auto glow = effect<EFX::GlowEffect>([](EFX::GlowEffect& e) {
        setVar<Core::StringVariable>(e, "Source", std::string("black"));
        setVar<Core::StringVariable>(e, "Destination", std::string("dst"));
        setVar<Core::FloatVariable>(e, "Multiply", 1.0f);
        setVar<Core::FloatVariable>(e, "Factor", 0.25f);
        // Two iterations give four passes here, as the blue count below shows.
        setVar<Core::IntegerVariable>(e, "Iterations", 2);
        setVar<Core::Vector4Variable>(e, "Color", 0.0f, 0.5f, 0.0f, 1.0f);
    });
    clear(0.2f, 0.2f, 0.2f);
    glow->render(app.get(), 0.0f);
    // Red: 1/8 once, then 0.25/8 three times (32 + 3 x 8); green: the colour
    // once; blue: four passes of 1/16.
    const RGBA want = {56, 128, 64, 255};
    // The window's lower-left block and the destination agree.
    EXPECT_TRUE(near(pixel(10, 10), want));
    EXPECT_TRUE(near(texel(*dst), want));
    // x = 300 is past the 256-wide block, so it keeps the clear colour.
    EXPECT_TRUE(near(pixel(300, 10), kGrey));
    expectStateRestored();
}

// An iteration count of zero or below makes the blur draw nothing and leave the destination as it
// was, even though the program was bound and its factor set.
TEST_F(GLSLEffects, NoIterationsDrawAndCopyNothing) {
    Ref<Rend::GLSLProgram> p = probe("blur.glsl", kBlurProbe);
    picture("src", {kOpaqueWhite});
    Ref<Rend::InternalTexture> dst = target("dst");
    clear(0, 1, 0);
    // Fills the destination with opaque green first, so any copy into it would show.
    dst->copyFromFramebuffer(0, 0, 0, 0, 256, 256);
    // Zero and a negative count are treated alike.
    for (int n : {0, -3}) {
        SCOPED_TRACE(n);
        auto blur = effect<EFX::BlurEffect>([n](EFX::BlurEffect& e) {
            setVar<Core::StringVariable>(e, "Source", std::string("src"));
            setVar<Core::StringVariable>(e, "Destination", std::string("dst"));
            setVar<Core::FloatVariable>(e, "Factor", 0.75f);
            setVar<Core::IntegerVariable>(e, "Iterations", n);
        });
        clear(0.2f, 0.2f, 0.2f);
        const auto before = frame();
        blur->render(app.get(), 0.0f);
        // The window is unchanged byte for byte.
        EXPECT_TRUE(before == frame());
        EXPECT_TRUE(near(texel(*dst), {0, 255, 0, 255}));
        // The program was bound and its factor set all the same.
        GLfloat f = 0;
        // Factor 0.75 is still set on the program, so the effect bound the program and set its
        // uniforms before deciding there was nothing to draw.
        glGetUniformfvARB(p->getHandle(), glGetUniformLocationARB(p->getHandle(), "factor"), &f);
        EXPECT_FLOAT_EQ(f, 0.75f);
        expectStateRestored();
        blur->clearOwners();
    }
}

// The blur runs two passes per iteration, and the number of iterations is limited to 64.
TEST_F(GLSLEffects, IterationsAreCappedAt64) {
    // Each pass adds one step of blue to its input: the blue counts the passes.
    probe("blur.glsl",
          "uniform sampler2D Texture0;\n"
          "void main() { gl_FragColor = texture2D(Texture0, gl_TexCoord[0].xy) + vec4(0.0, 0.0, 1.0 / 255.0, 0.0); }\n");
    picture("black", {{0, 0, 0, 255}});
    target("dst");
    // Expected passes are 2 x min(n, 64): 3 gives 6, while 64 and 1000 both give 128.
    for (auto [n, passes] : {std::pair<int, int>{3, 6}, {64, 128}, {1000, 128}}) {
        SCOPED_TRACE(n);
        auto blur = effect<EFX::BlurEffect>([n = n](EFX::BlurEffect& e) {
            setVar<Core::StringVariable>(e, "Source", std::string("black"));
            setVar<Core::StringVariable>(e, "Destination", std::string("dst"));
            setVar<Core::IntegerVariable>(e, "Iterations", n);
        });
        clear(0, 0, 0);
        blur->render(app.get(), 0.0f);
        // Starting from black, each pass adds 1/255 blue, so the blue byte equals the number of
        // passes.
        EXPECT_EQ(pixel(10, 10)[2], passes);
        expectStateRestored();
        blur->clearOwners();
    }
}

// The sample's blur spreads a sharp black-to-white step over the five-tap weights its comment
// gives.
TEST_F(GLSLEffects, TheSampleBlurSmoothsAnEdge) {
    sampleProgram("blur.glsl");
    // Left half black, right half white, 16 texels wide.
    Ref<Img::Image2D> img(new Img::Image2D());
    img->setName("edge");
    // A 16 x 1 image: texels 0-7 opaque black, 8-15 opaque white.
    ASSERT_TRUE(img->allocate(16, 1, Img::FORMAT_RGBA));
    for (int x = 0; x < 16; ++x)
        for (int c = 0; c < 4; ++c) img->getData()[x * 4 + c] = c == 3 || x >= 8 ? 255 : 0;
    Ref<Rend::TextureImage> edge(new Rend::TextureImage(Ref<Img::Image>(img)));
    edge->setFilter(0);
    Rend::TextureRegistry::instance().add(edge);
    // A 16 x 16 destination puts one window pixel on each source texel along x. The vertical pass
    // then runs over identical rows and leaves them unchanged.
    target("dst", 16, 16);
    auto blur = effect<EFX::BlurEffect>([](EFX::BlurEffect& e) {
        setVar<Core::StringVariable>(e, "Source", std::string("edge"));
        setVar<Core::StringVariable>(e, "Destination", std::string("dst"));
    });
    clear(0, 0, 0);
    blur->render(app.get(), 0.0f);
    // Taps 1/16, 4/16, 6/16, 4/16, 1/16 across the edge between texels 7 and 8.
    EXPECT_NEAR(pixel(5, 8)[0], 0, 2);
    EXPECT_NEAR(pixel(6, 8)[0], 16, 2);
    EXPECT_NEAR(pixel(7, 8)[0], 80, 2);
    EXPECT_NEAR(pixel(8, 8)[0], 175, 2);
    EXPECT_NEAR(pixel(9, 8)[0], 239, 2);
    EXPECT_NEAR(pixel(10, 8)[0], 255, 2);
    expectStateRestored();
}

// ---- displacement and tone mapping ----

TEST_F(GLSLEffects, DisplacementTexelSizeFollowsWidthAndHeight) {
    // TexelSize is (1 / Width, 1 / Height). A width of 640 or 320 with the default height of 480
    // gives red 128 or 255 and green 128 in the probe.
    Ref<Rend::GLSLProgram> p = probe("displacement.glsl", kDisplacementProbe);
    picture("pic", {kOpaqueWhite});
    picture("map", {kOpaqueWhite});
    struct Case {
        float width;
        std::array<float, 2> texel;
        RGBA colour;
    };
    // The expected uniforms are compared exactly as floats.
    for (const Case& c : {Case{640, {0.0015625f, 0.0020833334f}, {128, 128, 0, 255}},
                          Case{320, {0.003125f, 1.0f / 480}, {255, 128, 0, 255}}}) {
        SCOPED_TRACE(c.width);
        auto d = effect<EFX::DisplacementEffect>([&](EFX::DisplacementEffect& e) {
            setVar<Core::StringVariable>(e, "Displacement Map", std::string("map"));
            setVar<Core::StringVariable>(e, "Texture", std::string("pic"));
            setVar<Core::FloatVariable>(e, "Width", c.width);
            // A scale of (0, 0) zeroes the probe's blue.
            setVar<Core::Vector2Variable>(e, "Displacement Scale", 0.0f, 0.0f);
        });
        clear(0.2f, 0.2f, 0.2f);
        d->render(app.get(), 0.0f);
        // Read after the render, so these are the values the effect set.
        EXPECT_EQ(uniform2(*p, "TexelSize"), c.texel);
        // The quad fills the window whatever the space's size.
        for (auto xy : {std::array<int, 2>{0, 0}, {799, 0}, {0, 599}, {799, 599}}) {
            SCOPED_TRACE(testing::Message() << xy[0] << "," << xy[1]);
            EXPECT_TRUE(near(pixel(xy[0], xy[1]), c.colour));
        }
        expectStateRestored();
        d->clearOwners();
    }
}

// How each effect maps texture rows onto the window, and how DrawMode 6 blends compared with the
// plain mode 1.
TEST_F(GLSLEffects, OrientationsAndTheScreenMode) {
    sampleProgram("displacement.glsl");
    sampleProgram("tonemapping.glsl");
    // Two rows: image row 0 red, row 1 blue.
    picture("rows", {{255, 0, 0, 255}, {0, 0, 255, 255}});
    picture("white", {kOpaqueWhite});
    picture("still", {{128, 128, 128, 255}});
    // Texture row 0 at the bottom for the displacement, at the top for the tone mapping.
    auto d = effect<EFX::DisplacementEffect>([](EFX::DisplacementEffect& e) {
        setVar<Core::StringVariable>(e, "Displacement Map", std::string("still"));
        setVar<Core::StringVariable>(e, "Texture", std::string("rows"));
    });
    clear(0, 0, 0);
    // Red at y = 100 (lower) and blue at y = 500 (upper) put row 0 at the bottom.
    d->render(app.get(), 0.0f);
    EXPECT_TRUE(near(pixel(400, 100), {255, 0, 0, 255}));
    EXPECT_TRUE(near(pixel(400, 500), {0, 0, 255, 255}));
    expectStateRestored();

    // The texture name is captured by reference, which holds because the setter runs inside
    // effect() before the call returns.
    auto tone = [](const std::string& texture, int mode) {
        return effect<EFX::TonemappingEffect>([&](EFX::TonemappingEffect& e) {
            setVar<Core::StringVariable>(e, "Texture", texture);
            setVar<Core::IntegerVariable>(e, "DrawMode", mode);
        });
    };
    // Mode 1 is the plain mode, the same as in the loop below.
    auto t = tone("rows", 1);
    clear(0, 0, 0);
    t->render(app.get(), 0.0f);
    // c / (c + 1): full red becomes half red.
    EXPECT_TRUE(near(pixel(400, 500), {128, 0, 0, 255}));
    EXPECT_TRUE(near(pixel(400, 100), {0, 0, 128, 255}));
    expectStateRestored();

    // White tone-mapped to 0.5 over mid grey: plain over gives 0.5, the
    // screen mode 1 - 0.5 x 0.5.
    for (auto [mode, want] : {std::pair<int, int>{1, 128}, {6, 191}}) {
        SCOPED_TRACE(mode);
        // With mode 6, the grey 0.5 window and the 0.5 result combine to 1 - 0.5 x 0.5 = 0.75, or
        // 191; mode 1 leaves 128.
        auto s = tone("white", mode);
        EXPECT_EQ(s->getDrawMode(), mode);
        clear(0.5f, 0.5f, 0.5f);
        s->render(app.get(), 0.0f);
        EXPECT_NEAR(pixel(400, 300)[1], want, 2);
        expectStateRestored();
        s->clearOwners();
    }
    // The displacement effect blends the same way: its 128-grey texture over the 0.5 grey gives
    // 128 in mode 1 and 191 in mode 6.
    for (auto [mode, want] : {std::pair<int, int>{1, 128}, {6, 191}}) {
        SCOPED_TRACE(mode);
        auto s = effect<EFX::DisplacementEffect>([mode = mode](EFX::DisplacementEffect& e) {
            setVar<Core::StringVariable>(e, "Displacement Map", std::string("still"));
            setVar<Core::StringVariable>(e, "Texture", std::string("still"));
            setVar<Core::IntegerVariable>(e, "DrawMode", mode);
        });
        clear(0.5f, 0.5f, 0.5f);
        s->render(app.get(), 0.0f);
        EXPECT_NEAR(pixel(400, 300)[1], want, 2);
        s->clearOwners();
    }
    d->clearOwners();
    t->clearOwners();
}

// ---- nothing drawn ----

TEST_F(GLSLEffects, NothingIsDrawnWithoutWhatTheyNeed) {
    // Image textures that the cases use as a valid texture or map. "map" is also used, wrongly, as
    // a blur destination.
    picture("pic", {kOpaqueWhite});
    picture("map", {kOpaqueWhite});
    target("dst");
    // A render target of 0 x 0 texels.
    target("empty", 0, 0);
    // Nine samplers: "Texture0" comes last in the driver's order, on unit 8.
    std::string nine;
    // Eight samplers declared ahead of "Texture0", all of them read so that each keeps a unit.
    for (int i = 0; i < 8; ++i) nine += "uniform sampler2D A" + std::to_string(i) + ";\n";
    nine += "uniform sampler2D Texture0; uniform float factor; uniform vec2 scale;\nvoid main() {\n  vec2 t = gl_TexCoord[0].xy;\n"
            "  vec4 s = texture2D(Texture0, t) * factor + vec4(scale, 0.0, 0.0);\n";
    for (int i = 0; i < 8; ++i) nine += "  s += texture2D(A" + std::to_string(i) + ", t);\n";
    nine += "  gl_FragColor = s;\n}\n";
    // Has factor and scale but names its sampler "Other", so no "Texture0" is found.
    const char* noTexture0 =
        "uniform sampler2D Other; uniform float factor; uniform vec2 scale;\n"
        "void main() { gl_FragColor = texture2D(Other, gl_TexCoord[0].xy) * factor + vec4(scale, 0.0, 1.0); }\n";
    // A displacement program with no "DisplacementMap" sampler.
    const char* noMap =
        "uniform sampler2D Texture; uniform vec2 TexelSize; uniform vec2 DisplacementScale; uniform vec4 Color;\n"
        "void main() { gl_FragColor = texture2D(Texture, gl_TexCoord[0].xy + TexelSize * DisplacementScale) * Color; }\n";

    using Setup = std::function<Ref<EFX::Effect>()>;
    // Each Setup adds its program only when run inside the loop, after the previous case's
    // cleanup(), so no two cases share a program.
    auto blur = [&](const char* fragment, const std::string& src, const std::string& dst) -> Setup {
        // Captures by value, so the strings outlive this factory call.
        return [=]() {
            if (fragment) probe("blur.glsl", fragment);
            return Ref<EFX::Effect>(effect<EFX::BlurEffect>([&](EFX::BlurEffect& e) {
                setVar<Core::StringVariable>(e, "Source", src);
                setVar<Core::StringVariable>(e, "Destination", dst);
            }));
        };
    };
    // With no fragment given, the sample's own displacement program is used, so only the map and
    // space size vary.
    auto displacement = [&](const char* fragment, const std::string& map, float width, float height) -> Setup {
        return [=]() {
            if (fragment) probe("displacement.glsl", fragment);
            else sampleProgram("displacement.glsl");
            return Ref<EFX::Effect>(effect<EFX::DisplacementEffect>([&](EFX::DisplacementEffect& e) {
                setVar<Core::StringVariable>(e, "Displacement Map", map);
                setVar<Core::StringVariable>(e, "Texture", std::string("pic"));
                setVar<Core::FloatVariable>(e, "Width", width);
                setVar<Core::FloatVariable>(e, "Height", height);
            }));
        };
    };
    // The non-finite and non-positive sizes: 0, -1, infinity and NaN.
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        Setup make;
    } cases[] = {
        {"blur: an image texture as destination", blur(kBlurProbe, "pic", "map")},
        {"blur: a destination without size", blur(kBlurProbe, "pic", "empty")},
        {"blur: a missing source", blur(kBlurProbe, "absent", "dst")},
        {"blur: no program", blur(nullptr, "pic", "dst")},
        {"blur: no \"Texture0\"", blur(noTexture0, "pic", "dst")},
        {"blur: \"Texture0\" on unit 8", blur(nine.c_str(), "pic", "dst")},
        {"glow: a missing destination",
         [&]() {
             probe("glow.glsl", kGlowProbe);
             return Ref<EFX::Effect>(effect<EFX::GlowEffect>([](EFX::GlowEffect& e) {
                 setVar<Core::StringVariable>(e, "Source", std::string("pic"));
             }));
         }},
        {"displacement: a missing map", displacement(nullptr, "absent", 640, 480)},
        {"displacement: no \"DisplacementMap\" sampler", displacement(noMap, "map", 640, 480)},
        {"displacement: width 0", displacement(nullptr, "map", 0, 480)},
        {"displacement: negative height", displacement(nullptr, "map", 640, -1)},
        {"displacement: infinite width", displacement(nullptr, "map", inf, 480)},
        {"displacement: height not a number", displacement(nullptr, "map", 640, std::nanf(""))},
        {"tone mapping: a missing texture",
         [&]() {
             sampleProgram("tonemapping.glsl");
             return Ref<EFX::Effect>(effect<EFX::TonemappingEffect>([](EFX::TonemappingEffect& e) {
                 setVar<Core::StringVariable>(e, "Texture", std::string("absent"));
             }));
         }},
    };
    // For each case the window must stay byte-for-byte the same, the state restored and no program
    // left active.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Building the effect runs init() after its program was added.
        Ref<EFX::Effect> e = c.make();
        clear(0.2f, 0.2f, 0.2f);
        const auto before = frame();
        e->render(app.get(), 0.0f);
        EXPECT_TRUE(before == frame());
        expectStateRestored();
        // The app reports no program active after the render.
        EXPECT_EQ(app->getActiveProgramMask(), 0) << "no program was bound";
        e->clearOwners();
        // Dropping the programs lets a case without a program find none.
        app->cleanup(); // drops the programs; the next case adds its own
    }
}

// Texture0 lands on unit 8 when it is the ninth sampler, one past the eight units the app reports.
TEST_F(GLSLEffects, ANineSamplerProgramPutsTexture0OnUnit8) {
    // The premise of the unit-8 case above.
    std::string nine;
    for (int i = 0; i < 8; ++i) nine += "uniform sampler2D A" + std::to_string(i) + ";\n";
    nine += "uniform sampler2D Texture0;\nvoid main() {\n  vec2 t = gl_TexCoord[0].xy;\n  vec4 s = texture2D(Texture0, t);\n";
    for (int i = 0; i < 8; ++i) nine += "  s += texture2D(A" + std::to_string(i) + ", t);\n";
    nine += "  gl_FragColor = s;\n}\n";
    Ref<Rend::GLSLProgram> p = probe("nine", nine.c_str());
    // All nine samplers are found, "Texture0" on unit 8, while the app counts 8 texture units
    // (0-7).
    EXPECT_EQ(p->getSamplers().size(), 9u);
    EXPECT_EQ(p->getSamplerUnit("Texture0"), 8);
    EXPECT_EQ(app->getTextureUnitCount(), 8);
}

// ---- the sample ----

// The built sample as the player reads and draws it: its programs build, its
// program state finds its program, and the GLSL part of the track shows.
TEST_F(GLSLEffects, TheSamplesGLSLPart) {
    // Every module's creators are registered before the file is opened, so its objects can be
    // built by class name.
    Core::registerCreators();
    Math::registerCreators();
    SG::registerCreators();
    EFX::registerCreators();
    Rend::registerCreators();
    // Creates the image manager before images are loaded.
    Img::ImageManager::instance();
    // Empties the shader registry, so "sample.program" below can only come from this file.
    Rend::ShaderRegistry::destroy();
    Ref<EFX::Track> track;
    {
        // The reader lives only in this block; the track Ref keeps the track after it is released.
        Ref<Core::KXCFormat> kxc(new Core::KXCFormat());
        ASSERT_NO_THROW(kxc->open(std::string(SAMPLE_DIR) + "/demo.kxc"));
        auto tr = Core::dynamicRef<EFX::TrackResource>(kxc->find("track.efx"));
        ASSERT_TRUE(tr);
        track = tr->getTrack();
    }
    // Each of the sample's GLSL programs is known to the app under its name with a non-zero
    // handle, meaning it was built.
    for (const char* name : mkdemo::kGLSLPrograms) {
        SCOPED_TRACE(name);
        Ref<Rend::Program> p = app->findGLSLProgram(name);
        ASSERT_TRUE(p);
        EXPECT_NE(p->getHandle(), 0u);
    }
    // The shader's first state must be a ProgramState pointing at the same tonemapping program the
    // app holds.
    Ref<Rend::Shader> set = Rend::ShaderRegistry::instance().find("sample.program");
    ASSERT_TRUE(set);
    auto state = Core::dynamicRef<Rend::ProgramState>(set->getStates().at(0));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->program.get(), app->findGLSLProgram("tonemapping.glsl").get());
    // Applying the shader binds "sample.png" to unit 0, the unit of its "Texture" sampler.
    set->apply(*app);
    EXPECT_EQ(app->getUnitTexture(0).get(), Rend::TextureRegistry::instance().find("sample.png").get())
        << "the set's sampler \"Texture\" is on unit 0";
    // Undoes the shader's states and unbinds its program, so that the track starts from the
    // default state.
    app->resetStates();
    app->unbindGLSLProgram(app->getCurrentGLSLProgram());

    ASSERT_TRUE(track);
    // The tree is set up once; each draw then updates and renders it at its own time.
    track->initTree();
    // Each frame starts from a cleared window, identity matrices and reset states, so frames
    // depend only on the time t.
    auto draw = [&](float t) {
        app->resetViewport();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        app->enableAllStates();
        app->resetStates();
        track->updateTree(t);
        track->renderTree(app.get(), t);
        return frame();
    };
    // Counts pixels whose r + g + b exceeds 30. The sum is taken in int, so it cannot wrap.
    auto lit = [](const std::vector<unsigned char>& f) {
        size_t n = 0;
        for (size_t i = 0; i < f.size(); i += 4) n += f[i] + f[i + 1] + f[i + 2] > 30;
        return n;
    };
    // Blur, glow, displacement and tone mapping, each over the whole window.
    std::vector<std::vector<unsigned char>> parts;
    // One time inside each part of the track. Each frame must light over 90 % of the window,
    // 432000 pixels.
    for (float t : {22.75f, 24.25f, 25.75f, 27.25f}) {
        SCOPED_TRACE(t);
        parts.push_back(draw(t));
        EXPECT_GT(lit(parts.back()), size_t(kW) * kH * 9 / 10);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // Consecutive parts must differ, so the four times show four different pictures.
    for (size_t i = 1; i < parts.size(); ++i) EXPECT_FALSE(parts[i] == parts[i - 1]) << i;
    // The checker turning in the pbuffer over its clear colour (0.2, 0.08,
    // 0.3), tone-mapped, c / (c + 1), at the exposure of 27.25 s: 2 rising
    // to 6 over 26.5-28 s, 4 then. The corners show the clear colour; the
    // checker, 360 units across, covers a good part of the middle; and no
    // channel exceeds what full scale maps to.
    const double exposure = 2.0 + 4.0 * (27.25 - 26.5) / 1.5;
    auto toned = [&](double level) {
        return static_cast<int>(std::lround(255.0 * exposure * level / (exposure * level + 1.0)));
    };
    // With exposure 4, the clear colour (0.2, 0.08, 0.3) maps to 255 x 0.8 / 1.8 = 113, 255 x 0.32
    // / 1.32 = 62 and 255 x 1.2 / 2.2 = 139.
    const RGBA clear{toned(0.2), toned(0.08), toned(0.3), 255};
    // Two points near opposite corners, with a tolerance of 3.
    EXPECT_TRUE(near(pixel(18, 585), clear, 3));
    EXPECT_TRUE(near(pixel(781, 14), clear, 3));
    // Counts pixels of the last part that differ from the toned clear colour by more than 24 in
    // some channel.
    size_t checker = 0;
    for (size_t i = 0; i < parts[3].size(); i += 4) {
        // Full scale maps to 255 x 4 / 5 = 204, so any channel above 205 fails once and ends the
        // scan.
        if (std::max({parts[3][i], parts[3][i + 1], parts[3][i + 2]}) > toned(1.0) + 1) {
            ADD_FAILURE() << "a channel above full scale tone-mapped at byte " << i;
            break;
        }
        checker += std::max({std::abs(parts[3][i] - clear[0]), std::abs(parts[3][i + 1] - clear[1]),
                             std::abs(parts[3][i + 2] - clear[2])}) > 24;
    }
    // Over a quarter of the window, 120000 pixels, must show the checker.
    EXPECT_GT(checker, size_t(kW) * kH / 4);

    // The track is released before the app drops its programs, and the registries are destroyed
    // last.
    track->clearOwners();
    track.reset();
    app->cleanup();
    Rend::ShaderRegistry::destroy();
    Rend::TextureRegistry::destroy();
    Img::ImageManager::destroy();
    Core::CreatorRegistry::destroy();
}

} // namespace
