// Feeds arbitrary bytes to the scene library reader. Each input ends in an
// error or a library; the scene registry is emptied after each. A crash, a
// sanitizer report, a hang or a runaway allocation is a finding.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

#include "core/CreatorRegistry.h"
#include "core/MathRegistration.h"
#include "core/Registration.h"
#include "render/Registration.h"
#include "scene/Registration.h"
#include "scene/Scene.h"

namespace {
bool registerOnce() {
    Core::registerCreators();
    Math::registerCreators();
    SG::registerCreators();
    Rend::registerCreators();
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = registerOnce();
    (void)registered;
    std::istringstream is(std::string(reinterpret_cast<const char*>(data), size));
    Core::Ref<SG::SceneResource> res(new SG::SceneResource);
    try {
        res->read(is);
    } catch (const std::exception&) {
    }
    SG::SceneRegistry::destroy();
    return 0;
}
