// GLSL programs on a real context: sampler units, uniform setters, build
// errors, shared shaders, missing extensions, inert programs, drawing with a
// pbuffer current and a program state read from a container.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "core/CreatorRegistry.h"
#include "core/KXCFormat.h"
#include "core/Registration.h"
#include "gl_fixture.h"
#include "glsl_content.h"
#include "render/GLSLResource.h"
#include "render/GLSLText.h"
#include "render/HeldObjects.h"
#include "render/Registration.h"
#include "render/RendResource.h"
#include "render/Shader.h"

namespace {

using Core::Ref;
using Platform::Extension;

// The vertex part every test program shares: it passes texture coordinate set 0 through to
// gl_TexCoord[0] for fragment parts that sample with it, and positions vertices by the
// fixed-function transform.
const char* const kVertex =
    "#vertexprogram\n"
    "void main() {\n"
    "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "  gl_Position = ftransform();\n"
    "}\n";

// Appends the fragment marker and the given fragment source to kVertex; an empty fragment gives a
// text whose fragment part is empty, since the parser skips one character after that marker.
std::string withFragment(const std::string& fragment) {
    return std::string(kVertex) + "#fragmentprogram\n" + fragment;
}

// Adds loading, state queries and one-pixel drawing to the fixture's open window, current context
// and read limits.
class GLSL : public kxtest::GLTest {
protected:
    // The vertex part exactly as the parser cuts it from a text, including its leading line break,
    // so it can be handed to setSources as if it had been loaded.
    static std::string parseVertex() { return Rend::parseGLSLText(withFragment("")).vertex; }
    // Builds the program with the fixture's renderer; loadText throws on a build error, and then
    // nothing is named or added. Only a named program joins the renderer's list, which is what
    // lets later texts name it as a shared part and lets held uniforms find it.
    Ref<Rend::GLSLProgram> load(const std::string& text, const std::string& name = "") {
        Ref<Rend::GLSLProgram> p(new Rend::GLSLProgram());
        p->loadText(text, app.get());
        p->setName(name);
        if (!name.empty()) app->addGLSLProgram(p);
        return p;
    }
    // The driver's program in use; 0 when none is bound.
    static GLint currentProgram() { return geti(GL_CURRENT_PROGRAM); }
    // Starts from -99, a value no sampler unit has, so a read that writes nothing shows up as a
    // mismatch.
    static GLint uniformInt(GLhandleARB program, const char* name) {
        GLint v = -99;
        glGetUniformivARB(program, glGetUniformLocationARB(program, name), &v);
        return v;
    }
    // Reads at most four attached objects; the driver writes the real count to n, so the vector
    // holds only those.
    static std::vector<GLhandleARB> attached(GLhandleARB program) {
        GLhandleARB objects[4] = {};
        GLsizei n = 0;
        glGetAttachedObjectsARB(program, 4, &n, objects);
        return std::vector<GLhandleARB>(objects, objects + n);
    }
    // A unit square under an orthographic projection from 0 to 1 covers the whole viewport, so
    // every pixel is drawn by the bound program.
    static void fullQuad() {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 1, 0, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glBegin(GL_QUADS);
        glVertex2f(0, 0);
        glVertex2f(1, 0);
        glVertex2f(1, 1);
        glVertex2f(0, 1);
        glEnd();
    }
    // Pack alignment 1 keeps the single RGBA pixel unpadded; y counts up from the bottom of the
    // current read buffer.
    static void pixel(int x, int y, uint8_t out[4]) {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
    }
};

// Each sampler uniform gets its index in getSamplers() as its texture unit, both in the program's
// list and in the uniform's own value.
TEST_F(GLSL, SamplersGetUnitsInTheDriversOrder) {
    Ref<Rend::GLSLProgram> p = load(withFragment("uniform sampler2D A;\n"
                                                 "uniform float f;\n"
                                                 "uniform sampler2D B;\n"
                                                 "void main() {\n"
                                                 "  vec2 t = gl_TexCoord[0].xy;\n"
                                                 "  gl_FragColor = texture2D(A, t) * f + texture2D(B, t) + gl_Color;\n"
                                                 "}\n"));
    ASSERT_NE(p->getHandle(), 0u);
    // Loading builds and links only; it must not leave the new program bound.
    EXPECT_EQ(currentProgram(), 0) << "the build leaves no program in use";
    const auto& samplers = p->getSamplers();
    ASSERT_EQ(samplers.size(), 2u) << "the float and the built-ins get no unit";
    // Sorted before comparing, because the driver's order of active uniforms need not follow their
    // order in the source.
    std::vector<std::string> names = {samplers[0].first, samplers[1].first};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(samplers[i].second, i);
        EXPECT_EQ(uniformInt(p->getHandle(), samplers[i].first.c_str()), i);
    }
    // With exactly two samplers the units are 0 and 1 in some order, so their sum is 1 whichever
    // got which.
    EXPECT_EQ(p->getSamplerUnit("A") + p->getSamplerUnit("B"), 1);
    // A uniform that is not a sampler, and a name differing only in case, both answer -1.
    EXPECT_EQ(p->getSamplerUnit("f"), -1);
    EXPECT_EQ(p->getSamplerUnit("a"), -1) << "names match exactly";

