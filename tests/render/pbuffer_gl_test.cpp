// Pbuffers on a real X server: context switching, their own GL state, a
// pbuffer drawn into and sampled in the window, refused sizes, missing
// extensions, render targets by name and pbuffer textures read and written.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "core/CreatorRegistry.h"
#include "core/Stream.h"
#include "gl_fixture.h"

#include <GL/glx.h>
#include "render/PBufferWIN32.h"
#include "render/Registration.h"
#include "render/TextureKinds.h"

namespace {

using Core::Ref;
using Platform::Extension;

class PBuffers : public kxtest::GLTest {
protected:
    void SetUp() override {
        kxtest::GLTest::SetUp();
        windowDrawable = glXGetCurrentDrawable();
        windowContext = glXGetCurrentContext();
        ASSERT_NE(windowDrawable, 0u);
        ASSERT_TRUE(Platform::hasExtension(Extension::WGL_ARB_render_texture));
    }

    Ref<Rend::PBufferWIN32> make(const std::string& name, int w, int h, bool mipmap = false) {
        return Core::dynamicRef<Rend::PBufferWIN32>(app->createPBuffer(name, w, h, mipmap));
    }
    void expectWindowCurrent() {
        EXPECT_EQ(glXGetCurrentDrawable(), windowDrawable);
        EXPECT_EQ(glXGetCurrentReadDrawable(), windowDrawable);
        EXPECT_EQ(glXGetCurrentContext(), windowContext);
    }
    static void pixel(int x, int y, uint8_t out[4]) {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
    }
    static void quad(float x0, float y0, float x1, float y1) {
        glBegin(GL_QUADS);
        glVertex2f(x0, y0);
        glVertex2f(x1, y0);
        glVertex2f(x1, y1);
        glVertex2f(x0, y1);
        glEnd();
    }

    GLXDrawable windowDrawable = 0;
    GLXContext windowContext = nullptr;
};

TEST_F(PBuffers, BeginAndEndSwitchContextsAndBuffers) {
    Ref<Rend::PBufferWIN32> p = make("off", 32, 16);
    ASSERT_TRUE(p->hasHandle());
    EXPECT_EQ(p->getName(), "off");
    EXPECT_EQ(p->getWidth(), 32);
    // Creation leaves the window current.
    expectWindowCurrent();

    p->begin();
    EXPECT_EQ(glXGetCurrentDrawable(), static_cast<GLXDrawable>(p->surface().drawable()));
    EXPECT_EQ(glXGetCurrentReadDrawable(), static_cast<GLXDrawable>(p->surface().drawable()));
    EXPECT_EQ(glXGetCurrentContext(), static_cast<GLXContext>(p->surface().context()));
    EXPECT_EQ(geti(GL_DRAW_BUFFER), GL_FRONT);
    EXPECT_EQ(geti(GL_READ_BUFFER), GL_FRONT);
    // The pbuffer's context is its own: unpack alignment 1, and state set
    // here stays here.
    EXPECT_EQ(geti(GL_UNPACK_ALIGNMENT), 1);
    GLint vp[4] = {};
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], 32);
    EXPECT_EQ(vp[3], 16);
    glEnable(GL_BLEND);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);

    p->end();
    expectWindowCurrent();
    EXPECT_EQ(geti(GL_DRAW_BUFFER), GL_BACK);
    EXPECT_EQ(geti(GL_READ_BUFFER), GL_BACK);
    EXPECT_FALSE(on(GL_BLEND));
    GLfloat proj[16] = {};
    glGetFloatv(GL_PROJECTION_MATRIX, proj);
    EXPECT_FLOAT_EQ(proj[0], 1.0f);

    p->begin();
    EXPECT_TRUE(on(GL_BLEND));
    p->end();
    // Ending again without a begin keeps the window current.
    p->end();
    expectWindowCurrent();
}

