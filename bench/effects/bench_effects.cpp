// The effect kinds at 800x600 on the display's driver: median and 95th
// percentile milliseconds per frame (clear, update, render, glFinish) of each
// kind, as ratios to the empty frame (clear, glFinish) and to a hand-written
// pass of the same drawing in bare OpenGL, all measured in the same run.
// Blurs also give the time per pass and megapixel (the empty frame taken
// off), which should not depend on the radius or the destination's size, and
// check that the bare pass leaves the effect's pixels. llvmpipe's rasterizer
// threads add a fixed cost to every pass (each copy waits for the quad before
// it, each quad for the copy before it), so with threads the small
// destinations cost more per pixel; LP_NUM_THREADS=0 shows the drawing alone.
//
//   bench_effects [--smoke] [TEXT]   needs an X display; full: 300 frames a kind, smoke: 10;
//                                    TEXT: only the kinds whose name holds it
//
// A new kind is one entry of kinds(): a name and a function that makes the
// effect (through `effect`, which initialises it and runs it each frame) and
// the bare pass it is compared with.

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Envelope.h"
#include "core/Variable.h"
#include "effects/BitmapExplosionEffect.h"
#include "effects/BlocksEffect.h"
#include "effects/BlurEffects.h"
#include "effects/CreationQuadsEffect.h"
#include "effects/CreationRaysEffect.h"
#include "effects/DiffusionEffect.h"
#include "effects/DistortEffect.h"
#include "effects/DeformerEffect.h"
#include "effects/Effect.h"
#include "effects/ImageEffect.h"
#include "effects/KnifeExplosionEffect.h"
#include "effects/RenderTargetEffect.h"
#include "effects/SplineBrushEffect.h"
#include "effects/TentacleEffect.h"
#include "effects/TunnelEffect.h"
#include "render/ApplicationAdapter.h"
#include "render/RendResource.h"
#include "render/TextureKinds.h"
#include "render/img/Image.h"

#include <GL/glu.h>

namespace {

using Clock = std::chrono::steady_clock;
using Core::Ref;

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

struct Stats {
    double median = 0, p95 = 0;
};

Stats summarise(std::vector<double> v) {
    Stats s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.median = v[v.size() / 2];
    s.p95 = v[std::min(v.size() - 1, v.size() * 95 / 100)];
    return s;
}

class Window : public Rend::ApplicationAdapter {
public:
    void update(float) override {}
};

// What a kind brings: its effects, run each frame, and the bare pass.
struct Case {
    std::vector<Ref<EFX::Node>> effects;
    std::function<void()> bare;
    double passes = 0;  // blurs: copies per frame, for the per-pass figure
    double pixels = 0;  // blurs: pixels per copy
    // Blurs: the destination, which must hold the same pixels after an
    // effect frame as after a bare one.
    Ref<Rend::Texture> result;
};

// Helpers the kinds share.
struct Bench {
    Rend::Renderer* renderer = nullptr;

    template <class E>
    Ref<E> effect(Case& c) {
        Ref<E> e(new E);
        e->init();
        c.effects.push_back(e);
        return e;
    }
    template <class V, class... A>
    static void set(EFX::Node& n, const char* name, A... a) {
        Core::dynamicRef<V>(n.Core::VariableMap::find(name))->setValue(a...);
    }
    // An internal texture of the registry with a pattern in it.
    static Ref<Rend::InternalTexture> texture(const std::string& name, int side) {
        Ref<Rend::InternalTexture> t(new Rend::InternalTexture(name, side, side));
        std::vector<unsigned char> px(static_cast<size_t>(side) * side * 4);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                unsigned char* p = &px[(static_cast<size_t>(y) * side + x) * 4];
                const bool light = ((x / 16) + (y / 16)) % 2 == 0;
                p[0] = light ? 230 : 20;
                p[1] = static_cast<unsigned char>(x);
                p[2] = static_cast<unsigned char>(y);
                p[3] = 255;
            }
        t->bind();
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        t->unbind();
        Rend::TextureRegistry::instance().add(t);
        return t;
    }
    // One textured quad in the 640 x 480 overlay space, by hand.
    static void overlayQuad(const Ref<Rend::Texture>& t, float x0, float y0, float x1, float y1) {
        glPushAttrib(GL_ENABLE_BIT);
        glDisable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, 640, 480, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, t->getTextureName());
        glBegin(GL_QUADS);
        glColor4f(1, 1, 1, 1);
        glTexCoord2f(0, 0);
        glVertex2f(x0, y0);
        glTexCoord2f(0, 1);
        glVertex2f(x0, y1);
        glTexCoord2f(1, 1);
        glVertex2f(x1, y1);
        glTexCoord2f(1, 0);
        glVertex2f(x1, y0);
        glEnd();
        glDisable(GL_TEXTURE_2D);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopAttrib();
    }
};

