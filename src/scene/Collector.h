#pragma once
// Collectors walk a scene-graph tree depth-first and pick the nodes to draw:
// classify says, per node, whether to take it (bit 0) and whether to descend
// into its children (bit 1). A switch exposes only its active child.

#include <cstdint>
#include <vector>

#include "core/Math.h"
#include "scene/Node.h"

namespace SG {

class Collector {
public:
    enum : uint8_t { Take = 1, Descend = 2 };

    Collector() = default;
    virtual ~Collector() = default;
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    virtual uint8_t classify(Node* node) = 0;
    // Called by collect() before each walk.
    virtual void prepare() {}

    // Handle assignment: an empty handle keeps the old root.
    void setRoot(const Core::Ref<Node>& root) { root_ = root; }
    const Core::Ref<Node>& getRoot() const { return root_; }
    // Appends the taken nodes below the root, in pre-order.
    void collect(std::vector<Core::Ref<Node>>& list);
    // The same, uncounted: the nodes live in the root's tree.
    void collect(std::vector<Node*>& list);
    void collectNode(Node* node, std::vector<Node*>& list);

    // A taken node with its depth key and drawn-late flag as they were when
    // it was taken (what ordering reads), so ordering never goes back to the
    // nodes themselves.
    struct Taken {
        Node* node;
        float key;
        bool late;
    };
    // The same walk as collect, giving those records.
    void collect(std::vector<Taken>& list);
    // The walk from `node` (prepare() not called), giving those records.
    void collectFrom(Node* node, std::vector<Taken>& list);
    // The same records from a complete, current recording of the root's
    // update pass, without walking the nodes. False (nothing appended) for
    // a collector that can only walk.
    virtual bool collectRecorded(const std::vector<NodeRecord>& records, std::vector<Taken>& list) {
        (void)records;
        (void)list;
        return false;
    }

private:
    template <class Out>
    void walk(Node* node, Out& take);

    Core::Ref<Node> root_;
};

// Takes every renderable node whose world bounds meet the current renderer's
// view frustum and keys it by its world position dotted with the view vector.
class CameraCollector : public Collector {
public:
    explicit CameraCollector(const Math::Vector3& view) : view_(view) {}

    uint8_t classify(Node* node) override;
    // Takes the current renderer's frustum for the walk.
    void prepare() override;
    // Works from records only as exactly this kind: a derived kind may
    // classify otherwise.
    bool collectRecorded(const std::vector<NodeRecord>& records, std::vector<Taken>& list) override;
    const Math::Vector3& getView() const { return view_; }

private:
    float keyOf(const Math::Vector3& p) const { return (p.z * view_.z + p.y * view_.y) + p.x * view_.x; }

    Math::Vector3 view_;
    const Vis::Frustum* frustum_ = nullptr;
};

} // namespace SG
