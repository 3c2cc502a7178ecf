#pragma once
// Mesh controllers that edit single faces or make a mesh lag behind its node.
//
// Bevel and Extrude move individual triangles of their model's mesh, driven by
// envelopes: a record detaches its face from the neighbours (the face gets
// three vertices of its own, copies of its old ones) and every frame writes the
// new vertices from the old ones. Records read from a stream wait until the
// first apply that finds the owner's mesh and then attach in order.
//
// VectorSlime and LazyPoints turn the mesh by the node's own rotation as it
// was lag x distance seconds earlier, vertex by vertex, and clear the node's
// rotation so that it is not applied twice.

#include <cstdint>
#include <vector>

#include "core/Countable.h"
#include "core/Envelope.h"
#include "core/Math.h"
#include "scene/MeshController.h"

namespace SG {

class Mesh;
class Model;

// Face index, the face's vertices before and after detaching (not stored),
// the vector.
struct FaceRecord {
    uint32_t face = 0;
    uint32_t source[3] = {0, 0, 0};
    uint32_t own[3] = {0, 0, 0};
    Math::Vector3 vector;
};

struct BevelRecord : FaceRecord {
    Core::Ref<Math::Envelope> move;
    Core::Ref<Math::Envelope> scale;
};

struct ExtrudeRecord : FaceRecord {
    Core::Ref<Math::Envelope> envelope;
};

// Moves and scales faces: own vertex = (source + move x vector) x (scale x
// vector), component by component. No face planes or normals are recomputed.
class BevelController : public MeshController {
public:
    BevelController();

    // Detaches the face of the owner model's mesh and adds the record: its
    // index, or -1 (nothing added) without an owner model with a mesh or for
    // a face index not below the face count.
    int32_t addBevel(uint32_t face, const Core::Ref<Math::Envelope>& move, const Core::Ref<Math::Envelope>& scale,
                     const Math::Vector3& vector);
    // Keeps a record to attach at the first apply that finds the owner's mesh
    // (what reading does with every stored record).
    void storeBevel(uint32_t face, const Core::Ref<Math::Envelope>& move, const Core::Ref<Math::Envelope>& scale,
                    const Math::Vector3& vector);

    const std::vector<BevelRecord>& getRecords() const { return records_; }
    const std::vector<BevelRecord>& getPendingRecords() const { return pending_; }

    void apply(float time) override;

    // The controller form, the record count, then per record the face
    // index, the vector and the two class-named envelopes; attached records
    // first, then those still waiting.
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

private:
    std::vector<BevelRecord> records_;
    std::vector<BevelRecord> pending_;
};

// Pushes faces along a vector: own vertex = source + envelope x vector. No
// face planes or normals are recomputed.
class ExtrudeController : public MeshController {
public:
    ExtrudeController();

    // As BevelController::addBevel, with one envelope.
    int32_t addExtrude(uint32_t face, const Core::Ref<Math::Envelope>& envelope, const Math::Vector3& vector);
    void storeExtrude(uint32_t face, const Core::Ref<Math::Envelope>& envelope, const Math::Vector3& vector);

    const std::vector<ExtrudeRecord>& getRecords() const { return records_; }
    const std::vector<ExtrudeRecord>& getPendingRecords() const { return pending_; }

    void apply(float time) override;

    // The controller form, the record count, then per record the face
    // index, the vector and the class-named envelope.
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

private:
    std::vector<ExtrudeRecord> records_;
    std::vector<ExtrudeRecord> pending_;
};

// The shared part of the two lagging kinds: "Invert" (static, 0) and
// "LagRate" (0.25), and a rest copy of the mesh's positions with their
// distances from the mesh origin, retaken whenever the vertex count changes.
class LagController : public MeshController {
public:
    const std::vector<Math::Vector3>& getRestPositions() const { return rest_; }
    const std::vector<float>& getRestDistances() const { return distances_; }

protected:
    LagController();

    // Runs the shared steps around Kind::lagged (the new position of a
    // vertex with rest position q at the earlier time).
    template <class Kind>
    void applyLagged(float time);

private:
    std::vector<Math::Vector3> rest_;
    std::vector<float> distances_;
};

// Turns each vertex by the node's rotation at t - LagRate x distance (the
// transposed rotation when "Invert" > 0).
class VectorSlimeController : public LagController {
public:
    VectorSlimeController();

    void apply(float time) override;
};

// As VectorSlime, about the node's pivot at the earlier time, and moved by
// the node's displacement since then.
class LazyPointsController : public LagController {
public:
    LazyPointsController();

    void apply(float time) override;
};

} // namespace SG