Case image(Bench& b, int mode) {
    Case c;
    Ref<EFX::ImageEffect> e = b.effect<EFX::ImageEffect>(c);
    Bench::set<Core::StringVariable>(*e, "Texture", std::string("bench.image"));
    Bench::set<Core::IntegerVariable>(*e, "Width", 640);
    Bench::set<Core::IntegerVariable>(*e, "Height", 480);
    Bench::set<Core::IntegerVariable>(*e, "DrawMode", mode);
    Ref<Rend::Texture> t = Rend::TextureRegistry::instance().find("bench.image");
    c.bare = [t, mode] {
        glEnable(GL_BLEND);
        if (mode == 6) {
            glBlendEquationEXT(GL_FUNC_REVERSE_SUBTRACT);
            glBlendFunc(GL_DST_COLOR, GL_ONE);
            Bench::overlayQuad(t, 0, 0, 640, 480);
            glBlendEquationEXT(GL_FUNC_ADD);
            glBlendFunc(GL_ONE, GL_ONE);
        } else {
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        }
        Bench::overlayQuad(t, 0, 0, 640, 480);
        glDisable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
    };
    return c;
}

Case renderTarget(Bench& b) {
    Case c;
    Ref<EFX::RenderTargetEffect> into = b.effect<EFX::RenderTargetEffect>(c);
    Bench::set<Core::StringVariable>(*into, "RenderTarget", std::string("bench.pbuffer"));
    Bench::set<Core::IntegerVariable>(*into, "ClearMask", 3);
    Ref<EFX::RenderTargetEffect> back = b.effect<EFX::RenderTargetEffect>(c);
    Bench::set<Core::IntegerVariable>(*back, "ClearMask", 0);
    Ref<Rend::PBuffer> pb = b.renderer->findPBuffer("bench.pbuffer");
    c.bare = [pb] {
        pb->begin();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        pb->end();
    };
    return c;
}

// The bare blur: by hand and with each piece of state set once a frame, what
// every pass of the effect must do on the GL: the frame (enable bits pushed,
// no depth test or writes, a viewport and scissor of the destination's size,
// an ortho of it), textures clamped, then per pass the quad and the copy into
// the destination. The box blur's quads sample the texture on two units whose
// combine modes take the mean; the radial and spiral quads are grown by A,
// turned by the twist for the spiral, and blended by their alpha.
enum class BlurKind { Box, Radial, Spiral };

struct BareBlur {
    BlurKind kind;
    GLuint source, dest;
    int iterations, side;
    float twist;

    void operator()() const {
        const float w = static_cast<float>(side), h = w;
        glPushAttrib(GL_ENABLE_BIT);
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glViewport(0, 0, side, side);
        glScissor(0, 0, side, side);
        glEnable(GL_SCISSOR_TEST);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, w, 0, h, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        for (GLuint t : {source, dest}) {
            glBindTexture(GL_TEXTURE_2D, t);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        }
        if (kind == BlurKind::Box)
            box(w, h);
        else
            radial(w, h);
        glDepthMask(GL_TRUE);
        glPopAttrib();
        glViewport(0, 0, 800, 600);
        glScissor(0, 0, 800, 600);
    }

