#pragma once
// A 640 x 480 window for the effect tests (overlay units are pixels) with
// read-back helpers. Pixel coordinates are given top row first, as the
// overlay space counts them.

#include <gtest/gtest.h>
#include <GL/glew.h>

#include <array>
#include <memory>
#include <vector>

#include "render/gl_fixture.h"

namespace kxtest {

using RGBA = std::array<int, 4>;

class EffectGLTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    void SetUp() override {
        KX_REQUIRE_DISPLAY();
        app = std::make_unique<RecordingApp>();
        Rend::WindowSettings ws;
        ws.width = kWidth;
        ws.height = kHeight;
        ws.fullscreen = false;
        app->setWindowSettings(ws);
        app->open();
        app->queryLimits();
        app->resetStates();
        glDrawBuffer(GL_BACK);
        glReadBuffer(GL_BACK);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    void TearDown() override {
        Platform::clearDisabledExtensions();
        if (app) {
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            app->requestClose();
        }
        app.reset();
    }

    static void clear(float r, float g, float b, float a) {
        glClearColor(r, g, b, a);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    // One pixel of the colour buffer being drawn, (x, y) from the top-left.
    static RGBA pixel(int x, int y) {
        unsigned char p[4] = {};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2], p[3]};
    }
    // The whole colour buffer, top row first, RGBA.
    static std::vector<unsigned char> frame() {
        std::vector<unsigned char> rows(static_cast<size_t>(kWidth) * kHeight * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        std::vector<unsigned char> top(rows.size());
        const size_t stride = static_cast<size_t>(kWidth) * 4;
        for (int y = 0; y < kHeight; ++y)
            std::copy_n(&rows[(kHeight - 1 - y) * stride], stride, &top[y * stride]);
        return top;
    }
    static GLint geti(GLenum e) {
        GLint v[4] = {};
        glGetIntegerv(e, v);
        return v[0];
    }
    static bool on(GLenum e) { return glIsEnabled(e) == GL_TRUE; }

    std::unique_ptr<RecordingApp> app;
};

// Channels within `tol` of the expected ones.
inline ::testing::AssertionResult near(const RGBA& got, const RGBA& want, int tol = 2) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(got[i] - want[i]) > tol)
            return ::testing::AssertionFailure() << "got (" << got[0] << ", " << got[1] << ", " << got[2] << ", "
                                                 << got[3] << ") want (" << want[0] << ", " << want[1] << ", "
                                                 << want[2] << ", " << want[3] << ")";
    return ::testing::AssertionSuccess();
}

} // namespace kxtest