// Four quadrants drawn in the pbuffer come out in the window, flipped
// vertically by the pbuffer texture's matrix.
TEST_F(PBuffers, DrawnIntoAndSampledInTheWindow) {
    Ref<Rend::PBufferWIN32> p = make("quadrants", 64, 64);
    ASSERT_TRUE(p->hasHandle());
    app->setRenderTarget("quadrants");
    EXPECT_EQ(glXGetCurrentDrawable(), static_cast<GLXDrawable>(p->surface().drawable()));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 2, 0, 2, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(1, 0, 0);
    quad(0, 0, 1, 1); // bottom left: red
    glColor3f(0, 1, 0);
    quad(1, 0, 2, 1); // bottom right: green
    glColor3f(0, 0, 1);
    quad(0, 1, 1, 2); // top left: blue
    glColor3f(1, 1, 1);
    quad(1, 1, 2, 2); // top right: white
    uint8_t inside[4] = {};
    pixel(48, 48, inside);
    EXPECT_EQ(inside[0], 255);
    app->setRenderTarget("screen");
    expectWindowCurrent();

    Ref<Rend::PBufferTexture> tex(new Rend::PBufferTexture(Ref<Rend::PBuffer>(p)));
    EXPECT_TRUE(tex->hasName("quadrants"));
    app->setClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    app->clear(Rend::Renderer::ClearColour);
    glViewport(0, 0, 64, 48);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    app->bindTexture(0, Ref<Rend::Texture>(tex));
    EXPECT_TRUE(on(GL_TEXTURE_2D));
    GLfloat m[16] = {};
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    EXPECT_FLOAT_EQ(m[5], -1.0f);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(1, 0);
    glVertex2f(1, 0);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(0, 1);
    glEnd();
    app->unbindTexture(0, Ref<Rend::Texture>(tex));
    EXPECT_FALSE(on(GL_TEXTURE_2D));
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    EXPECT_FLOAT_EQ(m[5], 1.0f);

    struct Point {
        int x, y;
        uint8_t r, g, b;
    };
    // Window bottom shows the pbuffer's top row and the other way round.
    const Point points[] = {
        {16, 12, 0, 0, 255},   // bottom left: blue
        {48, 12, 255, 255, 255}, // bottom right: white
        {16, 36, 255, 0, 0},   // top left: red
        {48, 36, 0, 255, 0},   // top right: green
    };
    for (const Point& pt : points) {
        SCOPED_TRACE(testing::Message() << pt.x << "," << pt.y);
        uint8_t px[4] = {};
        pixel(pt.x, pt.y, px);
        EXPECT_EQ(px[0], pt.r);
        EXPECT_EQ(px[1], pt.g);
        EXPECT_EQ(px[2], pt.b);
    }
}

TEST_F(PBuffers, OddWidthRGBUploadWithAPBufferCurrent) {
    Ref<Rend::PBufferWIN32> p = make("upload", 16, 16);
    ASSERT_TRUE(p->hasHandle());
    p->begin();
    Ref<Img::Image2D> img(new Img::Image2D());
    ASSERT_TRUE(img->allocate(5, 3, Img::FORMAT_RGB));
    for (int i = 0; i < 45; ++i) img->getData()[i] = static_cast<uint8_t>(3 + 7 * i);
    Ref<Rend::TextureImage> t(new Rend::TextureImage(Ref<Img::Image>(img)));
    t->bind();
    std::vector<uint8_t> back(45 + 8, 0xEE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 45),
              std::vector<uint8_t>(img->getData(), img->getData() + 45));
    EXPECT_EQ(back[45], 0xEE);
    t->unbind();
    p->end();
    // Made while the pbuffer was current, the texture is shared with the window.
    EXPECT_TRUE(glIsTexture(t->getTextureName()));
}