    void copy() const {
        glBindTexture(GL_TEXTURE_2D, dest);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, side, side);
    }

    void box(float w, float h) const {
        // Unit 0: primary colour times texture; unit 1: the mean of that and its texture.
        static const GLenum units[2][8][2] = {
            {{GL_COMBINE_RGB_ARB, GL_MODULATE},
             {GL_SOURCE0_RGB_ARB, GL_PRIMARY_COLOR_ARB},
             {GL_SOURCE1_RGB_ARB, GL_TEXTURE},
             {GL_OPERAND0_RGB_ARB, GL_SRC_COLOR},
             {GL_OPERAND1_RGB_ARB, GL_SRC_COLOR}},
            {{GL_COMBINE_RGB_ARB, GL_INTERPOLATE_ARB},
             {GL_SOURCE0_RGB_ARB, GL_PREVIOUS_ARB},
             {GL_SOURCE1_RGB_ARB, GL_TEXTURE},
             {GL_SOURCE2_RGB_ARB, GL_CONSTANT_ARB},
             {GL_OPERAND0_RGB_ARB, GL_SRC_COLOR},
             {GL_OPERAND1_RGB_ARB, GL_SRC_COLOR},
             {GL_OPERAND2_RGB_ARB, GL_SRC_COLOR}},
        };
        const GLfloat half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
        for (int u = 0; u < 2; ++u) {
            glActiveTextureARB(u == 0 ? GL_TEXTURE0_ARB : GL_TEXTURE1_ARB);
            glEnable(GL_TEXTURE_2D);
            if (u == 1) glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, half);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
            for (const auto& e : units[u])
                if (e[0]) glTexEnvi(GL_TEXTURE_ENV, e[0], static_cast<GLint>(e[1]));
        }
        auto quad = [](const float (&v)[4][6]) {
            glBegin(GL_QUADS);
            glColor4f(1, 1, 1, 1);
            for (const auto& c : v) {
                glMultiTexCoord2fARB(GL_TEXTURE0_ARB, c[0], c[1]);
                glMultiTexCoord2fARB(GL_TEXTURE1_ARB, c[2], c[3]);
                glVertex2f(c[4], c[5]);
            }
            glEnd();
        };
        for (int i = 0, a = 1; i < iterations; ++i, a *= 2) {
            const GLuint t = i == 0 ? source : dest;
            glActiveTextureARB(GL_TEXTURE0_ARB);
            glBindTexture(GL_TEXTURE_2D, t);
            glActiveTextureARB(GL_TEXTURE1_ARB);
            glBindTexture(GL_TEXTURE_2D, t);
            const float dx = static_cast<float>(a) / (2 * w), dy = static_cast<float>(a) / (2 * h);
            quad({{0, 0, dx, 0, 0, 0}, {0, 1, dx, 1, 0, h}, {1, 1, 1 - dx, 1, w, h}, {1, 0, 1 - dx, 0, w, 0}});
            copy();  // unit 1 now holds the destination, as unit 0 must
            glActiveTextureARB(GL_TEXTURE0_ARB);
            glBindTexture(GL_TEXTURE_2D, dest);
            quad({{0, 0, 0, dy, 0, 0}, {0, 1, 0, 1 - dy, 0, h}, {1, 1, 1, 1 - dy, w, h}, {1, 0, 1, dy, w, 0}});
            copy();
        }
        glActiveTextureARB(GL_TEXTURE1_ARB);
        glDisable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glActiveTextureARB(GL_TEXTURE0_ARB);
        glDisable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }

    // The effect's defaults: Center (0.5, 0.5), Origin (0.49, 0.49).
    void radial(float w, float h) const {
        glActiveTextureARB(GL_TEXTURE0_ARB);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        const float p = static_cast<float>(1 << (iterations - 1));
        const float k = -0.01f * 2 * p / w;
        const float s0 = 0.5f / w, t0 = 0.5f / h, s1 = 1 - s0, t1 = 1 - t0;
        for (int i = 0, a = 1; i < iterations; ++i, a *= 2) {
            const float grow = static_cast<float>(a), r = grow / p;
            const float x = (0.5f + k * r) * w, y = (0.5f + k * r) * h;
            glBindTexture(GL_TEXTURE_2D, i == 0 ? source : dest);
            if (kind == BlurKind::Spiral) {
                glPushMatrix();
                glTranslatef(x, y, 0);
                glRotatef(twist * r, 0, 0, 1);
                glTranslatef(-x, -y, 0);
            }
            const float l = x - w / 2 - grow, rt = x + w / 2 + grow, b = y - h / 2 - grow, tp = y + h / 2 + grow;
            glBegin(GL_QUADS);
            glColor4f(1, 1, 1, a == 1 ? 1.0f : 0.5f);
            glTexCoord2f(s0, t1);
            glVertex2f(l, b);
            glTexCoord2f(s0, t0);
            glVertex2f(l, tp);
            glTexCoord2f(s1, t0);
            glVertex2f(rt, tp);
            glTexCoord2f(s1, t1);
            glVertex2f(rt, b);
            glEnd();
            if (kind == BlurKind::Spiral) glPopMatrix();
            copy();
        }
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
    }
};

