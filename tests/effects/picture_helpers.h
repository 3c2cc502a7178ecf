#pragma once
// Pictures, textures and parameter setters for the picture-effect tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/Envelope.h"
#include "core/Variable.h"
#include "effects/EffectNode.h"
#include "render/Texture.h"
#include "render/TextureKinds.h"
#include "render/img/Image.h"

namespace kxtest {

// A w x h image of the format, each pixel's packed value from `pixel(x, y)`.
inline Core::Ref<Img::Image2D> makeImage(int w, int h, int format,
                                         const std::function<uint32_t(int, int)>& pixel) {
    Core::Ref<Img::Image2D> image(new Img::Image2D());
    image->allocate(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image->setPixel(x, y, pixel(x, y));
    return image;
}

// The four-quadrant picture: red top-left, green top-right, blue bottom-left,
// white bottom-right (opaque RGBA).
constexpr uint32_t kQuadrant[4] = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFFFFFFu};
inline Core::Ref<Img::Image2D> quadrantImage(int side) {
    return makeImage(side, side, Img::FORMAT_RGBA, [=](int x, int y) {
        return kQuadrant[(y >= side / 2 ? 2 : 0) + (x >= side / 2 ? 1 : 0)];
    });
}

// Registers a texture image of the image under the name.
inline Core::Ref<Rend::TextureImage> registerPicture(const std::string& name, const Core::Ref<Img::Image2D>& image,
                                                     int filter = 0) {
    image->setName(name);
    image->setAlias(name);  // an empty alias would answer to an empty name
    Core::Ref<Rend::TextureImage> t(new Rend::TextureImage(Core::Ref<Img::Image>(image)));
    t->setFilter(filter);
    Rend::TextureRegistry::instance().add(Core::Ref<Rend::Texture>(t));
    return t;
}

// Sets a parameter (re-initialising the node when the variable says so).
template <class V, class... Args>
void set(Core::VariableMap& node, const std::string& name, Args&&... value) {
    Core::Ref<V> v = Core::dynamicRef<V>(node.find(name));
    ASSERT_TRUE(v) << name;
    v->setValue(std::forward<Args>(value)...);
}
inline void setInt(Core::VariableMap& n, const std::string& name, int32_t v) { set<Core::IntegerVariable>(n, name, v); }
inline void setFloat(Core::VariableMap& n, const std::string& name, float v) { set<Core::FloatVariable>(n, name, v); }
inline void setVec2(Core::VariableMap& n, const std::string& name, float x, float y) {
    set<Core::Vector2Variable>(n, name, x, y);
}
inline void setVec4(Core::VariableMap& n, const std::string& name, float x, float y, float z, float w) {
    set<Core::Vector4Variable>(n, name, x, y, z, w);
}
inline void setString(Core::VariableMap& n, const std::string& name, const std::string& v) {
    set<Core::StringVariable>(n, name, v);
}

// A float parameter that runs linearly through the (time, value) keys.
inline void animateFloat(Core::VariableMap& n, const std::string& name,
                         std::initializer_list<std::pair<float, float>> keys) {
    Core::Ref<Math::Envelope> env(new Math::Envelope());
    for (const auto& k : keys) env->insertKey(Math::createLinearKey(k.second, k.first));
    Core::dynamicRef<Core::FloatVariable>(n.find(name))->setEnvelope(env);
}
// A position that runs linearly through the (time, x, y) keys.
struct PositionKey {
    float t, x, y;
};
inline void animateVec2(Core::VariableMap& n, const std::string& name, std::initializer_list<PositionKey> keys) {
    Core::Ref<Math::Vector2Envelope> env(new Math::Vector2Envelope());
    for (const PositionKey& k : keys) {
        env->getComponent(0)->insertKey(Math::createLinearKey(k.x, k.t));
        env->getComponent(1)->insertKey(Math::createLinearKey(k.y, k.t));
    }
    Core::dynamicRef<Core::Vector2Variable>(n.find(name))->setEnvelope(env);
}

// Effects made by a test, freed at its end (a node holds itself through its
// own variable map until its owners are cleared).
class EffectPool {
public:
    ~EffectPool() {
        for (auto& e : effects_) e->clearOwners();
    }
    template <class E>
    Core::Ref<E> make(float start = 0.0f, float end = 10.0f) {
        Core::Ref<E> e(new E);
        e->setInterval(EFX::TimeInterval(start, end));
        effects_.push_back(Core::Ref<EFX::Node>(e));
        return e;
    }

private:
    std::vector<Core::Ref<EFX::Node>> effects_;
};

} // namespace kxtest