TEST_F(PBuffers, RefusedSizesLeaveNoHandleAndTheWindowCurrent) {
    const int sizes[][2] = {{1 << 20, 1 << 20}, {16385, 4}, {16384, 16384}, {0, 16}, {-8, 8}, {1 << 30, 1}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1]);
        Ref<Rend::PBufferWIN32> p = make("huge", s[0], s[1]);
        EXPECT_FALSE(p->hasHandle());
        expectWindowCurrent();
        p->begin();
        expectWindowCurrent();
        EXPECT_FALSE(p->bindTexture());
        EXPECT_FALSE(on(GL_TEXTURE_2D));
        p->releaseTexture();
        p->end();
        expectWindowCurrent();
        // The request is still what the pbuffer texture writes back.
        EXPECT_EQ(p->getWidth(), s[0]);
    }
    // Drawing in the window still works.
    app->setClearColor(0, 1, 0, 1);
    app->clear(Rend::Renderer::ClearColour);
    uint8_t px[4] = {};
    pixel(1, 1, px);
    EXPECT_EQ(px[1], 255);
}

TEST_F(PBuffers, AtMostThirtyTwoAtOnce) {
    ASSERT_EQ(Platform::GLXPBuffer::liveCount(), 0);
    std::vector<Ref<Rend::PBufferWIN32>> made;
    for (int i = 0; i < 32; ++i) {
        made.push_back(make("p" + std::to_string(i), 16, 16));
        ASSERT_TRUE(made.back()->hasHandle()) << i;
    }
    testing::internal::CaptureStderr();
    Ref<Rend::PBufferWIN32> extra = make("one too many", 16, 16);
    Ref<Rend::PBufferWIN32> another = make("two too many", 8, 4);
    const std::string unreported = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(extra->hasHandle());
    EXPECT_FALSE(extra->bindTexture());
    EXPECT_FALSE(another->hasHandle());
    expectWindowCurrent();
    EXPECT_EQ(unreported, "") << "told when reported, not one by one";
    // One line for both, naming the first; told once.
    testing::internal::CaptureStderr();
    Rend::PBufferWIN32::reportRefused();
    Rend::PBufferWIN32::reportRefused();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "2 pbuffers not made: at most 32 pbuffers and 67108864 pixels in all (the first \"one too many\", 16 x 16)\n");
    // A slot freed is a slot again.
    made.front()->destroy();
    EXPECT_EQ(Platform::GLXPBuffer::liveCount(), 31);
    EXPECT_TRUE(make("again", 16, 16)->hasHandle());
    app->cleanup();
    EXPECT_EQ(Platform::GLXPBuffer::liveCount(), 0);
    EXPECT_EQ(Platform::GLXPBuffer::livePixels(), 0);
}

TEST_F(PBuffers, AtMostSixtyFourMebipixelsInAll) {
    std::vector<Ref<Rend::PBufferWIN32>> made;
    for (int i = 0; i < 3; ++i) {
        made.push_back(make("big" + std::to_string(i), 4096, 4096));
        ASSERT_TRUE(made.back()->hasHandle()) << i;
    }
    made.push_back(make("half", 4096, 2048));
    ASSERT_TRUE(made.back()->hasHandle());
    EXPECT_EQ(Platform::GLXPBuffer::livePixels(), (int64_t(64) << 20) - 4096 * 2048);
    Ref<Rend::PBufferWIN32> over = make("over", 4096, 2049);  // one row past the total
    EXPECT_FALSE(over->hasHandle());
    testing::internal::CaptureStderr();
    Rend::PBufferWIN32::reportRefused();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "1 pbuffer not made: at most 32 pbuffers and 67108864 pixels in all (\"over\", 4096 x 2049)\n");
    EXPECT_TRUE(make("fits exactly", 4096, 2048)->hasHandle());
    EXPECT_FALSE(make("not one pixel more", 1, 1)->hasHandle());
    // A size refused on its own says nothing of the limits.
    EXPECT_FALSE(make("too wide", 16385, 4)->hasHandle());
    testing::internal::CaptureStderr();
    Rend::PBufferWIN32::reportRefused();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "1 pbuffer not made: at most 32 pbuffers and 67108864 pixels in all (\"not one pixel more\", 1 x 1)\n");
    app->cleanup();
    EXPECT_EQ(Platform::GLXPBuffer::livePixels(), 0);
}