    // Setters act on the program in use.
    app->bindGLSLProgram(p);
    EXPECT_EQ(currentProgram(), static_cast<GLint>(p->getHandle()));
    p->setUniform1f("f", 0.25f);
    // A name the link does not have is ignored; TearDown's check that no GL error is pending
    // covers it.
    p->setUniform1f("absent", 1.0f);
    GLfloat f = 0;
    glGetUniformfvARB(p->getHandle(), glGetUniformLocationARB(p->getHandle(), "f"), &f);
    EXPECT_FLOAT_EQ(f, 0.25f);
    app->unbindGLSLProgram(p);
    EXPECT_EQ(currentProgram(), 0);
}

// The setters keep each location they found; a new link of other sources must
// not reuse them, and a name absent from one link may exist in the next.
TEST_F(GLSL, UniformSettersFollowARelink) {
    // Taken before the relink so the second build differs from the first only in its fragment
    // part.
    const std::string vertex = parseVertex();
    Ref<Rend::GLSLProgram> p = load(withFragment("uniform float a;\n"
                                                 "uniform vec4 b;\n"
                                                 "void main() { gl_FragColor = b * a; }\n"));
    app->bindGLSLProgram(p);
    p->setUniform1f("a", 0.5f);
    p->setUniform4f("b", 1, 2, 3, 4);
    p->setUniform1f("later", 7.0f); // not in this link
    // Remembered so the second link can be shown to place "b" somewhere else.
    const GLint oldB = glGetUniformLocationARB(p->getHandle(), "b");
    GLfloat v[4] = {};
    glGetUniformfvARB(p->getHandle(), oldB, v);
    EXPECT_EQ(std::vector<GLfloat>(v, v + 4), (std::vector<GLfloat>{1, 2, 3, 4}));
    app->unbindGLSLProgram(p);

    // Dropping the objects leaves the handle 0, so the next bind builds from the sources set here.
    p->deleteObjects();
    // Three vec4 uniforms declared before "b" are meant to push its location away from the first
    // link's; the assertion below checks that this happened.
    p->setSources(vertex, "uniform vec4 c0, c1, c2;\n"
                          "uniform float later;\n"
                          "uniform vec4 b;\n"
                          "void main() { gl_FragColor = (b + c0 + c1 + c2) * later; }\n");
    app->bindGLSLProgram(p); // builds again
    ASSERT_NE(p->getHandle(), 0u);
    const GLint newB = glGetUniformLocationARB(p->getHandle(), "b");
    ASSERT_NE(newB, oldB) << "the second link must move \"b\" for this test to mean anything";
    p->setUniform4f("b", 5, 6, 7, 8);
    p->setUniform1f("later", 0.75f);
    p->setUniform1f("a", 9.0f); // gone: sets nothing
    // Writing through a location cached from the first link would most likely hit a uniform of
    // another type here and raise an error.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glGetUniformfvARB(p->getHandle(), newB, v);
    EXPECT_EQ(std::vector<GLfloat>(v, v + 4), (std::vector<GLfloat>{5, 6, 7, 8}));
    GLfloat later = 0;
    glGetUniformfvARB(p->getHandle(), glGetUniformLocationARB(p->getHandle(), "later"), &later);
    EXPECT_FLOAT_EQ(later, 0.75f);
    glGetUniformfvARB(p->getHandle(), glGetUniformLocationARB(p->getHandle(), "c0"), v);
    // Freshly linked uniforms read zero, so any value in c0 could only come from a stale location
    // of "b".
    EXPECT_EQ(std::vector<GLfloat>(v, v + 4), (std::vector<GLfloat>{0, 0, 0, 0})) << "no stale location hit c0";
    app->unbindGLSLProgram(p);
}