// The spiral turns by this many degrees at its last pass.
constexpr float kBenchTwist = 30.0f;

template <class Blur>
Case blur(Bench& b, int radius, int side) {
    Case c;
    Ref<Blur> e = b.effect<Blur>(c);
    const std::string destination = "bench.blur" + std::to_string(side);
    Bench::set<Core::StringVariable>(*e, "Source", std::string("bench.image"));
    Bench::set<Core::StringVariable>(*e, "Destination", destination);
    Bench::set<Core::IntegerVariable>(*e, "Radius", radius);
    const BlurKind kind = std::is_same<Blur, EFX::BoxBlurEffect>::value      ? BlurKind::Box
                          : std::is_same<Blur, EFX::SpiralBlurEffect>::value ? BlurKind::Spiral
                                                                              : BlurKind::Radial;
    if (kind == BlurKind::Spiral) Bench::set<Core::FloatVariable>(*e, "Twist", kBenchTwist);
    int iterations = 0;
    for (int64_t a = 1; a <= EFX::largestPowerOfTwo(static_cast<float>(radius)); a *= 2) ++iterations;
    c.passes = iterations * (kind == BlurKind::Box ? 2 : 1);
    c.pixels = static_cast<double>(side) * side;
    Ref<Rend::Texture> source = Rend::TextureRegistry::instance().find("bench.image");
    Ref<Rend::Texture> dest = Rend::TextureRegistry::instance().find(destination);
    c.bare = BareBlur{kind, source->getTextureName(), dest->getTextureName(), iterations, side, kBenchTwist};
    c.result = dest;
    return c;
}

