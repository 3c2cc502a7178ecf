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

// The order keyLess gives, as an unsigned number: -0 as +0 (they are equal),
// every NaN as one value above +inf.
uint32_t orderBits(float k) {
    if (std::isnan(k)) return 0xFFFFFFFFu;
    if (k == 0) k = 0;
    uint32_t u = 0;
    std::memcpy(&u, &k, sizeof u);
    return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

// Below this many nodes the comparison sort is the cheaper.
constexpr size_t kRadixMin = 256;
constexpr int kDigitBits = 11;
constexpr uint32_t kDigits = 1u << kDigitBits;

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
    root_->update(time, recording_);
    currentCamera_ = cameraAt(time);
}

void Scene::collect(Collector& collector, std::vector<Node*>& list) {
    list.clear();
    collector.setRoot(root_);
    taken_.clear();
    // From the last update's records while nothing in them went stale, else
    // (or for a collector that has to see the nodes) by walking the tree.
    if (!(isRecordingCurrent() && collector.collectRecorded(recording_.records, taken_))) collector.collect(taken_);
    order(list);
}

void Scene::order(std::vector<Node*>& list) {
    using Item = Collector::Taken;
    std::vector<Item>& items = taken_;
    const size_t n = items.size();
    list.reserve(n);
    if (n < kRadixMin) {
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            if (a.late != b.late) return !a.late;
            return keyLess(a.key, b.key);
        });
        for (const Item& it : items) list.push_back(it.node);
        return;
    }
    // The same order by a stable radix sort on the number (drawn late, key
    // order): three 11-bit digits cover the key's 32 bits and the flag above.
    std::vector<SortRecord>& from = sortA_;
    std::vector<SortRecord>& to = sortB_;
    from.resize(n);
    to.resize(n);
    uint32_t counts[3][kDigits] = {};
    for (size_t i = 0; i < n; ++i) {
        const uint64_t v = (static_cast<uint64_t>(items[i].late ? 1 : 0) << 32) | orderBits(items[i].key);
        from[i] = {v, items[i].node};
        ++counts[0][v & (kDigits - 1)];
        ++counts[1][(v >> kDigitBits) & (kDigits - 1)];
        ++counts[2][v >> (2 * kDigitBits)];
    }
    SortRecord* src = from.data();
    SortRecord* dst = to.data();
    for (int d = 0; d < 3; ++d) {
        const int shift = d * kDigitBits;
        uint32_t* c = counts[d];
        // A digit every record shares leaves the order as it is.
        if (c[(src[0].first >> shift) & (kDigits - 1)] == n) continue;
        uint32_t sum = 0;
        for (uint32_t k = 0; k < kDigits; ++k) {
            const uint32_t here = c[k];
            c[k] = sum;
            sum += here;
        }
        for (size_t i = 0; i < n; ++i) dst[c[(src[i].first >> shift) & (kDigits - 1)]++] = src[i];
        std::swap(src, dst);
    }
    for (size_t i = 0; i < n; ++i) list.push_back(src[i].second);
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
    recording_.complete = false;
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

Core::Ref<Scene> Scene::copy(std::iostream& bytes) {
    write(bytes);
    Core::Ref<Scene> scene(new Scene);
    scene->read(bytes);
    return scene;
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
