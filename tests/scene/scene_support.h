#pragma once
// Helpers shared by the scene-graph tests: a factory filled with every class
// the scene graph reads, a renderer without a window, the stand-in node kind
// (a white unit quad) and byte-stream round trips.

#include <GL/glew.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/CreatorRegistry.h"
#include "core/MathRegistration.h"
#include "core/Registration.h"
#include "render/ApplicationAdapter.h"
#include "render/Registration.h"
#include "render/Shader.h"
#include "scene/Node.h"
#include "scene/Registration.h"
#include "scene/Scene.h"

namespace kxtest {

// A renderer with no window: frustum, viewport rectangle and light slots work
// as plain data, OpenGL calls go nowhere without a context.
class HeadlessRenderer : public Rend::ApplicationAdapter {
public:
    void update(float) override {}
    // Every sphere is visible: all six planes are 0x + 0y + 0z + 1 >= 0.
    void acceptEverything() {
        Vis::Frustum f;
        for (int i = 0; i < 6; ++i) f.setPlane(i, Math::Plane(0, 0, 0, 1));
        setFrustum(f);
    }
};

// The stand-in node kind: renderable, a white unit quad in its own XY plane,
// normal (0, 0, 1), counter-clockwise; it logs its updates and draws.
class StandIn : public SG::Node {
public:
    StandIn() { setRenderable(true); }
    explicit StandIn(const std::string& name, std::vector<std::string>* log = nullptr) : StandIn() {
        setName(name);
        log_ = log;
    }
    void updateSelf(float time) override {
        updateTimes.push_back(time);
        if (log_) log_->push_back("update " + getName());
    }
    void render(Rend::Renderer* renderer) override {
        if (log_) log_->push_back("draw " + getName());
        const bool unlit = !getLit() && renderer && renderer->getEnabledLightMask() != 0;
        if (unlit) glDisable(GL_LIGHTING);
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        glNormal3f(0, 0, 1);
        glVertex3f(-0.5f, -0.5f, 0);
        glVertex3f(0.5f, -0.5f, 0);
        glVertex3f(0.5f, 0.5f, 0);
        glVertex3f(-0.5f, 0.5f, 0);
        glEnd();
        if (unlit) glEnable(GL_LIGHTING);
    }

    std::vector<float> updateTimes;

private:
    std::vector<std::string>* log_ = nullptr;
};

// Every test gets a freshly filled factory and empty scene and shader
// registries, and leaves them empty.
struct SceneFactory {
    SceneFactory() {
        clear();
        Core::registerCreators();
        Math::registerCreators();
        SG::registerCreators();
        Rend::registerCreators();
        Core::registerClass<StandIn>("StandIn");
    }
    ~SceneFactory() { clear(); }
    static void clear() {
        SG::SceneRegistry::destroy();
        Rend::ShaderRegistry::destroy();
        Core::CreatorRegistry::destroy();
    }
};

// The object's class-named form.
inline std::string objectBytes(const Core::Ref<Core::Streamable>& obj) {
    std::ostringstream os;
    Core::writeObject(os, obj);
    return os.str();
}

// Reads a class-named object back from bytes.
inline Core::Ref<Core::Streamable> readBytes(const std::string& bytes) {
    std::istringstream is(bytes);
    return Core::CreatorRegistry::instance().readObject(is);
}

template <class T>
Core::Ref<T> roundTrip(const Core::Ref<T>& obj) {
    return Core::dynamicRef<T>(readBytes(objectBytes(Core::Ref<Core::Streamable>(obj))));
}

} // namespace kxtest