// Bare passes of the path effects: the same geometry, computed once, drawn in
// the same state by hand.
void beginOrtho(double w, double h) {
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, w, h, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}
void endOrtho() {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

// The brush `into` seconds into its span (16 stamps a second) on a circle.
Case splineBrush(Bench& b, float into) {
    Case c;
    Ref<EFX::SplineBrushEffect> e = b.effect<EFX::SplineBrushEffect>(c);
    e->setInterval(EFX::TimeInterval(-into, 1000.0f));
    Bench::set<Core::StringVariable>(*e, "Texture", std::string("bench.image"));
    Bench::set<Core::StringVariable>(*e, "Brush", std::string("bench.image"));
    Ref<Core::Vector2Variable> pos = Core::dynamicRef<Core::Vector2Variable>(e->Core::VariableMap::find("Position"));
    Ref<Math::Vector2Envelope> path(new Math::Vector2Envelope);
    for (int k = 0; k <= 64; ++k) {
        const float t = -into + (into + 2.0f) * static_cast<float>(k) / 64.0f;
        path->getComponent(0)->insertKey(Math::createLinearKey(320 + 200 * std::cos(t), t));
        path->getComponent(1)->insertKey(Math::createLinearKey(240 + 150 * std::sin(t), t));
    }
    pos->setEnvelope(path);
    e->init();
    std::vector<Math::Vector2> points;
    EFX::SplineBrushEffect::forEachStamp(-into, 0.0f, 16.0f, [&](float u) { points.push_back(path->evaluate(u)); });
    Ref<Rend::Texture> t = Rend::TextureRegistry::instance().find("bench.image");
    c.bare = [t, points] {
        beginOrtho(640, 480);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        glBegin(GL_QUADS);
        glColor4f(0, 0, 0, 0);
        glVertex2i(640, 480);
        glVertex2i(0, 480);
        glVertex2i(0, 0);
        glVertex2i(640, 0);
        glEnd();
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, t->getTextureName());
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glBegin(GL_QUADS);
        glColor4f(0, 0, 0, 0.5f);
        for (const Math::Vector2& p : points) {
            glTexCoord2f(1, 1);
            glVertex2f(p.x + 32, p.y + 32);
            glTexCoord2f(0, 1);
            glVertex2f(p.x - 32, p.y + 32);
            glTexCoord2f(0, 0);
            glVertex2f(p.x - 32, p.y - 32);
            glTexCoord2f(1, 0);
            glVertex2f(p.x + 32, p.y - 32);
        }
        glEnd();
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glBlendFunc(GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA);
        glBegin(GL_QUADS);
        glColor4f(1, 1, 1, 1);
        glTexCoord2f(1, 1);
        glVertex2i(640, 480);
        glTexCoord2f(0, 1);
        glVertex2i(0, 480);
        glTexCoord2f(0, 0);
        glVertex2i(0, 0);
        glTexCoord2f(1, 0);
        glVertex2i(640, 0);
        glEnd();
        glDisable(GL_TEXTURE_2D);
        endOrtho();
        glBlendFunc(GL_ONE, GL_ZERO);
    };
    return c;
}

// A deformer over a span of `span` seconds, Radius 1, measured near its end.
Case deformer(Bench& b, float span) {
    Case c;
    Ref<EFX::DeformerEffect> e = b.effect<EFX::DeformerEffect>(c);
    e->setInterval(EFX::TimeInterval(0.5f - span, 0.5f));
    Bench::set<Core::StringVariable>(*e, "Texture", std::string("bench.image"));
    Bench::set<Core::IntegerVariable>(*e, "Operator", 1);
    Bench::set<Core::FloatVariable>(*e, "Duration", 1.0f);
    Bench::set<Core::FloatVariable>(*e, "Radius", 1.0f);
    e->init();
    std::printf("  deformer %.0f s: %zu deformations, plan %.2f MiB\n", span, e->getDeformations().size(),
                static_cast<double>(e->planPairs()) * 8.0 / (1 << 20));
    e->update(0.0f);
    const std::vector<float> grid = e->getGrid();
    const int M = e->getRows(), N = e->getCols();
    Ref<Rend::Texture> t = Rend::TextureRegistry::instance().find("bench.image");
    c.bare = [t, grid, M, N] {
        beginOrtho(1, 1);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, t->getTextureName());
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(1, 1, 1, 1);
        auto at = [&](int i, int j) { return &grid[(static_cast<size_t>(i) * (N + 1) + j) * 2]; };
        glBegin(GL_QUADS);
        for (int i = 0; i < M; ++i)
            for (int j = 0; j < N; ++j) {
                const float x = float(j) / N, y = float(i) / M, x2 = x + 1.0f / N, y2 = y + 1.0f / M;
                glTexCoord2fv(at(i, j));
                glVertex2f(x, y);
                glTexCoord2fv(at(i, j + 1));
                glVertex2f(x2, y);
                glTexCoord2fv(at(i + 1, j + 1));
                glVertex2f(x2, y2);
                glTexCoord2fv(at(i + 1, j));
                glVertex2f(x, y2);
            }
        glEnd();
        glDisable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        glDisable(GL_TEXTURE_2D);
        endOrtho();
    };
    return c;
}