// The uniforms of the programs drawing uses held and put back, whatever their
// type, each element of an array: the program in use when holding begins
// (changed with no bind of its own) and a program bound while holding; a
// program never bound is never read. The program in use, the first of the
// renderer's list, stays the one in use, though another is put back after it.
TEST_F(GLSL, HeldUniformsComeBack) {
    // Every uniform is used in the output, or the driver would drop it from the link; the name
    // puts the program in the renderer's list.
    Ref<Rend::GLSLProgram> p = load(withFragment("uniform float f;\n"
                                                 "uniform vec2 v2;\n"
                                                 "uniform vec3 v3;\n"
                                                 "uniform vec4 v4;\n"
                                                 "uniform int i;\n"
                                                 "uniform ivec3 i3;\n"
                                                 "uniform bool b;\n"
                                                 "uniform mat2 m2;\n"
                                                 "uniform mat3 m3;\n"
                                                 "uniform mat4 m4;\n"
                                                 "uniform float a[3];\n"
                                                 "uniform sampler2D s;\n"
                                                 "void main() {\n"
                                                 "  float x = f + v2.x + v3.y + v4.z + float(i) + float(i3.z)\n"
                                                 "      + (b ? 1.0 : 0.0) + m2[1][0] + m3[2][1] + m4[3][2]\n"
                                                 "      + a[0] + a[1] + a[2] + texture2D(s, v2).r;\n"
                                                 "  gl_FragColor = vec4(x);\n"
                                                 "}\n"),
                                    "held.glsl");
    Ref<Rend::GLSLProgram> other = load(withFragment("uniform vec4 c;\n"
                                                     "void main() { gl_FragColor = c; }\n"),
                                        "other.glsl");
    Ref<Rend::GLSLProgram> unused = load(withFragment("uniform vec4 c;\n"
                                                      "void main() { gl_FragColor = c; }\n"),
                                         "unused.glsl");
    // Loaded first, p heads the renderer's list; the final check relies on p being both first and
    // in use.
    ASSERT_EQ(app->getGLSLPrograms().front(), p);
    const GLhandleARB h = p->getHandle();
    const auto at = [h](const char* name) { return glGetUniformLocationARB(h, name); };
    // Values of every uniform of `p` from a seed, and all of them read back.
    const auto set = [&](float seed) {
        float m[16];
        for (int k = 0; k < 16; ++k) m[k] = seed + 0.5f * float(k);
        glUniform1fARB(at("f"), seed);
        glUniform2fvARB(at("v2"), 1, m);
        glUniform3fvARB(at("v3"), 1, m + 1);
        glUniform4fvARB(at("v4"), 1, m + 2);
        glUniform1iARB(at("i"), int(seed) + 3);
        const GLint i3[3] = {int(seed), int(seed) + 1, int(seed) + 2};
        glUniform3ivARB(at("i3"), 1, i3);
        glUniform1iARB(at("b"), int(seed) % 2);
        glUniformMatrix2fvARB(at("m2"), 1, GL_FALSE, m);
        glUniformMatrix3fvARB(at("m3"), 1, GL_FALSE, m + 3);
        glUniformMatrix4fvARB(at("m4"), 1, GL_FALSE, m);
        for (int k = 0; k < 3; ++k) glUniform1fARB(at(("a[" + std::to_string(k) + "]").c_str()), seed * float(k + 2));
        glUniform1iARB(at("s"), int(seed) % 4);
        other->bind();
        glUniform4fvARB(glGetUniformLocationARB(other->getHandle(), "c"), 1, m + 4);
        p->bind();
    };
    // Reads c of the program that is never bound while holding, to show that its values are left
    // alone.
    const auto unusedColour = [&] {
        float c[4] = {};
        glGetUniformfvARB(unused->getHandle(), glGetUniformLocationARB(unused->getHandle(), "c"), c);
        return std::vector<float>(c, c + 4);
    };
    // Float values go into 16-slot blocks and ints into 4-slot blocks, zero-padded, so two
    // snapshots always have the same length and compare element by element.
    const auto values = [&] {
        std::vector<float> out;
        for (const char* name : {"f", "v2", "v3", "v4", "m2", "m3", "m4", "a[0]", "a[1]", "a[2]"}) {
            float f[16] = {};
            glGetUniformfvARB(h, at(name), f);
            out.insert(out.end(), f, f + 16);
        }
        for (const char* name : {"i", "i3", "b", "s"}) {
            GLint n[4] = {};
            glGetUniformivARB(h, at(name), n);
            out.insert(out.end(), n, n + 4);
        }
        float c[4] = {};
        glGetUniformfvARB(other->getHandle(), glGetUniformLocationARB(other->getHandle(), "c"), c);
        out.insert(out.end(), c, c + 4);
        return out;
    };
    // p is the program in use when holding begins; set then changes its uniforms without any bind
    // of its own before that.
    p->bind();
    set(1.0f);
    // unused gets a grey c and p is bound again before holding, so unused is never bound while the
    // hold lasts.
    unused->bind();
    const GLfloat grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    glUniform4fvARB(glGetUniformLocationARB(unused->getHandle(), "c"), 1, grey);
    p->bind();
    const std::vector<float> first = values();
    Rend::HeldUniforms held;
    held.hold(*app);
    // The watch is over held while set(6.0f) runs, and during that call only other is bound.
    const Rend::DrawingWatch watch(held);
    set(6.0f);
    // Without a change here the restore below would prove nothing.
    EXPECT_NE(values(), first);
    EXPECT_EQ(held.size(), 2u) << "the program in use and the one bound, each once";
    held.restore();
    EXPECT_EQ(values(), first);
    EXPECT_EQ(unusedColour(), std::vector<float>(grey, grey + 4));
    // other is put back after p, yet p, first in the list and in use when holding began, must
    // still be the program in use afterwards.
    EXPECT_EQ(currentProgram(), static_cast<GLint>(h));
    // Leaves no program in use for the fixture's TearDown.
    glUseProgramObjectARB(0);
}

