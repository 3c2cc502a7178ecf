// Render states, shaders, texture environments and the renderer's services,
// applied to a real context and read back with glGet.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gl_fixture.h"
#include "render/Shader.h"
#include "render/State.h"
#include "render/StateTables.h"
#include "scene/Light.h"

// Registered during static initialisation, so the environment exists before any test runs;
// googletest takes ownership of the object passed to AddGlobalTestEnvironment and deletes it at
// exit, and the pointer is kept only so the call has somewhere to run.
static auto* const kDriverKept = ::testing::AddGlobalTestEnvironment(new kxtest::DriverKeptLoaded);

namespace {

using Core::Ref;
using kxtest::FakeGLSL;
using kxtest::FakeTexture;
using kxtest::FakeVertexProgram;
using Platform::Extension;

// Fixture for the render-state tests: `app`, `on` and `geti` come from kxtest::GLTest, and each
// test calls the renderer and then reads the result back from the live context.
class States : public kxtest::GLTest {
protected:
    // Reads a four-float state with glGetFloatv and compares each channel with EXPECT_FLOAT_EQ,
    // which allows a few units in the last place; the zeroed array makes a query that writes
    // nothing fail any nonzero expectation.
    static void expectColour(GLenum e, float r, float g, float b, float a) {
        GLfloat v[4] = {};
        glGetFloatv(e, v);
        EXPECT_FLOAT_EQ(v[0], r);
        EXPECT_FLOAT_EQ(v[1], g);
        EXPECT_FLOAT_EQ(v[2], b);
        EXPECT_FLOAT_EQ(v[3], a);
    }
};

TEST_F(States, AlphaTest) {
    Rend::AlphaState s;
    s.setEnabled(true);
    s.function = 4; // GREATER in the alpha table
    s.reference = 0.25f;
    app->applyAlphaState(&s);
    EXPECT_TRUE(on(GL_ALPHA_TEST));
    EXPECT_EQ(geti(GL_ALPHA_TEST_FUNC), GL_GREATER);
    GLfloat ref = 0;
    glGetFloatv(GL_ALPHA_TEST_REF, &ref);
    // The reference is compared within 1e-3, so it may come back rounded rather than bit-exact.
    EXPECT_NEAR(ref, 0.25f, 1e-3);
    s.function = 2; // EQUAL here, LEQUAL in the depth table
    app->applyAlphaState(&s);
    EXPECT_EQ(geti(GL_ALPHA_TEST_FUNC), GL_EQUAL);
    // The alpha default is the test off and function ALWAYS, whatever the earlier state set.
    app->applyDefaultState(Rend::AlphaKind);
    EXPECT_FALSE(on(GL_ALPHA_TEST));
    EXPECT_EQ(geti(GL_ALPHA_TEST_FUNC), GL_ALWAYS);
}

TEST_F(States, BlendFactorsEquationAndSeparateAlpha) {
    Rend::BlendState s;
    s.setEnabled(true);
    s.source = 6;      // DST_ALPHA
    s.destination = 2; // SRC_COLOR
    s.equation = 4;    // FUNC_SUBTRACT
    // The codes go through lookup tables, so each expectation below pairs a code with the enum it
    // must produce.
    app->applyBlendState(&s);
    EXPECT_TRUE(on(GL_BLEND));
    EXPECT_EQ(geti(GL_BLEND_SRC), GL_DST_ALPHA);
    EXPECT_EQ(geti(GL_BLEND_DST), GL_SRC_COLOR);
    EXPECT_EQ(geti(GL_BLEND_EQUATION), GL_FUNC_SUBTRACT);

    // Equation 0 keeps the current equation.
    s.equation = 0;
    // With separate set, the alpha pair is taken from sourceAlpha and destinationAlpha rather than
    // from the colour pair.
    s.separate = 1;
    s.sourceAlpha = 1;      // ONE
    s.destinationAlpha = 7; // ONE_MINUS_DST_ALPHA
    app->applyBlendState(&s);
    EXPECT_EQ(geti(GL_BLEND_EQUATION), GL_FUNC_SUBTRACT);
    EXPECT_EQ(geti(GL_BLEND_SRC_ALPHA), GL_ONE);
    EXPECT_EQ(geti(GL_BLEND_DST_ALPHA), GL_ONE_MINUS_DST_ALPHA);

    // Without the separate-function extension both factors follow the colour ones.
    Platform::setExtensionDisabled(Extension::EXT_blend_func_separate, true);
    // The same state applied again with the extension off: the alpha factors now read back as the
    // colour factors DST_ALPHA and SRC_COLOR, so `separate` is ignored rather than raising an
    // error.
    app->applyBlendState(&s);
    EXPECT_EQ(geti(GL_BLEND_SRC_ALPHA), GL_DST_ALPHA);
    EXPECT_EQ(geti(GL_BLEND_DST_ALPHA), GL_SRC_COLOR);

    // The blend default also puts the equation back to FUNC_ADD, unlike equation code 0 above,
    // which left SUBTRACT in place.
    app->applyDefaultState(Rend::BlendKind);
    EXPECT_FALSE(on(GL_BLEND));
    EXPECT_EQ(geti(GL_BLEND_SRC), GL_SRC_ALPHA);
    EXPECT_EQ(geti(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(geti(GL_BLEND_EQUATION), GL_FUNC_ADD);
}

// Face and two-sided settings are written even while culling is disabled, so a later enable uses
// them without applying them again.
TEST_F(States, CullSetsFacesEvenWhenDisabledAndDefaultsWhenMasked) {
    Rend::CullState s;
    s.setEnabled(false);
    s.twoSided = 1;
    s.cullFace = 2;  // FRONT_AND_BACK
    s.frontFace = 0; // CW
    // With the state disabled, GL_CULL_FACE stays off, yet two-sided lighting, FRONT_AND_BACK and
    // CW are all set.
    app->applyCullState(&s);
    EXPECT_FALSE(on(GL_CULL_FACE));
    EXPECT_EQ(geti(GL_LIGHT_MODEL_TWO_SIDE), 1);
    EXPECT_EQ(geti(GL_CULL_FACE_MODE), GL_FRONT_AND_BACK);
    EXPECT_EQ(geti(GL_FRONT_FACE), GL_CW);
    s.setEnabled(true);
    app->applyCullState(&s);
    EXPECT_TRUE(on(GL_CULL_FACE));
    // A null state sets OpenGL's defaults.
    app->applyCullState(nullptr);
    EXPECT_FALSE(on(GL_CULL_FACE));
    EXPECT_EQ(geti(GL_LIGHT_MODEL_TWO_SIDE), 0);
    EXPECT_EQ(geti(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_EQ(geti(GL_FRONT_FACE), GL_CCW);
    // The renderer's cull default has culling on, unlike OpenGL's own default applied by the null
    // state just above.
    app->applyDefaultState(Rend::CullKind);
    EXPECT_TRUE(on(GL_CULL_FACE));
}

// Dither, fog and logic op are each switched on by their state and off again by applyDefaultState
// for their kind.
TEST_F(States, DitherFogAndLogicOp) {
    Rend::DitherState d;
    d.setEnabled(true);
    app->applyDitherState(&d);
    EXPECT_TRUE(on(GL_DITHER));
    app->applyDefaultState(Rend::DitherKind);
    EXPECT_FALSE(on(GL_DITHER));

    Rend::FogState f;
    f.setEnabled(true);
    f.mode = 2; // EXP2
    f.hint = 0; // FASTEST
    // Start is set but never read back; end and density are checked.
    f.start = 2;
    f.end = 9;
    f.density = 0.5f;
    f.colour[0] = 0.25f;
    app->applyFogState(&f);
    EXPECT_TRUE(on(GL_FOG));
    EXPECT_EQ(geti(GL_FOG_MODE), GL_EXP2);
    EXPECT_EQ(geti(GL_FOG_HINT), GL_FASTEST);
    GLfloat v = 0;
    glGetFloatv(GL_FOG_END, &v);
    EXPECT_FLOAT_EQ(v, 9);
    glGetFloatv(GL_FOG_DENSITY, &v);
    EXPECT_FLOAT_EQ(v, 0.5f);
    // Only colour[0] was set, so the expected 0, 0 and 1 are the values the state's other colour
    // channels start with.
    expectColour(GL_FOG_COLOR, 0.25f, 0, 0, 1);
    app->applyDefaultState(Rend::FogKind);
    EXPECT_FALSE(on(GL_FOG));

    Rend::LogicOpState l;
    l.setEnabled(true);
    l.operation = 10; // XOR
    app->applyLogicOpState(&l);
    EXPECT_TRUE(on(GL_COLOR_LOGIC_OP));
    EXPECT_EQ(geti(GL_LOGIC_OP_MODE), GL_XOR);
    app->applyDefaultState(Rend::LogicOpKind);
    EXPECT_FALSE(on(GL_COLOR_LOGIC_OP));
}

// With colourMaterial 0, the material colours are written with glMaterial on the chosen face; with
// a nonzero code, colour material is enabled for that parameter and face, and the current colour
// is set instead.
TEST_F(States, MaterialColourMaterialOrMaterialColours) {
    Rend::MaterialState m;
    m.colourMaterial = 0; // none: the material colours are set
    m.face = 0;           // FRONT
    m.ambient[0] = 0.5f;
    m.specular[1] = 0.75f;
    m.shininess = 12;
    // Colour material stays off here, so glGetMaterialfv sees the ambient, specular and shininess
    // written on GL_FRONT.
    app->applyMaterialState(&m);
    EXPECT_FALSE(on(GL_COLOR_MATERIAL));
    GLfloat c[4] = {};
    glGetMaterialfv(GL_FRONT, GL_AMBIENT, c);
    EXPECT_FLOAT_EQ(c[0], 0.5f);
    glGetMaterialfv(GL_FRONT, GL_SPECULAR, c);
    EXPECT_FLOAT_EQ(c[1], 0.75f);
    glGetMaterialfv(GL_FRONT, GL_SHININESS, c);
    EXPECT_FLOAT_EQ(c[0], 12);

    m.colourMaterial = 3; // SPECULAR
    m.face = 1;           // BACK
    m.diffuse[2] = 0.25f;
    app->applyMaterialState(&m);
    EXPECT_TRUE(on(GL_COLOR_MATERIAL));
    EXPECT_EQ(geti(GL_COLOR_MATERIAL_PARAMETER), GL_SPECULAR);
    EXPECT_EQ(geti(GL_COLOR_MATERIAL_FACE), GL_BACK);
    // The current colour comes from the diffuse array: only blue was set here, to 0.25, so the
    // expected 0.8, 0.8 and 1 are the starting values of the state's other diffuse channels.
    expectColour(GL_CURRENT_COLOR, 0.8f, 0.8f, 0.25f, 1);

    // A disabled material state does not leave colour material off: the test expects it on, with
    // AMBIENT_AND_DIFFUSE on FRONT_AND_BACK.
    m.setEnabled(false);
    app->applyMaterialState(&m);
    EXPECT_TRUE(on(GL_COLOR_MATERIAL));
    EXPECT_EQ(geti(GL_COLOR_MATERIAL_PARAMETER), GL_AMBIENT_AND_DIFFUSE);
    EXPECT_EQ(geti(GL_COLOR_MATERIAL_FACE), GL_FRONT_AND_BACK);
}

TEST_F(States, PolygonStencilAndZBuffer) {
    Rend::PolygonState p;
    p.setEnabled(true);
    p.mode = 1;  // LINE
    p.face = 2;  // FRONT_AND_BACK
    p.shade = 0; // FLAT
    app->applyPolygonState(&p);
    GLint modes[2] = {};
    // GL_POLYGON_MODE returns two values, front then back; FRONT_AND_BACK sets both of them to
    // LINE.
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], GL_LINE);
    EXPECT_EQ(modes[1], GL_LINE);
    EXPECT_EQ(geti(GL_SHADE_MODEL), GL_FLAT);
    app->applyDefaultState(Rend::PolygonKind);
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], GL_FILL);
    EXPECT_EQ(geti(GL_SHADE_MODEL), GL_SMOOTH);

    Rend::StencilState s;
    s.setEnabled(true);
    s.function = 5; // EQUAL in the stencil/depth table
    s.reference = 3;
    s.mask = 0x0f;
    s.fail = 2;      // REPLACE
    s.depthFail = 6; // INCR_WRAP
    s.depthPass = 5; // INVERT
    // The reference, the 0x0f value mask and all three operations are each read back through their
    // own query.
    app->applyStencilState(&s);
    EXPECT_TRUE(on(GL_STENCIL_TEST));
    EXPECT_EQ(geti(GL_STENCIL_FUNC), GL_EQUAL);
    EXPECT_EQ(geti(GL_STENCIL_REF), 3);
    EXPECT_EQ(geti(GL_STENCIL_VALUE_MASK), 0x0f);
    EXPECT_EQ(geti(GL_STENCIL_FAIL), GL_REPLACE);
    EXPECT_EQ(geti(GL_STENCIL_PASS_DEPTH_FAIL), GL_INCR_WRAP);
    EXPECT_EQ(geti(GL_STENCIL_PASS_DEPTH_PASS), GL_INVERT);
    app->applyDefaultState(Rend::StencilKind);
    EXPECT_FALSE(on(GL_STENCIL_TEST));

    Rend::ZBufferState z;
    // As with culling, the depth function and the write mask are set even while the depth test is
    // disabled.
    z.setEnabled(false);
    z.depthWrite = 0;
    z.function = 2; // LEQUAL in this table
    app->applyZBufferState(&z);
    EXPECT_FALSE(on(GL_DEPTH_TEST));
    EXPECT_EQ(geti(GL_DEPTH_FUNC), GL_LEQUAL);
    EXPECT_EQ(geti(GL_DEPTH_WRITEMASK), GL_FALSE);
    // The depth default is test on, LESS and writes on, the opposite of the disabled state just
    // applied.
    app->applyDefaultState(Rend::ZBufferKind);
    EXPECT_TRUE(on(GL_DEPTH_TEST));
    EXPECT_EQ(geti(GL_DEPTH_FUNC), GL_LESS);
    EXPECT_EQ(geti(GL_DEPTH_WRITEMASK), GL_TRUE);
}

TEST_F(States, KindMaskAndNullStates) {
    // Nothing but an enableAllStates gives the mask back, and null states do nothing.
    EXPECT_EQ(app->getStateMask(), 0x3fffu);
    app->applyAlphaState(nullptr);
    app->applyFogState(nullptr);
    EXPECT_FALSE(on(GL_ALPHA_TEST));
    EXPECT_FALSE(on(GL_FOG));
}

// The shader applies its states in the order they were added, and restore returns each kind it
// holds to that kind's default.
TEST_F(States, ShaderAppliesInOrderAndRestoresDefaults) {
    Rend::Shader sh("glass");
    Ref<Rend::BlendState> b1(new Rend::BlendState()), b2(new Rend::BlendState());
    b1->setEnabled(true);
    b1->destination = 0;
    b2->setEnabled(true);
    b2->destination = 5;
    Ref<Rend::ZBufferState> z(new Rend::ZBufferState());
    z->depthWrite = 0;
    sh.addState(b1);
    sh.addState(b2);
    // z is never enabled, yet its depthWrite 0 reaches the context, because a disabled z-buffer
    // state still writes its mask.
    sh.addState(z);
    sh.apply(*app);
    EXPECT_TRUE(on(GL_BLEND));
    // b1's destination 0 is overwritten by b2's 5, which reads back as ONE_MINUS_SRC_ALPHA.
    EXPECT_EQ(geti(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA); // the later state wins
    EXPECT_EQ(geti(GL_DEPTH_WRITEMASK), GL_FALSE);
    // Both kinds go back to their defaults: blending off and depth writes on.
    sh.restore(*app);
    EXPECT_FALSE(on(GL_BLEND));
    EXPECT_EQ(geti(GL_DEPTH_WRITEMASK), GL_TRUE);

    // A shader with no states touches nothing, so fog enabled by hand survives both apply and
    // restore.
    Rend::Shader empty;
    glEnable(GL_FOG);
    empty.apply(*app);
    empty.restore(*app);
    EXPECT_TRUE(on(GL_FOG));
    glDisable(GL_FOG);
}

// Moves many kinds away from their defaults by hand, binds a texture on unit 0 and a GLSL program,
// then checks that resetStates puts each one back.
TEST_F(States, ResetStatesPutsEveryKindBack) {
    glEnable(GL_ALPHA_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glEnable(GL_FOG);
    glEnable(GL_COLOR_LOGIC_OP);
    glEnable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
    glEnable(GL_DITHER);
    glDisable(GL_CULL_FACE);
    Ref<FakeTexture> t(new FakeTexture());
    app->bindTexture(0, t);
    Ref<FakeGLSL> prog(new FakeGLSL("p"));
    app->bindGLSLProgram(prog);

    app->resetStates();
    EXPECT_FALSE(on(GL_ALPHA_TEST));
    EXPECT_FALSE(on(GL_BLEND));
    EXPECT_EQ(geti(GL_BLEND_SRC), GL_SRC_ALPHA);
    EXPECT_FALSE(on(GL_FOG));
    EXPECT_FALSE(on(GL_COLOR_LOGIC_OP));
    EXPECT_FALSE(on(GL_STENCIL_TEST));
    EXPECT_FALSE(on(GL_DITHER));
    EXPECT_TRUE(on(GL_DEPTH_TEST));
    EXPECT_TRUE(on(GL_CULL_FACE));
    // Colour material is on after a reset, matching the material default seen in the material
    // test.
    EXPECT_TRUE(on(GL_COLOR_MATERIAL));
    EXPECT_EQ(geti(GL_DEPTH_WRITEMASK), GL_TRUE);
    GLint modes[2] = {};
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], GL_FILL);
    EXPECT_FALSE(on(GL_TEXTURE_2D));
    // The texture bound on unit 0 is unbound exactly once, and GL_TEXTURE_2D ends off.
    EXPECT_EQ(t->unbinds, 1);
    EXPECT_EQ(geti(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    EXPECT_EQ(prog->unbinds, 1);
    // The active-program mask drops to 0, even though the program reference is kept.
    EXPECT_EQ(app->getActiveProgramMask(), 0);
    // The current program stays held: binding another one unbinds it again.
    Ref<FakeGLSL> next(new FakeGLSL("q"));
    app->bindGLSLProgram(next);
    EXPECT_EQ(prog->unbinds, 2);
    // Unbinds `next` so no program stays bound into later tests.
    app->unbindGLSLProgram(next);
}

// Each unit records the last texture given to it, and the record outlasts unbinding.
TEST_F(States, TextureUnitsRecordWhatWasBound) {
    // At least two units are required, because unit 1 is used throughout.
    ASSERT_GE(app->getTextureUnitCount(), 2);
    Ref<FakeTexture> a(new FakeTexture("a")), b(new FakeTexture("b"));
    // bindTexture selects the unit first, so ACTIVE_TEXTURE becomes TEXTURE1, and then binds, so
    // the 2D binding reads a's name.
    app->bindTexture(1, a);
    EXPECT_EQ(geti(GL_ACTIVE_TEXTURE), GL_TEXTURE1);
    EXPECT_EQ(app->getUnitTexture(1).get(), a.get());
    EXPECT_EQ(geti(GL_TEXTURE_BINDING_2D), static_cast<GLint>(a->getTextureName()));
    // An empty texture unbinds what the unit held, but the unit still records it.
    app->bindTexture(1, Ref<Rend::Texture>());
    EXPECT_EQ(a->unbinds, 1);
    EXPECT_EQ(app->getUnitTexture(1).get(), a.get());
    // unbindAllTextures unbinds a for a second time, because unit 1 still records it, and leaves
    // unit 0 active.
    app->unbindAllTextures();
    EXPECT_EQ(a->unbinds, 2);
    EXPECT_EQ(geti(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    // A second bind on the unit unbinds the first texture.
    app->bindTexture(1, b);
    EXPECT_EQ(a->unbinds, 3);
    EXPECT_EQ(app->getUnitTexture(1).get(), b.get());
    // Units past the usable range are ignored.
    for (int unit : {-1, 8, app->getTextureUnitCount()}) {
        app->bindTexture(unit, a);
        app->unbindTexture(unit, a);
    }
    // a's only bind was the first call on unit 1; binding b did not count on a.
    EXPECT_EQ(a->binds, 1);
    EXPECT_EQ(a->unbinds, 3);
}

// Without ARB_multitexture, the renderer reports one unit and never changes the active unit.
TEST_F(States, WithoutMultitextureOneUnitAndNoUnitSelection) {
    Platform::setExtensionDisabled(Extension::ARB_multitexture, true);
    // queryLimits runs again after the extension is switched off, so that the unit count is read
    // anew.
    app->queryLimits();
    EXPECT_EQ(app->getTextureUnitCount(), 1);
    Ref<FakeTexture> a(new FakeTexture());
    // Unit 2 is selected by hand; binding on unit 0 leaves it selected, which shows that no unit
    // selection was made.
    glActiveTextureARB(GL_TEXTURE2);
    app->bindTexture(0, a);
    EXPECT_EQ(geti(GL_ACTIVE_TEXTURE), GL_TEXTURE2);
    // Unit 1 is past the single unit, so a is not bound a second time.
    app->bindTexture(1, a);
    EXPECT_EQ(a->binds, 1);
    // Puts unit 0 back for the tests that follow.
    glActiveTextureARB(GL_TEXTURE0);
}

// Binding to a sampler needs the program mask to be exactly 4 (a GLSL program alone), a sampler
// name the program knows, and ARB_fragment_shader; the texture then goes on the sampler's unit.
TEST_F(States, SamplerBindingNeedsAGLSLProgramAlone) {
    Ref<FakeGLSL> glsl(new FakeGLSL("blur"));
    // "image" is on unit 2, so the bind lands in unit 2's record.
    glsl->addSampler("image", 2);
    Ref<FakeTexture> t(new FakeTexture());
    app->bindTextureToSampler("image", t);
    EXPECT_EQ(t->binds, 0) << "no program bound";
    app->bindGLSLProgram(glsl);
    app->bindTextureToSampler("image", t);
    EXPECT_EQ(t->binds, 1);
    EXPECT_EQ(app->getUnitTexture(2).get(), t.get());
    // An unknown sampler name binds nothing.
    app->bindTextureToSampler("missing", t);
    EXPECT_EQ(t->binds, 1);
    app->unbindTextureFromSampler("image", t);
    EXPECT_EQ(t->unbinds, 1);

    Ref<FakeVertexProgram> vp(new FakeVertexProgram());
    app->bindVertexProgram(vp);
    // Binding a vertex program as well raises the mask from 4 to 5.
    EXPECT_EQ(app->getActiveProgramMask(), 5);
    app->bindTextureToSampler("image", t);
    EXPECT_EQ(t->binds, 1) << "mask 5 is not a GLSL program alone";
    app->unbindVertexProgram(vp);

    // The vertex program is gone and the mask is GLSL alone again, but with the fragment shader
    // extension off the bind is still refused.
    Platform::setExtensionDisabled(Extension::ARB_fragment_shader, true);
    app->bindTextureToSampler("image", t);
    EXPECT_EQ(t->binds, 1);
    // Unbinds the program so it does not stay bound into later tests.
    app->unbindGLSLProgram(glsl);
}

// applyTextureState selects the state's unit, binds its texture and applies its environment;
// restoreTextureState unbinds the texture and turns coordinate generation off.
TEST_F(States, TextureStateBindsAndAppliesItsEnvironment) {
    Ref<FakeTexture> t(new FakeTexture());
    Rend::TextureState st;
    st.setEnabled(true);
    st.unit = 1;
    st.texture = t;
    st.env->mode = Rend::TextureEnv::ModeAdd;
    // Sphere-map generation enables S and T, and the restore below turns both off.
    st.env->texGen = Rend::TextureEnv::GenSphereMap;
    app->applyTextureState(&st);
    EXPECT_EQ(t->binds, 1);
    EXPECT_EQ(geti(GL_ACTIVE_TEXTURE), GL_TEXTURE1);
    GLint mode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    EXPECT_EQ(mode, GL_ADD);
    EXPECT_TRUE(on(GL_TEXTURE_GEN_S));
    app->restoreTextureState(&st);
    EXPECT_EQ(t->unbinds, 1);
    EXPECT_FALSE(on(GL_TEXTURE_GEN_S));
    EXPECT_FALSE(on(GL_TEXTURE_GEN_T));

    // Without a texture: what the unit held is unbound, nothing is bound and
    // no environment is applied.
    Rend::TextureState none;
    none.setEnabled(true);
    none.unit = 1;
    none.env->mode = Rend::TextureEnv::ModeReplace;
    // Unit 1 still records t after the restore, so this apply unbinds t again (unbinds go from 1
    // to 2), and with no texture it applies no environment, so the mode stays ADD.
    app->applyTextureState(&none);
    EXPECT_EQ(t->unbinds, 2);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    EXPECT_EQ(mode, GL_ADD);
    // A disabled state does nothing either way.
    st.setEnabled(false);
    app->applyTextureState(&st);
    app->restoreTextureState(&st);
    // The counts are unchanged from the texture-less apply above.
    EXPECT_EQ(t->binds, 1);
    EXPECT_EQ(t->unbinds, 2);
    // Unit 1 was left active, so unit 0 is selected back.
    glActiveTextureARB(GL_TEXTURE0);
}

// applyProgramState binds the program only when the state is enabled, and a shader's restore
// leaves a GLSL program bound.
TEST_F(States, ProgramStateBindsByKind) {
    Ref<FakeGLSL> glsl(new FakeGLSL("g"));
    Rend::ProgramState ps;
    ps.program = glsl;
    app->applyProgramState(&ps);
    EXPECT_EQ(glsl->binds, 0) << "disabled";
    ps.setEnabled(true);
    app->applyProgramState(&ps);
    EXPECT_EQ(glsl->binds, 1);
    EXPECT_EQ(app->getActiveProgramMask(), 4);
    Rend::Shader sh;
    // The shader holds a copy of ps, so the state restored is the same enabled program state.
    sh.addState(Ref<Rend::State>(new Rend::ProgramState(ps)));
    sh.restore(*app);
    EXPECT_EQ(app->getActiveProgramMask(), 4) << "restore leaves a program bound";
    app->unbindGLSLProgram(glsl);
}

// One wrap-mode case: a flag word for TextureEnv::wrap, one extension to switch off
// (Extension::Count for none), and the expected S and T modes.
struct WrapCase {
    uint16_t flags;
    Extension off; // switched off for the case (Count: none)
    GLint s, t;
};

TEST_F(States, TextureEnvironmentWrapModes) {
    const WrapCase cases[] = {
        {0x0018, Extension::Count, GL_REPEAT, GL_REPEAT},
        {0x0201, Extension::Count, GL_CLAMP, GL_REPEAT},
        {0x0040 | 0x0400, Extension::Count, GL_CLAMP_TO_BORDER, GL_CLAMP_TO_EDGE},
        {0x0040 | 0x0002, Extension::ARB_texture_border_clamp, GL_CLAMP, GL_CLAMP},
        {0x0200, Extension::EXT_texture_edge_clamp, GL_CLAMP_TO_EDGE, GL_REPEAT},
    };
    Ref<FakeTexture> t(new FakeTexture());
    t->bind();
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.flags);
        // Each case starts from REPEAT so that "no wrap call" shows.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        if (c.off != Extension::Count) Platform::setExtensionDisabled(c.off, true);
        Ref<Rend::TextureEnv> env(new Rend::TextureEnv());
        env->wrap = c.flags;
        // The texture was bound before the loop, so the wrap calls land on it.
        app->applyTextureEnv(GL_TEXTURE_2D, env);
        GLint s = 0, tt = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &tt);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(tt, c.t);
        // Switched-off extensions are cleared after each case, so the next case starts with every
        // extension present.
        Platform::clearDisabledExtensions();
    }
    t->unbind();
}

TEST_F(States, TextureEnvironmentModesAndCoordinateGeneration) {
    Ref<Rend::TextureEnv> env(new Rend::TextureEnv());
    // The default: MODULATE and generation off.
    glEnable(GL_TEXTURE_GEN_S);
    // The default environment turns generation off, even for S, which was enabled by hand.
    app->applyTextureEnv(GL_TEXTURE_2D, env);
    GLint v = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &v);
    EXPECT_EQ(v, GL_MODULATE);
    EXPECT_FALSE(on(GL_TEXTURE_GEN_S));

    // Combine with its combiner.
    env->mode = Rend::TextureEnv::ModeCombine;
    env->combineRGB = 5;  // INTERPOLATE
    env->source2RGB = 9;  // PRIMARY_COLOR
    env->operand1Alpha = 3;
    // Scale code 2 is expected to read back as a GL_RGB_SCALE of 4.0.
    env->scale = 2;
    app->applyTextureEnv(GL_TEXTURE_2D, env);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &v);
    EXPECT_EQ(v, GL_COMBINE);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_COMBINE_RGB, &v);
    EXPECT_EQ(v, GL_INTERPOLATE);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_SRC2_RGB, &v);
    EXPECT_EQ(v, GL_PRIMARY_COLOR);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, &v);
    EXPECT_EQ(v, GL_ONE_MINUS_SRC_ALPHA);
    GLfloat scale = 0;
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_RGB_SCALE, &scale);
    EXPECT_FLOAT_EQ(scale, 4);

    // Without the combine extension only the mode is set.
    Platform::setExtensionDisabled(Extension::ARB_texture_env_combine, true);
    // With the extension off, combineRGB 2 is not written: COMBINE_RGB still reads INTERPOLATE
    // from the previous apply.
    env->combineRGB = 2; // ADD
    app->applyTextureEnv(GL_TEXTURE_2D, env);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_COMBINE_RGB, &v);
    EXPECT_EQ(v, GL_INTERPOLATE);
    Platform::clearDisabledExtensions();

    // Blend takes the environment colour (clamped by OpenGL).
    env->mode = Rend::TextureEnv::ModeBlend;
    // Only red is set; the expected alpha of 1 is the value the environment colour's alpha starts
    // with.
    env->envColour[0] = 0.5f;
    app->applyTextureEnv(GL_TEXTURE_2D, env);
    GLfloat c[4] = {};
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, c);
    EXPECT_FLOAT_EQ(c[0], 0.5f);
    EXPECT_FLOAT_EQ(c[3], 1.0f);

    // Object-linear generation on all four with the planes; restore turns it off.
    env->texGen = Rend::TextureEnv::GenObjectLinear;
    // Only T's fourth entry is set; the second entry reads 1, which is the value T's plane starts
    // with there.
    env->planeT[3] = 2;
    app->applyTextureEnv(GL_TEXTURE_2D, env);
    for (GLenum g : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q})
        EXPECT_TRUE(on(g));
    GLint gm = 0;
    glGetTexGeniv(GL_R, GL_TEXTURE_GEN_MODE, &gm);
    EXPECT_EQ(gm, GL_OBJECT_LINEAR);
    GLfloat plane[4] = {};
    glGetTexGenfv(GL_T, GL_OBJECT_PLANE, plane);
    EXPECT_FLOAT_EQ(plane[1], 1);
    EXPECT_FLOAT_EQ(plane[3], 2);
    // Restore turns off all four generation switches that object-linear turned on.
    app->restoreTextureEnv(GL_TEXTURE_2D, env);
    for (GLenum g : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q})
        EXPECT_FALSE(on(g));

    // Reflection map needs the cube-map extension; mode 1 leaves generation alone.
    env->texGen = Rend::TextureEnv::GenReflectionMap;
    Platform::setExtensionDisabled(Extension::ARB_texture_cube_map, true);
    app->applyTextureEnv(GL_TEXTURE_2D, env);
    EXPECT_FALSE(on(GL_TEXTURE_GEN_R));
    Platform::clearDisabledExtensions();
    // With the extension back, the same environment enables R generation and sets REFLECTION_MAP
    // on S.
    app->applyTextureEnv(GL_TEXTURE_2D, env);
    EXPECT_TRUE(on(GL_TEXTURE_GEN_R));
    glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &gm);
    EXPECT_EQ(gm, GL_REFLECTION_MAP);
    env->texGen = Rend::TextureEnv::GenUnchanged;
    app->applyTextureEnv(GL_TEXTURE_2D, env);
    // Restore with GenUnchanged also leaves generation on, unlike the object-linear restore above.
    app->restoreTextureEnv(GL_TEXTURE_2D, env);
    EXPECT_TRUE(on(GL_TEXTURE_GEN_R));
    env->texGen = Rend::TextureEnv::GenOff;
    // GenOff turns off what the earlier reflection-map apply left on.
    app->applyTextureEnv(GL_TEXTURE_2D, env);
    EXPECT_FALSE(on(GL_TEXTURE_GEN_R));
}

