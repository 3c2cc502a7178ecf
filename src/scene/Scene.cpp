#include "scene/Scene.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include "core/CreatorRegistry.h"
#include "core/Stream.h"
#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scene/Collector.h"
#include "scene/Light.h"

namespace SG {

namespace {

// a before b: NaN after every number, NaNs equal to each other.
bool keyLess(float a, float b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

// First node of each name in the subtree's pre-order, as Core::Node::find
// gives it, built once for all track entries.
void indexNames(Core::Node* node, std::unordered_map<std::string, Node*>& index) {
    if (!node) return;
    index.emplace(node->getName(), dynamic_cast<Node*>(node));
    for (const Core::Ref<Core::Node>& c : node->getChildren()) indexNames(c.get(), index);
}

} // namespace

void Scene::sortTrack() {
    std::stable_sort(track_.begin(), track_.end(),
                     [](const TrackEntry& a, const TrackEntry& b) { return keyLess(a.start, b.start); });
}

void Scene::addTrackEntry(const Core::Ref<Node>& camera, float start) {
    TrackEntry e;
    e.camera = camera;
    e.start = start;
    if (camera) e.name = camera->getName();
    track_.push_back(e);
    sortTrack();
}

Core::Ref<Node> Scene::cameraAt(float time) const {
    if (!root_ || track_.empty()) return Core::Ref<Node>();
    if (track_.size() == 1) return track_.front().camera;
    const TrackEntry* found = nullptr;
    for (const TrackEntry& e : track_) {
        // A NaN start compares false and is never chosen.
        if (e.start <= time) found = &e;
    }
    return found ? found->camera : Core::Ref<Node>();
}

void Scene::update(float time) {
    if (!root_) return;
    root_->update(time);
    currentCamera_ = cameraAt(time);
}

void Scene::collect(Collector& collector, std::vector<Node*>& list) {
    list.clear();
    collector.setRoot(root_);
    // Sorted as plain records with their keys, then laid out in order.
    using Item = Collector::Taken;
    std::vector<Item> items;
    collector.collect(items);
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.late != b.late) return !a.late;
        return keyLess(a.key, b.key);
    });
    list.reserve(items.size());
    for (const Item& it : items) list.push_back(it.node);
}

void Scene::draw(Collector& collector, Rend::Renderer* renderer, bool keepCamera) {
    if (!root_ || !renderer) return;
    if (!keepCamera) {
        if (!currentCamera_ && !track_.empty()) currentCamera_ = track_.front().camera;
        if (currentCamera_) renderer->setCamera(dynamic_cast<Camera*>(currentCamera_.get()));
    }
    // The tree stays whole while it is drawn: nothing takes nodes out of it.
    const Core::Ref<Node> root = root_;
    std::vector<Node*> list;
    collect(collector, list);
    for (Node* n : list)
        if (auto* light = dynamic_cast<Light*>(n)) renderer->addLight(light);
    for (Node* n : list) {
        renderer->pushTransform(n->getWorldMatrix());
        n->render(renderer);
        glPopMatrix();
    }
    if (!keepCamera && currentCamera_) renderer->setCamera(nullptr);
    renderer->removeAllLights();
}

void Scene::read(std::istream& is) {
    name_ = Core::readString(is);
    root_ = Core::readObject<Node>(is);
    root_->linkTree(root_);
    uint32_t count = 0;
    Core::readU32(is, count);
    // The count is only a loop bound: the loop ends at the first field that
    // did not arrive.
    std::unordered_map<std::string, Node*> index;
    bool indexed = false;
    for (uint32_t i = 0; i < count; ++i) {
        TrackEntry e;
        e.name = Core::readString(is);
        if (!is) break;
        if (!Core::readFloat(is, e.start)) break;
        if (!indexed) {
            indexNames(root_.get(), index);
            indexed = true;
        }
        auto it = index.find(e.name);
        if (it != index.end()) e.camera = Core::Ref<Node>(it->second);
        track_.push_back(std::move(e));
    }
    sortTrack();
}

void Scene::write(std::ostream& os) {
    Core::writeString(os, name_);
    if (root_)
        Core::writeObject<Node>(os, root_);
    else
        Core::writeString(os, std::string());  // reads back as a missing root
    Core::writeU32(os, static_cast<uint32_t>(track_.size()));
    for (const TrackEntry& e : track_) {
        Core::writeString(os, e.camera ? e.camera->getName() : e.name);
        Core::writeFloat(os, e.start);
    }
}

SceneResource::SceneResource() : Core::Resource(kKey) { setName("scenes.sg"); }

void SceneResource::read(std::istream& is) {
    Core::Resource::read(is);
    setName("scenes.sg");
    char magic[4] = {0, 0, 0, 0};
    is.read(magic, sizeof magic);
    if (!is || std::memcmp(magic, "SCEN", 4) != 0) throw std::runtime_error("unable to read scene resource");
    uint8_t version = 0;
    if (!Core::readU8(is, version) || version != kVersion)
        throw std::runtime_error("unsupported scene resource version");
    uint8_t flags = 0xff;
    if (!Core::readU8(is, flags) || flags != 0) throw std::runtime_error("unsupported scene resource flags");
    SceneRegistry::instance().read(is);
    if (is.fail()) throw std::runtime_error("unable to read scene resource");
}

void SceneResource::write(std::ostream& os) {
    setName("scenes.sg");
    Core::Resource::write(os);
    os.write("SCEN", 4);
    Core::writeU8(os, kVersion);
    Core::writeU8(os, 0);
    SceneRegistry::instance().write(os);
}

} // namespace SG