TEST_F(GLSL, SamplersOfDifferentTypesBuild) {
    Ref<Rend::GLSLProgram> p;
    // load throws on a failed build, so a driver rejecting the mix of 2D and cube samplers fails
    // here.
    ASSERT_NO_THROW(p = load(withFragment("uniform sampler2D flat;\n"
                                          "uniform samplerCube sky;\n"
                                          "void main() {\n"
                                          "  gl_FragColor = texture2D(flat, gl_TexCoord[0].xy) +\n"
                                          "                 textureCube(sky, gl_TexCoord[0].xyz);\n"
                                          "}\n")));
    ASSERT_EQ(p->getSamplers().size(), 2u);
    // Each sampler gets a unit of its own whatever its type.
    EXPECT_NE(p->getSamplerUnit("flat"), p->getSamplerUnit("sky"));
    app->bindGLSLProgram(p);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    app->unbindGLSLProgram(p);
}

// The failure is one line naming the program and the first error; the
// whole logs go to stderr, a line each.
TEST_F(GLSL, ALinkFailureReportsTheLogs) {
    // A newline in the name checks quoting: it must appear as the two characters \n so the error
    // message stays on one line.
    Rend::GLSLProgram p;
    p.setName("broken\nname");
    testing::internal::CaptureStderr();
    try {
        // The stray "+ ;" is a syntax error in the fragment part only, so the vertex shader still
        // compiles.
        p.loadText(withFragment("void main() { gl_FragColor = vec4(1.0) + ; }\n"), app.get());
        ADD_FAILURE() << "a syntax error must not build";
    } catch (const std::runtime_error& e) {
        const std::string m = e.what();
        const std::string start = "GLSL LOG: program \"broken\\nname\", Fragment Shader: ";
        EXPECT_EQ(m.rfind(start, 0), 0u) << m;
        // Whatever the driver's wording, its first fragment log line is expected to contain
        // "error" somewhere after the prefix.
        EXPECT_NE(m.find("error", start.size()), std::string::npos) << m;
        EXPECT_EQ(m.find('\n'), std::string::npos) << m;
    }
    const std::string log = testing::internal::GetCapturedStderr();
    // Both the fragment shader's log and the program's link log are written to stderr, each under
    // the quoted name.
    EXPECT_NE(log.find("GLSL program \"broken\\nname\", Fragment Shader: "), std::string::npos) << log;
    EXPECT_NE(log.find("GLSL program \"broken\\nname\", Program: "), std::string::npos) << log;
    EXPECT_EQ(log.find("Vertex Shader"), std::string::npos) << "the vertex shader compiled cleanly: " << log;
    // A failed build keeps its program object, so the handle is not 0.
    EXPECT_NE(p.getHandle(), 0u) << "the program object stays";
}