TEST_F(States, LightSlots) {
    // Projective lights take slots and configure no OpenGL light: only the
    // slot bookkeeping is seen here.
    std::vector<Core::Ref<SG::ProjectiveLight>> lights;
    // Forty lights, more than the slots, to check where filling stops.
    for (int i = 0; i < 40; ++i) lights.emplace_back(new SG::ProjectiveLight);
    // Casts to the base type that addLight and getLightSlot take and return.
    auto light = [&](int i) { return static_cast<SG::Light*>(lights[i].get()); };
    int count = app->getLightCount();
    ASSERT_GE(count, 2);
    // The first light takes slot 0 (mask 1) and turns lighting on.
    app->addLight(light(0));
    EXPECT_EQ(app->getEnabledLightMask(), 1);
    EXPECT_TRUE(on(GL_LIGHTING));
    app->addLight(light(1));
    // light(1) now sits in slots 1 and 2, so the mask is binary 111 = 7.
    app->addLight(light(1)); // the same light twice takes two slots
    EXPECT_EQ(app->getEnabledLightMask(), 7);
    // removeLight frees one slot, the first that holds the light: slot 1 clears, leaving 5 (slots
    // 0 and 2), and slot 2 still holds light(1).
    app->removeLight(light(1));
    EXPECT_EQ(app->getEnabledLightMask(), 5);
    EXPECT_EQ(app->getLightSlot(2), light(1));
    app->removeLight(light(0));
    // Lighting stays on while any slot is in use.
    EXPECT_TRUE(on(GL_LIGHTING));
    app->removeLight(light(1));
    EXPECT_EQ(app->getEnabledLightMask(), 0);
    EXPECT_FALSE(on(GL_LIGHTING));

    for (int i = 0; i < 40; ++i) app->addLight(light(i));
    // Filling stops at the smaller of the OpenGL light count and the renderer's slot count; with
    // 8, the mask is (1 << 8) - 1 = 255.
    int limit = count < app->getLightSlotCount() ? count : app->getLightSlotCount();
    // From 31 slots upward the mask is expected as -1, every bit set, which avoids shifting into
    // the sign bit.
    EXPECT_EQ(app->getEnabledLightMask(), limit >= 31 ? -1 : (1 << limit) - 1);
    app->removeAllLights();
    EXPECT_EQ(app->getEnabledLightMask(), 0);
    EXPECT_FALSE(on(GL_LIGHTING));
}

