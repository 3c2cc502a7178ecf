#pragma once
// An off-screen OpenGL surface with a context of its own, objects shared with
// the window's context, and a colour buffer that can be bound as a 2D
// texture. The renderer makes one the render target by name.

#include <cstdint>
#include <functional>
#include <string>

#include "core/Countable.h"

namespace Rend {

class PBuffer : public Core::Countable {
public:
    ~PBuffer() override = default;

    virtual void create(int width, int height, bool mipmap) = 0;
    virtual void destroy() = 0;
    // Drawing goes to the pbuffer until end().
    virtual void begin() = 0;
    // The window's context is current again.
    virtual void end() = 0;
    // Binds and enables the colour buffer as GL_TEXTURE_2D; false when the
    // pbuffer cannot be bound.
    virtual bool bindTexture() = 0;
    virtual void releaseTexture() = 0;
    // Keeps what drawing into the pbuffer changes (its pixels, its texture
    // and its context's state) until restoreContents() puts it back; called
    // with the window's context current. Both work piece by piece: `piece`,
    // when given, is called between the pieces with the window's context
    // current (for holding, with the bytes kept so far; false stops it); a
    // small pbuffer is one piece. Holding opens with a piece of 0 bytes: the
    // work done once in the pbuffer's context, its one-off costs. False when
    // the contents cannot be held or `piece` stopped it, holding nothing;
    // true, holding nothing, for a pbuffer without a surface to draw on.
    virtual bool holdContents(const std::function<bool(int64_t bytes)>& piece = nullptr) {
        (void)piece;
        return true;
    }
    virtual void restoreContents(const std::function<void()>& piece = nullptr) { (void)piece; }
    // Whether its context is the current one (between begin() and end()).
    virtual bool isCurrent() const { return false; }
    // The bytes holdContents() keeps.
    virtual int64_t contentBytes() const { return 0; }
    // The bytes of its colour, depth and stencil buffers, which may take
    // memory only once they are drawn into or read.
    virtual int64_t surfaceBytes() const { return 0; }

    const std::string& getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    bool getMipmap() const { return mipmap_ != 0; }
    // The requested size and mipmap flag, as create records them.
    void setSize(int width, int height, bool mipmap) {
        width_ = width;
        height_ = height;
        mipmap_ = mipmap ? 1 : 0;
    }

protected:
    std::string name_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    uint8_t mipmap_ = 0;
};

} // namespace Rend
