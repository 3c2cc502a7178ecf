// The sample container exercises every persistent class: read with every
// class the player registers, each registered name but "Mesh" (meshes are
// stored in their own file forms) must create at least one object. A plain
// entry whose data is a class-named object is read as one too.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/CreatorRegistry.h"
#include "core/KXCFormat.h"
#include "core/MathRegistration.h"
#include "core/Registration.h"
#include "effects/Registration.h"
#include "render/Registration.h"
#include "render/Shader.h"
#include "render/Texture.h"
#include "render/img/ImageManager.h"
#include "scene/MeshResource.h"
#include "scene/Registration.h"
#include "scene/Scene.h"

namespace {

using Core::Ref;

// Counts what the creator it stands in for makes.
class CountingCreator : public Core::Creator {
public:
    // Holds a pointer into the test's counts map; std::map keeps element addresses stable as later
    // names are inserted, so each pointer stays valid for the whole test.
    CountingCreator(const Ref<Core::Creator>& inner, int* count) : inner_(inner), count_(count) {}
    Ref<Core::Streamable> create() override {
        ++*count_;
        return inner_->create();
    }

private:
    Ref<Core::Creator> inner_;
    int* count_;
};

struct PlayerRegistrations {
    // Clearing first drops any registries an earlier test left behind, so only this constructor's
    // registrations are present.
    PlayerRegistrations() {
        clear();
        Core::registerCreators();
        Math::registerCreators();
        SG::registerCreators();
        EFX::registerCreators();
        Rend::registerCreators();
        Img::ImageManager::instance();
    }
    ~PlayerRegistrations() { clear(); }
    static void clear() {
        SG::SceneRegistry::destroy();
        SG::MeshRegistry::destroy();
        Rend::TextureRegistry::destroy();
        Rend::ShaderRegistry::destroy();
        Img::ImageManager::destroy();
        Core::CreatorRegistry::destroy();
    }
};

TEST(SampleClasses, EveryRegisteredClassButMeshIsReadFromTheSample) {
    PlayerRegistrations registrations;
    Core::CreatorRegistry& registry = Core::CreatorRegistry::instance();
    const std::vector<std::string> names = registry.names();
    // A few known names are checked so that an empty or partial registry cannot pass the final
    // loop trivially.
    for (const char* expected : {"FloatProperty", "Envelope", "AlphaState", "ImageResource", "Group", "Track"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected << " not registered";

    std::map<std::string, int> counts;
    for (const std::string& name : names) {
        // The probe comes from the unwrapped creator, so it is never counted; it only supplies the
        // dynamic type used to re-register.
        Ref<Core::Streamable> probe = registry.create(name);
        ASSERT_TRUE(probe) << name;
        // Binding to a reference makes typeid report the object's dynamic class rather than the
        // Ref type.
        const Core::Streamable& probeObject = *probe;
        // Registering again under the same type and name must replace the creator; the check below
        // confirms no name is added or reordered.
        registry.registerCreator(typeid(probeObject), name,
                                 Ref<Core::Creator>(new CountingCreator(registry.findCreator(name), &counts[name])));
        counts[name] = 0;
    }
    ASSERT_EQ(registry.names(), names) << "wrapping keeps the names and their order";

    Core::KXCFormat kxc;
    kxc.open(SAMPLE);
    ASSERT_FALSE(kxc.getEntries().empty());
    int stored = 0;
    for (const auto& e : kxc.getEntries()) {
        const Core::Resource& r = *e.resource;
        // Entries read as a subclass of Resource already have their type, and empty ones hold
        // nothing, so only plain entries with data are tried.
        if (typeid(r) != typeid(Core::Resource) || r.getSize() == 0) continue;
        std::istringstream is(std::string(reinterpret_cast<const char*>(r.getData()), r.getSize()));
        std::string name;
        try {
            // A true result means the bytes held a class-named object that the wrapped creators
            // built.
            if (registry.readObject(is, &name)) ++stored;
        } catch (const std::exception& ex) {
            ADD_FAILURE() << r.getName() << " holds a " << name << " that does not read: " << ex.what();
        }
    }
    EXPECT_GE(stored, 1) << "no plain entry holds a class-named object";

    for (const std::string& name : names) {
        // Mesh is left out because the sample stores meshes in their own file forms.
        if (name != "Mesh") {
            EXPECT_GT(counts[name], 0) << name << " is never read from the sample";
        }
    }
}

} // namespace