TEST_F(States, ClearsViewportAndFrustum) {
    app->setClearColor(0, 1, 0, 1);
    // Clears colour and depth to green; a pixel inside the 64x48 window then reads 0 red and 255
    // green.
    app->clear(Rend::Renderer::ClearColour | Rend::Renderer::ClearDepth);
    unsigned char px[4] = {};
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 255);
    app->setClearColor(0, 0, 1, 1);
    app->clear(0);
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[1], 255) << "bits 0 clear nothing";
    GLint alphaBits = 0;
    glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
    // The fixture's context has eight alpha bits, which the RGBA reads rely on.
    EXPECT_EQ(alphaBits, 8);

    EXPECT_EQ(app->getWindowWidth(), 64);
    EXPECT_EQ(app->getWindowHeight(), 48);
    glEnable(GL_SCISSOR_TEST);
    // resetViewport sets the viewport to the whole window and turns scissoring off.
    app->resetViewport();
    GLint vp[4] = {};
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], 64);
    EXPECT_EQ(vp[3], 48);
    EXPECT_FALSE(on(GL_SCISSOR_TEST));

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // An orthographic box of x -2..2, y -1..1 and depth 1..10 in front of the eye, with an
    // identity modelview, so the frustum planes are the faces of this box.
    glOrtho(-2, 2, -1, 1, 1, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const Vis::Frustum& f = app->updateFrustum();
    // Signed distance of a point from a plane; the expectations require the planes to be
    // normalised, with their normals pointing inward.
    auto dist = [&](int plane, float x, float y, float z) {
        const Math::Plane& p = f.getPlane(plane);
        return p.a * x + p.b * y + p.c * z + p.d;
    };
    EXPECT_NEAR(dist(Vis::Frustum::Left, -2, 0, -5), 0, 1e-5);
    // x = 1 lies 1 inside the right plane at x = 2.
    EXPECT_NEAR(dist(Vis::Frustum::Right, 1, 0, -5), 1, 1e-5);
    // y = 0 lies 1 below the top plane at y = 1.
    EXPECT_NEAR(dist(Vis::Frustum::Top, 0, 0, -5), 1, 1e-5);
    EXPECT_NEAR(dist(Vis::Frustum::Bottom, 0, -1, -5), 0, 1e-5);
    EXPECT_NEAR(dist(Vis::Frustum::Near, 0, 0, -1), 0, 1e-5);
    // z = -4 lies 6 in front of the far plane at z = -10.
    EXPECT_NEAR(dist(Vis::Frustum::Far, 0, 0, -4), 6, 1e-5);
    EXPECT_TRUE(f.testSphere(Math::Vector3(0, 0, -5), 0.1f));
    EXPECT_FALSE(f.testSphere(Math::Vector3(10, 0, -50), 0.1f)); // outside right and far
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Both matrices go back to identity for later tests.
    glMatrixMode(GL_MODELVIEW);
}