Case tunnel(Bench& b, int side) {
    Case c;
    Ref<EFX::TunnelEffect> e = b.effect<EFX::TunnelEffect>(c);
    Bench::set<Core::IntegerVariable>(*e, "Rows", side);
    Bench::set<Core::IntegerVariable>(*e, "Cols", side);
    Bench::set<Core::StringVariable>(*e, "Texture", std::string("bench.image"));
    e->init();
    e->update(0.0f);
    const std::vector<EFX::TunnelEffect::Vertex> v = e->getVertices();
    const std::vector<uint32_t> idx = e->getIndices();
    auto t0 = Clock::now();
    for (int i = 0; i < 20; ++i) e->update(0.1f * i);
    std::printf("  tunnel %dx%d update: %.2f ns per vertex\n", side, side,
                ms(t0, Clock::now()) * 1e6 / 20 / static_cast<double>(v.size()));
    Ref<Rend::Texture> t = Rend::TextureRegistry::instance().find("bench.image");
    c.bare = [t, v, idx] {
        glPushAttrib(GL_ENABLE_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        gluPerspective(45, 4.0 / 3.0, 0.1f, 110.0f);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        gluLookAt(0, 0, 0, 0, 0, 1, 0, 1, 0);
        const auto* p = v.data();
        glVertexPointer(3, GL_FLOAT, sizeof(*p), &p->x);
        glNormalPointer(GL_FLOAT, sizeof(*p), &p->nx);
        glTexCoordPointer(2, GL_FLOAT, sizeof(*p), &p->u);
        glColorPointer(4, GL_FLOAT, sizeof(*p), &p->r);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, t->getTextureName());
        glDrawElements(GL_QUADS, static_cast<GLsizei>(idx.size()), GL_UNSIGNED_INT, idx.data());
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopAttrib();
    };
    return c;
}

// Defaults, or at its caps (256 joints, 100 iterations).
Case tentacle(Bench& b, bool caps) {
    Case c;
    Ref<EFX::TentacleEffect> e = b.effect<EFX::TentacleEffect>(c);
    e->setInterval(EFX::TimeInterval(-1.0f, 1000.0f));
    Bench::set<Core::Vector2Variable>(*e, "Effector", 320.0f, 400.0f);
    if (caps) {
        Bench::set<Core::IntegerVariable>(*e, "Num. Joints", 256);
        Bench::set<Core::IntegerVariable>(*e, "Num. Iterations", 100);
    }
    e->init();
    e->update(0.0f);
    struct Q {
        float x, y, deg, w, h;
    };
    std::vector<Q> quads;
    for (auto* j = e->getRoot(); j; j = j->next.get())
        quads.push_back({j->x, j->y, j->angle * -57.29578f, j->width, 0.5f * j->height});
    c.bare = [quads] {
        beginOrtho(640, 480);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glLineWidth(2);
        glEnable(GL_LINE_SMOOTH);
        glColor4f(1, 1, 1, 1);
        for (const Q& q : quads) {
            glPushMatrix();
            glTranslatef(q.x, q.y, 0);
            glRotatef(q.deg, 0, 0, 1);
            for (GLenum prim : {GLenum(GL_QUADS), GLenum(GL_LINE_LOOP)}) {
                glBegin(prim);
                glVertex2f(q.w, q.h);
                glVertex2f(0, q.h);
                glVertex2f(0, -q.h);
                glVertex2f(q.w, -q.h);
                glEnd();
            }
            glPopMatrix();
        }
        glLineWidth(1);
        glDisable(GL_LINE_SMOOTH);
        glDisable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        endOrtho();
    };
    return c;
}

struct Kind {
    std::string name;
    std::function<Case(Bench&)> make;
    // Kinds next to each other with the same group are measured round by
    // round, a frame of each in turn with an empty frame, so the machine's
    // load falls on all of them alike and their figures compare.
    std::string group = std::string();
};

#include "picture_kinds.h"