TEST_F(PBuffers, WithoutTheExtensionsNothingHappens) {
    for (Extension e : {Extension::WGL_ARB_make_current_read, Extension::WGL_ARB_pbuffer,
                        Extension::WGL_ARB_render_texture}) {
        Platform::setExtensionDisabled(e, true);
        Ref<Rend::PBufferWIN32> p = make("none", 16, 16);
        EXPECT_FALSE(p->hasHandle());
        EXPECT_FALSE(p->bindTexture());
        app->setRenderTarget("none");
        expectWindowCurrent();
        Platform::clearDisabledExtensions();
    }
}

TEST_F(PBuffers, MipmapsFollowTheGenerateMipmapExtension) {
    for (bool generate : {true, false}) {
        SCOPED_TRACE(generate);
        Platform::setExtensionDisabled(Extension::SGIS_generate_mipmap, !generate);
        Ref<Rend::PBufferWIN32> p = make("mip", 16, 16, true);
        ASSERT_TRUE(p->hasHandle());
        glBindTexture(GL_TEXTURE_2D, p->getTextureName());
        GLint min = 0, gen = 0, wrap = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, &gen);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
        EXPECT_EQ(min, generate ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        EXPECT_EQ(gen, generate ? GL_TRUE : GL_FALSE);
        EXPECT_EQ(wrap, GL_REPEAT);
        glBindTexture(GL_TEXTURE_2D, 0);
        if (generate) {
            // end() fills the whole chain.
            p->begin();
            glClearColor(1, 1, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            p->end();
            glBindTexture(GL_TEXTURE_2D, p->getTextureName());
            uint8_t level2[4 * 4 * 4] = {};
            glGetTexImage(GL_TEXTURE_2D, 2, GL_RGBA, GL_UNSIGNED_BYTE, level2);
            EXPECT_EQ(level2[0], 255);
            EXPECT_EQ(level2[1], 255);
            EXPECT_EQ(level2[2], 0);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
    }
}

TEST_F(PBuffers, RenderTargetsByName) {
    Ref<Rend::PBufferWIN32> a = make("a", 8, 8);
    Ref<Rend::PBufferWIN32> b = make("b", 8, 8);
    auto drawable = [](const Ref<Rend::PBufferWIN32>& p) { return static_cast<GLXDrawable>(p->surface().drawable()); };
    app->setRenderTarget("screen"); // nothing remembered: nothing happens
    expectWindowCurrent();
    EXPECT_FALSE(app->getRenderTarget());
    app->setRenderTarget("a");
    EXPECT_EQ(glXGetCurrentDrawable(), drawable(a));
    app->setRenderTarget("b");
    EXPECT_EQ(glXGetCurrentDrawable(), drawable(b));
    app->setRenderTarget("screen");
    expectWindowCurrent();
    EXPECT_EQ(app->getRenderTarget().get(), b.get());
    // A name no pbuffer has begins the remembered one again.
    app->setRenderTarget("nobody");
    EXPECT_EQ(glXGetCurrentDrawable(), drawable(b));
    app->setRenderTarget("screen");
    EXPECT_EQ(app->findPBuffer("a").get(), a.get());
    EXPECT_FALSE(app->findPBuffer("A"));
    EXPECT_EQ(app->getPBuffers().size(), 2u);
}

TEST_F(PBuffers, CleanupDestroysEveryPBuffer) {
    Ref<Rend::PBufferWIN32> a = make("a", 8, 8);
    app->setRenderTarget("a");
    app->cleanup(); // with the pbuffer current
    EXPECT_FALSE(a->hasHandle());
    EXPECT_TRUE(app->getPBuffers().empty());
    expectWindowCurrent();
}

TEST_F(PBuffers, PBufferTexturesReadMakeTheirPBufferAndWriteItBack) {
    Rend::registerCreators();
    std::ostringstream os;
    Core::writeI32(os, 1);
    Core::writeString(os, "target");
    Core::writeI32(os, 128);
    Core::writeI32(os, 64);
    Core::writeU8(os, 1);
    const std::string bytes = os.str();
    Ref<Rend::PBufferTexture> t(new Rend::PBufferTexture());
    std::istringstream is(bytes);
    t->read(is);
    ASSERT_TRUE(t->getPBuffer());
    EXPECT_EQ(app->findPBuffer("target").get(), t->getPBuffer().get());
    EXPECT_TRUE(Core::dynamicRef<Rend::PBufferWIN32>(t->getPBuffer())->hasHandle());
    EXPECT_TRUE(t->hasName("target"));
    std::ostringstream back;
    t->write(back);
    EXPECT_EQ(back.str(), bytes);
    // An empty handle keeps the pbuffer held.
    t->setPBuffer(Ref<Rend::PBuffer>());
    EXPECT_TRUE(t->getPBuffer());
    Core::CreatorRegistry::destroy();
}

} // namespace

namespace {

// What drawing into a pbuffer can change, read from its context (pixels,
// depth, state) and from the window's (its texture).
struct PBufferPicture {
    std::vector<uint32_t> colour, depth, texels;
    std::vector<float> state;

    static PBufferPicture of(Rend::PBufferWIN32& p) {
        PBufferPicture pic;
        const size_t n = size_t(p.getWidth()) * size_t(p.getHeight());
        pic.colour.resize(n);
        pic.depth.resize(n);
        pic.texels.resize(n);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_2D, p.getTextureName());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pic.texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        // Made current without begin(), which would set the draw buffer, and
        // left without end(), which would copy into the texture.
        const Platform::GLXPBuffer& s = p.surface();
        Display* dpy = glXGetCurrentDisplay();
        const GLXDrawable window = glXGetCurrentDrawable();
        const GLXContext windowContext = glXGetCurrentContext();
        glXMakeContextCurrent(dpy, s.drawable(), s.drawable(), static_cast<GLXContext>(s.context()));
        glReadBuffer(GL_FRONT);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, p.getWidth(), p.getHeight(), GL_RGBA, GL_UNSIGNED_BYTE, pic.colour.data());
        glReadPixels(0, 0, p.getWidth(), p.getHeight(), GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, pic.depth.data());
        for (GLenum e : {GL_BLEND, GL_DEPTH_TEST, GL_TEXTURE_2D, GL_SCISSOR_TEST})
            pic.state.push_back(glIsEnabled(e));
        for (GLenum e : {GL_ATTRIB_STACK_DEPTH, GL_CLIENT_ATTRIB_STACK_DEPTH, GL_MODELVIEW_STACK_DEPTH,
                         GL_PROJECTION_STACK_DEPTH, GL_MATRIX_MODE, GL_DEPTH_FUNC, GL_DRAW_BUFFER,
                         GL_UNPACK_ALIGNMENT, GL_CURRENT_PROGRAM, GL_TEXTURE_BINDING_2D})
        {
            GLint v = 0;
            glGetIntegerv(e, &v);
            pic.state.push_back(float(v));
        }
        GLfloat v[16] = {};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, v);
        pic.state.insert(pic.state.end(), v, v + 4);
        glGetFloatv(GL_MODELVIEW_MATRIX, v);
        pic.state.insert(pic.state.end(), v, v + 16);
        glGetFloatv(GL_PROJECTION_MATRIX, v);
        pic.state.insert(pic.state.end(), v, v + 16);
        glXMakeContextCurrent(dpy, window, window, windowContext);
        return pic;
    }
};

} // namespace

