#pragma once
// The sample's scene library as the player gets it: built by the sample
// builder, written and read back (so every scene is linked after reading).

#include <sstream>

#include "core/KXCFormat.h"
#include "render_content.h"
#include "scene_content.h"
#include "scene_support.h"

namespace kxtest {

struct SampleReadBack {
    SceneFactory factory;
    Core::Ref<SG::Scene> main;

    SampleReadBack() {
        Core::KXCFormat kxc;
        mkdemo::addRenderContent(kxc);
        mkdemo::addSceneContent(kxc);
        std::ostringstream os;
        Core::Ref<SG::SceneResource> res(new SG::SceneResource);
        res->write(os);
        std::istringstream is(os.str());
        res->read(is);
        main = SG::SceneRegistry::instance().find("main");
    }
};

} // namespace kxtest