// Every kind measured, in this order.
std::vector<Kind> kinds() {
    std::vector<Kind> k = {
        {"image 640x480", [](Bench& b) { return image(b, 1); }},
        {"image 640x480 mode 6", [](Bench& b) { return image(b, 6); }},
        {"render target", [](Bench& b) { return renderTarget(b); }},
    };
    for (int side : {256, 512})
        for (int radius : {8, 64}) {
            const std::string size = " r" + std::to_string(radius) + " " + std::to_string(side) + "^2";
            k.push_back({"box blur" + size, [=](Bench& b) { return blur<EFX::BoxBlurEffect>(b, radius, side); }, "blur"});
            k.push_back(
                {"radial blur" + size, [=](Bench& b) { return blur<EFX::RadialBlurEffect>(b, radius, side); }, "blur"});
            k.push_back(
                {"spiral blur" + size, [=](Bench& b) { return blur<EFX::SpiralBlurEffect>(b, radius, side); }, "blur"});
        }
    addPictureKinds(k);
    k.push_back({"spline brush 5 s", [](Bench& b) { return splineBrush(b, 5.0f); }});
    k.push_back({"spline brush 60 s", [](Bench& b) { return splineBrush(b, 60.0f); }});
    k.push_back({"deformer 10 s", [](Bench& b) { return deformer(b, 10.0f); }});
    k.push_back({"deformer 60 s", [](Bench& b) { return deformer(b, 60.0f); }});
    k.push_back({"tunnel 64x64", [](Bench& b) { return tunnel(b, 64); }});
    k.push_back({"tunnel 256x256", [](Bench& b) { return tunnel(b, 256); }});
    k.push_back({"tentacle", [](Bench& b) { return tentacle(b, false); }});
    k.push_back({"tentacle at caps", [](Bench& b) { return tentacle(b, true); }});
    return k;
}

// Milliseconds of frame i: clear, the body, glFinish.
double frame(size_t i, Rend::Renderer& r, const std::function<void(float)>& body) {
    const float t = static_cast<float>(i) / 60.0f;
    auto t0 = Clock::now();
    r.setClearColor(0, 0, 0, 1);
    r.clear(Rend::Renderer::ClearColour | Rend::Renderer::ClearDepth | Rend::Renderer::ClearStencil);
    r.resetViewport();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    body(t);
    glFinish();
    return ms(t0, Clock::now());
}

void runEffects(const Case& c, Rend::Renderer& r, float t) {
    for (const Ref<EFX::Node>& e : c.effects) {
        e->update(t);
        e->render(&r, t);
    }
}

// The RGBA pixels of a square 2D texture; with `zero`, it is set to zeros
// first and left so.
std::vector<unsigned char> texturePixels(const Rend::Texture& t, int side, bool zero) {
    std::vector<unsigned char> px(static_cast<size_t>(side) * side * 4, 0);
    glBindTexture(GL_TEXTURE_2D, t.getTextureName());
    if (zero)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    else
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
}

// Whether an effect frame and a bare frame, each from a zeroed destination,
// leave the same pixels in it (not all zero).
bool sameResult(const Case& c, Rend::Renderer& r) {
    const int side = static_cast<int>(std::lround(std::sqrt(c.pixels)));
    texturePixels(*c.result, side, true);
    frame(0, r, [&](float t) { runEffects(c, r, t); });
    const std::vector<unsigned char> drawn = texturePixels(*c.result, side, false);
    texturePixels(*c.result, side, true);
    frame(0, r, [&](float) { c.bare(); });
    return drawn == texturePixels(*c.result, side, false) &&
           std::any_of(drawn.begin(), drawn.end(), [](unsigned char v) { return v != 0; });
}

} // namespace

