#pragma once
// A scene: a named scene-graph tree with a camera track (camera nodes and
// the times from which each is the scene's camera), and the scene library
// resource "scenes.sg" that fills the process-wide scene registry.

#include <string>
#include <utility>
#include <vector>

#include "core/Registry.h"
#include "core/Resource.h"
#include "scene/Collector.h"
#include "scene/Node.h"

namespace Rend {
class Renderer;
}

namespace SG {

class Scene : public Core::Streamable {
public:
    struct TrackEntry {
        Core::Ref<Node> camera;  // empty when the stored name found no node
        float start = 0;
        std::string name;        // the stored name, written back when camera is empty

        TrackEntry() = default;
        TrackEntry(const TrackEntry&) = default;
        // A true copy, an empty camera included (handle assignment would keep
        // the old camera), so that sorting moves entries whole.
        TrackEntry& operator=(const TrackEntry& o) {
            if (this != &o) {
                camera.reset();
                camera = o.camera;
                start = o.start;
                name = o.name;
            }
            return *this;
        }
    };

    const std::string& getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    const Core::Ref<Node>& getRoot() const { return root_; }
    void setRoot(const Core::Ref<Node>& root) {
        root_ = root;
        recording_.complete = false;
    }
    const Core::Ref<Node>& getCurrentCamera() const { return currentCamera_; }
    const std::vector<TrackEntry>& getTrack() const { return track_; }
    // Appends an entry and keeps the track in ascending start order.
    void addTrackEntry(const Core::Ref<Node>& camera, float start);

    // Updates the whole tree at `time`; cameraAt(time) then becomes the
    // current camera (an empty one keeps the previous). The pass is recorded
    // for collection.
    void update(float time);
    // Whether collection can work from the last update's recording: nothing
    // it reads changed in any tree since.
    bool isRecordingCurrent() const { return root_ && recording_.isCurrent(); }
    // The last entry (ascending start) starting at or before `time`; the only
    // one when there is one; empty without a root or entries.
    Core::Ref<Node> cameraAt(float time) const;
    // Sets up the current camera (unless keepCamera), collects with the
    // collector, hands every collected light to the renderer and draws the
    // nodes in order, then releases camera and lights.
    void draw(Collector& collector, Rend::Renderer* renderer, bool keepCamera);
    // Collection and ordering of the draw pass: the list becomes the
    // collector's nodes below the root, normally drawn before drawn-late,
    // each part by ascending depth key (NaN last), stable. The nodes are the
    // tree's, uncounted: hold the root while using them.
    void collect(Collector& collector, std::vector<Node*>& list);

    void read(std::istream& is) override;
    void write(std::ostream& os) override;
    // A scene of its own read back from this one's stream form, written into
    // and read from `bytes` (empty, which the caller may bound: what its
    // writes throw ends the copy): the same name, tree and camera track in
    // new nodes. Throws what writing and reading throw.
    Core::Ref<Scene> copy(std::iostream& bytes);

private:
    void sortTrack();
    // Lays the taken nodes out in drawing order.
    void order(std::vector<Node*>& list);

    std::string name_;
    Core::Ref<Node> root_;
    Core::Ref<Node> currentCamera_;
    std::vector<TrackEntry> track_;
    NodeRecording recording_;
    // Scratch storage of collection and ordering, kept across frames.
    using SortRecord = std::pair<uint64_t, Node*>;
    std::vector<Collector::Taken> taken_;
    std::vector<SortRecord> sortA_, sortB_;
};

} // namespace SG

namespace Core {
// The scene library stores its scene count unsigned.
template <>
struct RegistryCount<SG::Scene> {
    static constexpr bool kUnsigned = true;
};
} // namespace Core

namespace SG {

using SceneRegistry = Core::Registry<Scene>;

// The scene library: the resource form, "SCEN", version 16, flags 0, then
// the scene registry's stream.
class SceneResource : public Core::Resource {
public:
    static constexpr int32_t kKey = 10000;
    static constexpr uint8_t kVersion = 0x10;

    // Named "scenes.sg", load-order key 10000.
    SceneResource();

    // Throws "unable to read scene resource" (magic, or a stream that failed
    // anywhere), "unsupported scene resource version" and "unsupported scene
    // resource flags".
    void read(std::istream& is) override;
    void write(std::ostream& os) override;
};

} // namespace SG