TEST_F(GLSL, NamedPartsShareTheEarlierProgramsShader) {
    // Named "base" so later texts can name its parts; a space must follow the parenthesis, or the
    // parser drops the name's first letter.
    Ref<Rend::GLSLProgram> base = load(withFragment("void main() { gl_FragColor = vec4(1.0); }\n"), "base");
    ASSERT_NE(base->getVertexShader(), 0u);
    Ref<Rend::GLSLProgram> red = load("#vertexprogram( base)\n#fragmentprogram\n"
                                      "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n");
    Ref<Rend::GLSLProgram> same = load("#vertexprogram( base)#fragmentprogram( base)");
    // Each sharing program links its own program object but attaches base's vertex shader object
    // rather than compiling a copy.
    for (const auto& p : {red, same}) {
        ASSERT_NE(p->getHandle(), 0u);
        EXPECT_NE(p->getHandle(), base->getHandle());
        EXPECT_EQ(p->getVertexShader(), base->getVertexShader());
        const auto objects = attached(p->getHandle());
        EXPECT_NE(std::find(objects.begin(), objects.end(), base->getVertexShader()), objects.end());
    }
    EXPECT_NE(red->getFragmentShader(), base->getFragmentShader());
    EXPECT_EQ(same->getFragmentShader(), base->getFragmentShader());

    // Deleting one program leaves the shared shader to the others.
    const GLhandleARB shader = base->getVertexShader();
    // Deleting red zeroes its own handle and shader fields, but the shared shader object survives,
    // still attached to same.
    red->deleteObjects();
    EXPECT_EQ(red->getHandle(), 0u);
    EXPECT_EQ(red->getVertexShader(), 0u);
    EXPECT_TRUE(glIsShader(shader));
    const auto objects = attached(same->getHandle());
    EXPECT_NE(std::find(objects.begin(), objects.end(), shader), objects.end());
}