// Holding a pbuffer's contents and putting them back undoes drawing into it:
// its pixels (colour and depth), its texture and its context's state, even
// when the drawing left attribute and matrix levels pushed; a small one in
// one piece, a larger one in bands of rows of uneven heights, with a word
// between its pieces, after the opening piece that moves no pixels. Told to
// stop at its opening, holding keeps nothing and leaves the pbuffer as it
// was, pixels and texture included.
TEST_F(PBuffers, HeldContentsComeBackAfterDrawing) {
    struct Size {
        int width, height;
        size_t holding, puttingBack;  // the words between pieces (of about 2^18 pixels moved)
    };
    for (const Size size : {Size{64, 32, 1, 0}, Size{700, 400, 2, 2}}) {
        SCOPED_TRACE(size.width);
        const std::string name = "held" + std::to_string(size.width);
        Ref<Rend::PBufferWIN32> p = make(name, size.width, size.height);
        ASSERT_TRUE(p->hasHandle());
        const auto draw = [&](float r, float g, float b, float depth) {
            app->setRenderTarget(name);
            glClearColor(r, g, b, 1);
            glClearDepth(depth);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glOrtho(0, 2, 0, 2, -1, 1);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_ALWAYS);
            glColor3f(b, r, g);
            glBegin(GL_QUADS);
            glVertex3f(0, 0, 0.5f * r);
            glVertex3f(1, 0, 0.5f * r);
            glVertex3f(1, 1, 0.5f * g);
            glVertex3f(0, 1, 0.5f * g);
            glEnd();
            glTranslatef(r, g, b);
            app->setRenderTarget("screen");
        };
        // A first picture and state, as start-up would leave them.
        draw(0.2f, 0.4f, 0.6f, 0.25f);
        expectWindowCurrent();
        const PBufferPicture before = PBufferPicture::of(*p);

        // Stopped at its first piece, holding keeps nothing and changes nothing.
        {
            std::vector<int64_t> words;
            EXPECT_FALSE(p->holdContents([&](int64_t bytes) {
                expectWindowCurrent();
                words.push_back(bytes);
                return false;
            }));
            EXPECT_EQ(words, std::vector<int64_t>{0});
            expectWindowCurrent();
            const PBufferPicture stopped = PBufferPicture::of(*p);
            EXPECT_EQ(stopped.state, before.state);
            EXPECT_EQ(stopped.colour, before.colour);
            EXPECT_EQ(stopped.depth, before.depth);
            EXPECT_EQ(stopped.texels, before.texels);
        }

        std::vector<int64_t> held;
        ASSERT_TRUE(p->holdContents([&](int64_t bytes) {
            expectWindowCurrent();
            held.push_back(bytes);
            return true;
        }));
        ASSERT_EQ(held.size(), size.holding);
        EXPECT_EQ(held[0], 0) << "the opening";
        for (size_t i = 1; i < held.size(); ++i) {
            EXPECT_GT(held[i], held[i - 1]);
            EXPECT_LT(held[i], p->contentBytes());
        }
        expectWindowCurrent();
        // Other drawing, which also leaves levels pushed and state changed.
        draw(0.9f, 0.1f, 0.3f, 0.75f);
        app->setRenderTarget(name);
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glEnable(GL_BLEND);
        glEnable(GL_SCISSOR_TEST);
        glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glRotatef(30, 0, 0, 1);
        app->setRenderTarget("screen");
        const PBufferPicture changed = PBufferPicture::of(*p);
        EXPECT_NE(changed.colour, before.colour);
        EXPECT_NE(changed.depth, before.depth);
        EXPECT_NE(changed.texels, before.texels);
        EXPECT_NE(changed.state, before.state);

        size_t words = 0;
        p->restoreContents([&] {
            expectWindowCurrent();
            ++words;
        });
        // Colour, depth and texels, band by band.
        EXPECT_EQ(words, size.puttingBack);
        expectWindowCurrent();
        const PBufferPicture after = PBufferPicture::of(*p);
        EXPECT_EQ(after.colour, before.colour);
        EXPECT_EQ(after.depth, before.depth);
        EXPECT_EQ(after.texels, before.texels);
        EXPECT_EQ(after.state, before.state);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // Nothing is held any more: a second restore changes nothing.
        draw(0.5f, 0.5f, 0.5f, 0.5f);
        const PBufferPicture redrawn = PBufferPicture::of(*p);
        p->restoreContents();
        EXPECT_EQ(PBufferPicture::of(*p).colour, redrawn.colour);
    }
}
