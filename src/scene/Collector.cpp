#include "scene/Collector.h"

#include <typeinfo>

#include "render/Renderer.h"

namespace SG {

void Collector::collect(std::vector<Core::Ref<Node>>& list) {
    std::vector<Node*> nodes;
    collect(nodes);
    for (Node* n : nodes) list.emplace_back(n);
}

void Collector::collect(std::vector<Node*>& list) {
    prepare();
    if (root_) collectNode(root_.get(), list);
}

void Collector::collect(std::vector<Taken>& list) {
    prepare();
    if (!root_) return;
    auto take = [&list](Node* n) { list.push_back({n, n->getDepthKey(), n->getDrawnLate()}); };
    walk(root_.get(), take);
}

void Collector::collectFrom(Node* node, std::vector<Taken>& list) {
    auto take = [&list](Node* n) { list.push_back({n, n->getDepthKey(), n->getDrawnLate()}); };
    walk(node, take);
}

void Collector::collectNode(Node* node, std::vector<Node*>& list) {
    auto take = [&list](Node* n) { list.push_back(n); };
    walk(node, take);
}

template <class Out>
void Collector::walk(Node* node, Out& take) {
    if (!node) return;
    const uint8_t r = classify(node);
    if (r & Take) take(node);
    if (!(r & Descend)) return;
    if (node->exposesActiveChildOnly()) {
        if (auto* sw = dynamic_cast<Switch*>(node)) walk(sw->getActiveChild().get(), take);
        return;
    }
    // Trees nest no deeper than the object reader lets them. The children
    // are separate blocks: ask for all of them before visiting the first.
    const std::vector<Node*>& children = node->getNodeChildren();
    for (Node* child : children)
        if (child) {
            __builtin_prefetch(child);
            __builtin_prefetch(child->collectionFields());
        }
    for (Node* child : children) walk(child, take);
}

void CameraCollector::prepare() {
    const Rend::Renderer* renderer = Rend::Renderer::current();
    frustum_ = renderer ? &renderer->getFrustum() : nullptr;
}

uint8_t CameraCollector::classify(Node* node) {
    if (!node->getRenderable() || !frustum_) return Descend;
    // The world bounds are a sphere: its visibility test, without the
    // virtual call.
    const Vis::BoundingSphere& b = node->getWorldBounds();
    if (!frustum_->testSphere(b.getCenter(), b.getRadius())) return Descend;
    const Math::Vector3& p = node->getWorldPosition();
    node->setDepthKey(keyOf(p));
    return Take | Descend;
}

bool CameraCollector::collectRecorded(const std::vector<NodeRecord>& records, std::vector<Taken>& list) {
    if (typeid(*this) != typeid(CameraCollector)) return false;
    prepare();
    // What classify does per node, from the records: without a frustum
    // nothing is taken, but switches still pick their active child.
    const Vis::Frustum* frustum = frustum_;
    const NodeRecord* r = records.data();
    const size_t n = records.size();
    for (size_t i = 0; i < n;) {
        const NodeRecord& e = r[i];
        if ((e.flags & NodeRecord::Renderable) && frustum && frustum->testSphere(e.centre, e.radius)) {
            const float key = keyOf(e.position);
            e.node->setDepthKey(key);
            list.push_back({e.node, key, (e.flags & NodeRecord::DrawnLate) != 0});
        }
        if (e.flags & NodeRecord::ActiveChildOnly) {
            // The active child need not be in the recorded subtree: walk it.
            if (auto* sw = dynamic_cast<Switch*>(e.node)) collectFrom(sw->getActiveChild().get(), list);
            i = e.end > i ? e.end : i + 1;
        } else {
            ++i;
        }
    }
    return true;
}

} // namespace SG