TEST_F(GLSL, WithoutTheShaderExtensionsNothingBuildsOrBinds) {
    Ref<Rend::GLSLProgram> built = load(withFragment("uniform sampler2D T;\n"
                                                     "void main() { gl_FragColor = texture2D(T, gl_TexCoord[0].xy); }\n"));
    // Built before anything is disabled, so it holds a handle and sampler T has unit 0.
    ASSERT_EQ(built->getSamplerUnit("T"), 0);
    // All three extensions at once, then each one alone.
    const std::vector<std::vector<Extension>> offSets = {
        {Extension::ARB_shader_objects, Extension::ARB_vertex_shader, Extension::ARB_fragment_shader},
        {Extension::ARB_shader_objects},
        {Extension::ARB_vertex_shader},
        {Extension::ARB_fragment_shader},
    };
    for (const auto& off : offSets) {
        // Labels the case by its last extension and how many others are disabled with it.
        SCOPED_TRACE(testing::Message() << Platform::extensionName(off.back()) << " and " << off.size() - 1 << " more");
        for (Extension e : off) Platform::setExtensionDisabled(e, true);
        // With the extensions off, load neither throws nor builds: handle and vertex shader stay
        // 0.
        Ref<Rend::GLSLProgram> p = load(withFragment("void main() { gl_FragColor = vec4(1.0); }\n"));
        EXPECT_EQ(p->getHandle(), 0u);
        EXPECT_EQ(p->getVertexShader(), 0u);
        // Neither the new program nor one built earlier gets bound while an extension is off.
        app->bindGLSLProgram(p);
        EXPECT_EQ(currentProgram(), 0);
        app->bindGLSLProgram(built);
        EXPECT_EQ(currentProgram(), 0);
        // The uniform setters and the sampler look-up need the two shader
        // kinds only.
        if (off.size() == 1 && off[0] == Extension::ARB_shader_objects) {
            EXPECT_EQ(built->getSamplerUnit("T"), 0);
        } else {
            built->setUniform4f("T", 1, 2, 3, 4);
            p->setUniform1f("f", 1.0f);
            EXPECT_EQ(built->getSamplerUnit("T"), -1);
        }
        app->unbindGLSLProgram(built);
        // Re-enabled before the next set, so each set starts with only its own extensions
        // disabled.
        Platform::clearDisabledExtensions();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(GLSL, AProgramWithAnEmptyPartIsInert) {
    Ref<Rend::GLSLProgram> in = load(withFragment("void main() { gl_FragColor = vec4(1.0); }\n"));
    app->bindGLSLProgram(in);
    const GLint before = currentProgram();
    ASSERT_NE(before, 0);
    // A vertex part only; "()" which names nothing, leaving the vertex part empty; and a text
    // ending at the fragment marker. Each has one empty part.
    for (const char* text : {"#vertexprogram\nvoid main() { gl_Position = ftransform(); }\n",
                             "#vertexprogram()#fragmentprogram\nvoid main() {}\n", "#vertexprogram\nv\n#fragmentprogram"}) {
        SCOPED_TRACE(text);
        Ref<Rend::GLSLProgram> p = load(text);
        EXPECT_TRUE(p->isInert());
        EXPECT_EQ(p->getHandle(), 0u);
        EXPECT_NO_THROW(p->bind());
        EXPECT_EQ(p->getHandle(), 0u) << "bind compiles nothing";
        p->setUniform1f("f", 1.0f);
        p->unbind();
        // `in` stays in use because an inert program's bind and unbind are no-ops.
        EXPECT_EQ(currentProgram(), before) << "neither bind nor unbind touches the program in use";
        // Through the renderer it is the current program like any other.
        EXPECT_NO_THROW(app->bindGLSLProgram(p));
        EXPECT_EQ(app->getCurrentGLSLProgram().get(), p.get());
        app->unbindGLSLProgram(p);
        // Rebinds `in` so the next text starts from the same program in use.
        app->bindGLSLProgram(in);
    }
    app->unbindGLSLProgram(in);
}

TEST_F(GLSL, AProgramDrawsWithAPBufferCurrent) {
    Ref<Rend::GLSLProgram> p = load(withFragment("uniform vec4 colour;\n"
                                                 "void main() { gl_FragColor = colour; }\n"));
    // A 16 by 16 pbuffer named "off"; the render target is chosen by that name.
    Ref<Rend::PBuffer> pb = app->createPBuffer("off", 16, 16, false);
    app->setRenderTarget("off");
    ASSERT_EQ(app->getRenderTarget().get(), pb.get());
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    app->bindGLSLProgram(p);
    // Green 0.5 becomes 127 or 128 depending on the driver's rounding of 127.5, hence the
    // tolerance of 1 below.
    p->setUniform4f("colour", 1.0f, 0.5f, 0.0f, 1.0f);
    glViewport(0, 0, 16, 16);
    fullQuad();
    uint8_t px[4] = {};
    // The middle pixel of the 16 by 16 target.
    pixel(8, 8, px);
    EXPECT_EQ(px[0], 255);
    EXPECT_NEAR(px[1], 128, 1);
    EXPECT_EQ(px[2], 0);
    app->unbindGLSLProgram(p);
    EXPECT_EQ(currentProgram(), 0);
    // Back to the window before TearDown checks for errors.
    app->setRenderTarget("screen");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A container holding a program and a render-state set that names it: the
// program (key 0) is read first, so the set's program state finds it.
TEST_F(GLSL, AProgramStateBindsAProgramOfItsContainer) {
    // Creators let the read build each object from the class name stored in the stream.
    Core::registerCreators();
    Rend::registerCreators();
    const std::string text = withFragment("void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n");
    std::stringstream bytes;
    {
        Core::KXCFormat kxc;
        // Both registries are emptied so only what this block adds is written.
        Rend::TextureRegistry::destroy();
        Rend::ShaderRegistry::destroy();
        // This program is never loaded; it only gives the program state a name to refer to.
        Ref<Rend::GLSLProgram> named(new Rend::GLSLProgram());
        named->setName("green.glsl");
        Ref<Rend::ProgramState> state(new Rend::ProgramState());
        state->setEnabled(true);
        state->program = named;
        Ref<Rend::Shader> set(new Rend::Shader("green"));
        set->addState(state);
        Rend::ShaderRegistry::instance().add(set);
        // The RendResource goes in first; the GLSLResource, whose key is 0, holds the program text
        // under the same name.
        kxc.add(Ref<Core::Resource>(new Rend::RendResource()));
        Ref<Rend::GLSLResource> program(new Rend::GLSLResource());
        program->setName("green.glsl");
        program->setData(text.data(), static_cast<uint32_t>(text.size()));
        kxc.add(program);
        kxc.write(bytes);
    }
    // Emptied after the write, so the set found after the read can only have come from the bytes.
    Rend::ShaderRegistry::destroy();
    {
        Ref<Core::KXCFormat> back(new Core::KXCFormat());
        // Reading while the fixture's renderer exists adds the program to its list and builds it.
        back->read(bytes);
        Ref<Rend::Program> program = app->findGLSLProgram("green.glsl");
        ASSERT_TRUE(program);
        ASSERT_NE(program->getHandle(), 0u);
        Ref<Rend::Shader> set = Rend::ShaderRegistry::instance().find("green");
        ASSERT_TRUE(set);
        // Applying the set binds the program its state names.
        set->apply(*app);
        EXPECT_EQ(currentProgram(), static_cast<GLint>(program->getHandle()));
        // The fixture's window is 64 by 48, so this viewport covers it all.
        glViewport(0, 0, 64, 48);
        fullQuad();
        uint8_t px[4] = {};
        pixel(10, 10, px);
        EXPECT_EQ(px[1], 255);
        EXPECT_EQ(px[0], 0);
        // Resetting the states unbinds the program.
        app->resetStates();
        EXPECT_EQ(currentProgram(), 0);
    }
    Rend::ShaderRegistry::destroy();
    Rend::TextureRegistry::destroy();
    Core::CreatorRegistry::destroy();
}

// The sample's programs build and have every uniform and sampler the GLSL
// effects set (the driver drops unused ones, so each must be used).
TEST_F(GLSL, TheSampleProgramsBuildWithTheirInputs) {
    // The uniforms and samplers each sample effect sets, by name.
    const struct {
        const char* name;
        std::vector<const char*> uniforms, samplers;
    } programs[] = {
        {"blur.glsl", {"factor", "scale"}, {"Texture0"}},
        {"glow.glsl", {"factor", "scale", "color"}, {"Texture0"}},
        {"displacement.glsl", {"TexelSize", "DisplacementScale", "Color"}, {"DisplacementMap", "Texture"}},
        {"tonemapping.glsl", {"Color"}, {"Texture"}},
    };
    for (const auto& p : programs) {
        SCOPED_TRACE(p.name);
        // The text comes from glsl_content.h.
        const std::string text = mkdemo::glslProgramText(p.name);
        EXPECT_EQ(text.rfind("#vertexprogram\n", 0), 0u);
        EXPECT_NE(text.find("#fragmentprogram\n"), std::string::npos);
        // A carriage return would stay in the source, because the parser keeps every byte.
        EXPECT_EQ(text.find('\r'), std::string::npos);
        Ref<Rend::GLSLProgram> program;
        ASSERT_NO_THROW(program = load(text));
        ASSERT_NE(program->getHandle(), 0u);
        // A location of at least 0 means the driver kept the uniform, i.e. the source uses it.
        for (const char* u : p.uniforms) EXPECT_GE(glGetUniformLocationARB(program->getHandle(), u), 0) << u;
        EXPECT_EQ(program->getSamplers().size(), p.samplers.size());
        for (const char* s : p.samplers) EXPECT_GE(program->getSamplerUnit(s), 0) << s;
    }
}

} // namespace
