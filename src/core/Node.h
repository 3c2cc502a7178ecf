#pragma once
// Named tree node: a name, a counted parent link and an ordered list of
// children. Parent and child hold each other, so a built tree lives as a whole
// for the rest of the run.

#include <atomic>
#include <cstdint>
#include <functional>
#include <ios>
#include <string>
#include <vector>

#include "core/Streamable.h"

namespace Core {

class Node : public virtual Streamable {
public:
    Node() = default;
    ~Node() override;

    const std::string& getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    const Ref<Node>& getParent() const { return parent_; }
    const std::vector<Ref<Node>>& getChildren() const { return children_; }

    // Handle assignment: an empty handle leaves the current parent in place.
    void setParent(const Ref<Node>& parent) { parent_ = parent; }
    // Appends the child (once) and makes this node its parent.
    void addChild(const Ref<Node>& child);
    // Depth-first, pre-order search by exact name; this node first.
    Ref<Node> find(const std::string& name);

    virtual void init() = 0;
    virtual void cleanup() = 0;
    // init() on this node, then initTree() on each child in list order;
    // `afterEach`, when given, is called after each node's init() (what it
    // throws ends the walk there).
    void initTree(const std::function<void()>& afterEach = nullptr);
    // Lets go of the whole subtree: every node below forgets its parent and
    // its children, so a tree nobody else holds is freed. Kinds that hold
    // more links back to themselves let go of those too.
    virtual void releaseTree();

    // A process-wide count of edits to any tree: every change of a child
    // list bumps it, and node kinds bump it for changes of what their own
    // walks read. Work saved from a walk over a tree stays good while the
    // count has not moved.
    static uint64_t getEditCount() { return editCount_.load(std::memory_order_relaxed); }
    static void noteEdit() { editCount_.fetch_add(1, std::memory_order_relaxed); }

    void read(std::istream& is) override;
    void write(std::ostream& os) override;

    // Writing part of a tree: while a stream carries a filter, every node
    // written to it writes only the children the filter keeps, so a subtree
    // the filter drops is not written at all. The filter must live while it
    // is set; null takes it off.
    using ChildFilter = std::function<bool(const Node& child)>;
    static void setChildFilter(std::ios_base& stream, const ChildFilter* keep);

private:
    std::string name_;
    Ref<Node> parent_;
    std::vector<Ref<Node>> children_;

    static inline std::atomic<uint64_t> editCount_{0};
};

} // namespace Core