int main(int argc, char** argv) {
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    // Only the kinds whose name holds this text.
    const char* filter = argc > 1 + int(smoke) ? argv[1 + int(smoke)] : nullptr;
    const size_t count = smoke ? 10 : 300;

    Window window;
    Rend::WindowSettings ws;
    ws.title = "bench_effects";
    ws.width = 800;
    ws.height = 600;
    ws.fullscreen = false;
    window.setWindowSettings(ws);
    window.open();
    window.queryLimits();
    window.resetStates();
    Rend::setUnpackAlignment();

    Bench bench;
    bench.renderer = &window;
    Bench::texture("bench.image", 256);
    for (int side : {256, 512}) {
        Ref<Rend::InternalTexture> d(new Rend::InternalTexture("bench.blur" + std::to_string(side), side, side));
        d->bind();  // its name exists before the bare pass is made
        d->unbind();
        Rend::TextureRegistry::instance().add(d);
    }
    window.createPBuffer("bench.pbuffer", 256, 256, false);
    for (int side : {64, 256, 1024}) pictureImage("bench.picture" + std::to_string(side), side);

    std::vector<double> emptyFrames;
    for (size_t i = 0; i < count; ++i) emptyFrames.push_back(frame(i, window, [](float) {}));
    const Stats empty = summarise(emptyFrames);
    std::printf("effect kinds at 800x600, %zu frames each (clear, update, render, glFinish)\n", count);
    std::printf("  effect and bare frames alternate; pass/MP: (median - empty median) ms per pass and megapixel\n");
    std::printf("  empty frame: median %.3f ms, p95 %.3f ms\n", empty.median, empty.p95);
    std::printf("  %-26s %9s %9s %8s %8s %9s %9s %8s %8s\n", "kind", "median", "p95", "/empty", "/bare", "bare med",
                "bare p95", "pass/MP", "bare");
    std::printf("  (LP_NUM_THREADS=0: the drawing's own cost per pixel, without llvmpipe's threads scaling with the area)\n");
    bool ok = empty.median > 0;
    const std::vector<Kind> all = kinds();
    for (size_t first = 0; first < all.size();) {
        // This kind and the ones after it in its group.
        size_t last = first + 1;
        while (!all[first].group.empty() && last < all.size() && all[last].group == all[first].group) ++last;
        std::vector<const Kind*> group;
        for (size_t i = first; i < last; ++i)
            if (!filter || all[i].name.find(filter) != std::string::npos) group.push_back(&all[i]);
        first = last;
        if (group.empty()) continue;
        std::vector<Case> cases;
        for (const Kind* k : group) cases.push_back(k->make(bench));
        std::vector<std::vector<double>> subject(cases.size()), reference(cases.size());
        std::vector<double> groupEmpty;
        for (size_t i = 0; i < count; ++i) {
            if (cases.size() > 1) groupEmpty.push_back(frame(i, window, [](float) {}));
            for (size_t j = 0; j < cases.size(); ++j) {
                Case& c = cases[j];
                auto effects = [&](float t) { runEffects(c, window, t); };
                // Effect and bare frames alternate, first one then the other.
                if (i % 2 == 0) {
                    subject[j].push_back(frame(i, window, effects));
                    reference[j].push_back(frame(i, window, [&](float) { c.bare(); }));
                } else {
                    reference[j].push_back(frame(i, window, [&](float) { c.bare(); }));
                    subject[j].push_back(frame(i, window, effects));
                }
            }
        }
        const Stats none = cases.size() > 1 ? summarise(groupEmpty) : empty;
        if (cases.size() > 1)
            std::printf("  (%s, in turns with an empty frame: median %.3f ms)\n", group[0]->group.c_str(), none.median);
        for (size_t j = 0; j < cases.size(); ++j) {
            Case& c = cases[j];
            const Stats s = summarise(subject[j]), bare = summarise(reference[j]);
            std::printf("  %-26s %6.3f ms %6.3f ms %8.2f %8.2f %6.3f ms %6.3f ms", group[j]->name.c_str(), s.median,
                        s.p95, s.median / none.median, s.median / bare.median, bare.median, bare.p95);
            if (c.passes > 0) {
                const double mp = c.passes * c.pixels / 1e6;
                std::printf(" %8.3f %8.3f", (s.median - none.median) / mp, (bare.median - none.median) / mp);
            }
            const bool same = !c.result || sameResult(c, window);
            if (c.result) std::printf("  %s", same ? "same pixels" : "PIXELS DIFFER FROM BARE");
            std::printf("\n");
            ok = ok && s.median > 0 && same;
        }
        for (Case& c : cases)
            for (const Ref<EFX::Node>& e : c.effects) e->clearOwners();
        ok = ok && glGetError() == GL_NO_ERROR;
    }
    if (!filter) timePictureInits(smoke);
    Rend::TextureRegistry::destroy();
    window.requestClose();
    return ok ? 0 : 1;
}