// Extension queries by enum and by name, WGL names included, with the switches that turn a result
// off.
TEST_F(States, ExtensionTable) {
    EXPECT_TRUE(Platform::hasExtension(Extension::ARB_multitexture));
    EXPECT_TRUE(Platform::hasExtension("GL_ARB_multitexture"));
    EXPECT_FALSE(Platform::hasExtension("GL_NOT_an_extension"));
    EXPECT_TRUE(Platform::hasExtension("WGL_ARB_pbuffer"));
    EXPECT_TRUE(Platform::hasExtension("WGL_ARB_make_current_read"));
    // The pbuffer layer reports render-to-texture when the display opens.
    EXPECT_TRUE(Platform::hasExtension("WGL_ARB_render_texture"));
    // The render-texture answer follows setRenderTextureAvailable, not only the extension list.
    Platform::setRenderTextureAvailable(false);
    EXPECT_FALSE(Platform::hasExtension("WGL_ARB_render_texture"));
    Platform::setRenderTextureAvailable(true);
    Platform::setExtensionDisabled(Extension::WGL_ARB_pbuffer, true);
    EXPECT_FALSE(Platform::hasExtension("WGL_ARB_pbuffer"));
    Platform::clearDisabledExtensions();
    EXPECT_STREQ(Platform::extensionName(Extension::EXT_texture3D), "GL_EXT_texture3D");
}

} // namespace
