/*
 * Implements the face-editing and lagging deformers. Bevel and Extrude keep records that
 * detachFace attaches, either at once through add or, for stored and read records, in one batch at
 * the next apply through a TriangleLookup built over the index groups. Each frame then rewrites
 * every record's own vertices from its source vertices, so moves never accumulate. The two lag
 * kinds share applyLagged, which keeps a rest copy of the positions and asks the kind's lagged for
 * each vertex's position under the node's transform at an earlier time. NodeSampler supplies that
 * transform, finding the transform controller's variables once per frame.
 */
#include "scene/MeshEditControllers.h"

#include <unordered_map>

#include "core/CreatorRegistry.h"
#include "core/Stream.h"
#include "core/Value.h"
#include "core/Variable.h"
#include "scene/Mesh.h"
#include "scene/Model.h"

namespace SG {

namespace {

// The owner model's mesh when there is one, untouched.
Mesh* ownerMesh(const Controller& c) {
    // A missing owner or one that is not a Model gives nullptr; unlike beginDeform this leaves the
    // buffer objects as they are.
    auto* model = dynamic_cast<Model*>(c.getOwner().get());
    return model ? model->getMesh().get() : nullptr;
}

// Where each index-group triangle sits, by its three indices, so that a long
// list of stored records attaches without scanning every group per record.
class TriangleLookup {
public:
    // Registers every whole triangle of every group under its ordered index triple; a count not
    // divisible by 3 loses its tail, e.g. a count of 7 registers offsets 0 and 3 only. Identical
    // triples share one entry, and (a,b,c) and (b,c,a) are different keys.
    explicit TriangleLookup(Mesh& mesh) : mesh_(mesh) {
        std::vector<Rend::IndexGroup>& groups = mesh.getGroups();
        for (size_t g = 0; g < groups.size(); ++g) {
            const uint32_t* idx = groups[g].getIndices();
            const int32_t n = groups[g].getCount() - groups[g].getCount() % 3;
            for (int32_t i = 0; i < n; i += 3) places_[key(idx + i)].push_back({g, i});
        }
    }

    // Points every triangle drawing `from` at `to`.
    void repoint(const uint32_t from[3], const uint32_t to[3]) {
        // The places are swapped out and the entry erased before places_[key(to)] can rehash and
        // invalidate the iterator; the moved places then join any already under `to`, so a later
        // repoint of `to` moves all of them.
        auto it = places_.find(key(from));
        if (it == places_.end()) return;
        std::vector<Place> moved;
        moved.swap(it->second);
        places_.erase(it);
        std::vector<Rend::IndexGroup>& groups = mesh_.getGroups();
        for (const Place& p : moved) {
            uint32_t* idx = groups[p.group].getIndices() + p.offset;
            for (int k = 0; k < 3; ++k) idx[k] = to[k];
        }
        std::vector<Place>& dest = places_[key(to)];
        dest.insert(dest.end(), moved.begin(), moved.end());
    }

private:
    // A triangle's group index and the offset of its first index within that group.
    struct Place {
        size_t group;
        int32_t offset;
    };
    struct Key {
        uint32_t v[3];
        bool operator==(const Key& o) const { return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2]; }
    };
    struct Hash {
        size_t operator()(const Key& k) const {
            return (size_t(k.v[0]) * 0x9E3779B97F4A7C15ull) ^ (size_t(k.v[1]) * 0xC2B2AE3D27D4EB4Full) ^
                   (size_t(k.v[2]) * 0x165667B19E3779F9ull);
        }
    };
    static Key key(const uint32_t* v) { return Key{{v[0], v[1], v[2]}}; }

    Mesh& mesh_;
    std::unordered_map<Key, std::vector<Place>, Hash> places_;
};

// Gives the face three vertices of its own (copies of its old ones) and
// points every index-group triangle that drew the old ones at them. False
// (nothing changed) for a face index not below the face count.
bool detachFace(Mesh& mesh, FaceRecord& r, TriangleLookup* lookup) {
    // r is filled in place: source gets the face's old indices and own the appended ones, so the
    // caller's record carries both.
    std::vector<Face>& faces = mesh.getFaces();
    if (r.face >= faces.size()) return false;
    for (int k = 0; k < 3; ++k) {
        const uint32_t src = faces[r.face].v[k];
        r.source[k] = src;
        // A copy first: appending may move the vertex list.
        Vertex copy;
        // A source index past the vertex list leaves the copy default-constructed instead of being
        // read.
        if (src < mesh.getVertices().size()) copy = mesh.getVertices()[src];
        r.own[k] = mesh.addVertex(copy);
        faces[r.face].v[k] = r.own[k];
    }
    // With a lookup the map both rewrites the triangles and records the change, so the scan below
    // is skipped; without one every group is searched, and only triples in the same order match.
    if (lookup) {
        lookup->repoint(r.source, r.own);
        return true;
    }
    for (Rend::IndexGroup& g : mesh.getGroups()) {
        uint32_t* idx = g.getIndices();
        const int32_t n = g.getCount() - g.getCount() % 3;
        for (int32_t i = 0; i < n; i += 3)
            if (idx[i] == r.source[0] && idx[i + 1] == r.source[1] && idx[i + 2] == r.source[2]) {
                idx[i] = r.own[0];
                idx[i + 1] = r.own[1];
                idx[i + 2] = r.own[2];
            }
    }
    return true;
}

// Apply checks this before indexing, since the vertex list can change size after a record
// attached; e.g. with 8 vertices an own index of 9 skips the record.
bool fits(const FaceRecord& r, size_t vertexCount) {
    for (int k = 0; k < 3; ++k)
        if (r.source[k] >= vertexCount || r.own[k] >= vertexCount) return false;
    return true;
}

// Only the face index and vector are written; source and own are rebuilt by detaching after the
// record is read back.
void writeHead(std::ostream& os, const FaceRecord& r) {
    Core::writeU32(os, r.face);
    Core::writeFloat(os, r.vector.x);
    Core::writeFloat(os, r.vector.y);
    Core::writeFloat(os, r.vector.z);
}

// A short field leaves zeros.
void readHead(std::istream& is, FaceRecord& r) {
    Core::readU32(is, r.face);
    Core::readFloat(is, r.vector.x);
    Core::readFloat(is, r.vector.y);
    Core::readFloat(is, r.vector.z);
}

// Overloads chosen by record type, so readRecords and writeRecords serve both controller kinds.
void readEnvelopes(std::istream& is, BevelRecord& r) {
    r.move = Core::readObject<Math::Envelope>(is);
    r.scale = Core::readObject<Math::Envelope>(is);
}
void readEnvelopes(std::istream& is, ExtrudeRecord& r) { r.envelope = Core::readObject<Math::Envelope>(is); }
void writeEnvelopes(std::ostream& os, const BevelRecord& r) {
    Core::writeObject<Math::Envelope>(os, r.move);
    Core::writeObject<Math::Envelope>(os, r.scale);
}
void writeEnvelopes(std::ostream& os, const ExtrudeRecord& r) { Core::writeObject<Math::Envelope>(os, r.envelope); }

// The record count, then the records; each waits for the first frame. Nothing
// is reserved from the count: a count beyond the stream ends in the typed-read
// error of the first envelope that is not there.
template <class Record>
void readRecords(std::istream& is, std::vector<Record>& pending) {
    uint32_t count = 0;
    Core::readU32(is, count);
    for (uint32_t i = 0; i < count; ++i) {
        Record r;
        readHead(is, r);
        readEnvelopes(is, r);
        pending.push_back(r);
    }
}

// Attached records, then those waiting.
template <class Record>
void writeRecords(std::ostream& os, const std::vector<Record>& attached, const std::vector<Record>& pending) {
    // The count covers both lists; because source and own are not stored, reading puts every
    // record back into pending, where it detaches again with freshly appended vertices.
    Core::writeU32(os, static_cast<uint32_t>(attached.size() + pending.size()));
    for (const std::vector<Record>* list : {&attached, &pending})
        for (const Record& r : *list) {
            writeHead(os, r);
            writeEnvelopes(os, r);
        }
}

BevelRecord bevelRecord(uint32_t face, const Core::Ref<Math::Envelope>& move, const Core::Ref<Math::Envelope>& scale,
                        const Math::Vector3& vector) {
    BevelRecord r;
    r.face = face;
    r.move = move;
    r.scale = scale;
    r.vector = vector;
    return r;
}

ExtrudeRecord extrudeRecord(uint32_t face, const Core::Ref<Math::Envelope>& envelope, const Math::Vector3& vector) {
    ExtrudeRecord r;
    r.face = face;
    r.envelope = envelope;
    r.vector = vector;
    return r;
}

// The steps of addBevel and addExtrude: detach the record's face of the owner
// model's mesh and append the record; its index or -1.
template <class Record>
int32_t attachRecord(const Controller& c, std::vector<Record>& records, Record r, TriangleLookup* lookup) {
    // r arrives by value, so detachFace fills this copy and the pushed record carries its source
    // and own indices; on -1 neither the mesh nor the list has changed.
    Mesh* mesh = ownerMesh(c);
    if (!mesh || !detachFace(*mesh, r, lookup)) return -1;
    records.push_back(r);
    return static_cast<int32_t>(records.size() - 1);
}

// Stored records attach in order; one whose face index fails is dropped.
template <class Record>
void attachPending(const Controller& c, Mesh& mesh, std::vector<Record>& records, std::vector<Record>& pending) {
    // Swapping empties pending before any attach, so each stored record is tried exactly once and
    // a failing one is not requeued. One lookup serves the whole batch, and since repoint keeps it
    // current, a later record finds triangles an earlier one moved.
    if (pending.empty()) return;
    std::vector<Record> waiting;
    waiting.swap(pending);
    TriangleLookup lookup(mesh);
    for (const Record& r : waiting) attachRecord(c, records, r, &lookup);
}

} // namespace

// ---- Bevel ----

BevelController::BevelController() { setLabel("Bevel"); }

int32_t BevelController::addBevel(uint32_t face, const Core::Ref<Math::Envelope>& move,
                                  const Core::Ref<Math::Envelope>& scale, const Math::Vector3& vector) {
    // A single add scans the groups directly instead of building a lookup.
    return attachRecord(*this, records_, bevelRecord(face, move, scale, vector), nullptr);
}

void BevelController::storeBevel(uint32_t face, const Core::Ref<Math::Envelope>& move,
                                 const Core::Ref<Math::Envelope>& scale, const Math::Vector3& vector) {
    pending_.push_back(bevelRecord(face, move, scale, vector));
}

void BevelController::apply(float time) {
    Mesh* mesh = beginDeform();
    if (!mesh) return;
    // Pending records attach only once a mesh is found, and n is read afterwards because attaching
    // appends vertices.
    attachPending(*this, *mesh, records_, pending_);
    std::vector<Vertex>& v = mesh->getVertices();
    const size_t n = v.size();
    for (const BevelRecord& r : records_) {
        if (!r.move || !r.scale || !fits(r, n)) continue;
        const float m = r.move->evaluate(time);
        const float s = r.scale->evaluate(time);
        // Worked example: vector (0,0,1), move 2 and scale 3 give f = (0,0,3); source (1,2,0)
        // becomes p = (1,2,2) and own (0,0,6). A zero component of the vector zeroes that
        // coordinate. Source vertices are only read, so nothing accumulates across frames.
        const Math::Vector3 f = r.vector * s;
        for (int k = 0; k < 3; ++k) {
            const Math::Vector3 p = v[r.source[k]].position + r.vector * m;
            v[r.own[k]].position = Math::Vector3(p.x * f.x, p.y * f.y, p.z * f.z);
        }
    }
}

// Both lists are cleared before the base read so a reread replaces the records instead of adding
// to them; every record read waits in pending.
void BevelController::read(std::istream& is) {
    records_.clear();
    pending_.clear();
    Controller::read(is);
    readRecords(is, pending_);
}

void BevelController::write(std::ostream& os) {
    Controller::write(os);
    writeRecords(os, records_, pending_);
}

// ---- Extrude ----

ExtrudeController::ExtrudeController() { setLabel("Extrude"); }

int32_t ExtrudeController::addExtrude(uint32_t face, const Core::Ref<Math::Envelope>& envelope,
                                      const Math::Vector3& vector) {
    return attachRecord(*this, records_, extrudeRecord(face, envelope, vector), nullptr);
}

void ExtrudeController::storeExtrude(uint32_t face, const Core::Ref<Math::Envelope>& envelope,
                                     const Math::Vector3& vector) {
    pending_.push_back(extrudeRecord(face, envelope, vector));
}

void ExtrudeController::apply(float time) {
    Mesh* mesh = beginDeform();
    if (!mesh) return;
    attachPending(*this, *mesh, records_, pending_);
    std::vector<Vertex>& v = mesh->getVertices();
    const size_t n = v.size();
    for (const ExtrudeRecord& r : records_) {
        if (!r.envelope || !fits(r, n)) continue;
        // E.g. vector (0,1,0) with envelope value 0.5 gives d = (0,0.5,0), added to each of the
        // three source positions.
        const Math::Vector3 d = r.vector * r.envelope->evaluate(time);
        for (int k = 0; k < 3; ++k) v[r.own[k]].position = v[r.source[k]].position + d;
    }
}

void ExtrudeController::read(std::istream& is) {
    records_.clear();
    pending_.clear();
    Controller::read(is);
    readRecords(is, pending_);
}

void ExtrudeController::write(std::ostream& os) {
    Controller::write(os);
    writeRecords(os, records_, pending_);
}

// ---- VectorSlime and LazyPoints ----

namespace {

// With invert the matrix elements are read down columns instead of along rows, i.e. the transpose
// is applied, which for a rotation is its inverse.
Math::Vector3 turn(const Math::Matrix3& R, const Math::Vector3& q, bool invert) {
    if (invert)
        return {R[0] * q.x + R[3] * q.y + R[6] * q.z, R[1] * q.x + R[4] * q.y + R[7] * q.z,
                R[2] * q.x + R[5] * q.y + R[8] * q.z};
    return {R[0] * q.x + R[1] * q.y + R[2] * q.z, R[3] * q.x + R[4] * q.y + R[5] * q.z,
            R[6] * q.x + R[7] * q.y + R[8] * q.z};
}

// The node's animated rotation, pivot and position at any time, as
// Node::getRotationAt and its siblings give them: the transform controller's
// variables are found once per frame instead of once per vertex, and one with
// neither envelope nor functions, whose value is the same at every time, is
// read once.
class NodeSampler {
public:
    explicit NodeSampler(Model& model) : model_(model) {
        // Without a transform controller all three stay unbound and every query falls back to the
        // model's own getters.
        if (const Core::Ref<TransformController>& tc = model.getTransformController()) {
            rotation_.bind(tc->find("Rotation"));
            pivot_.bind(tc->find("PivotPoint"));
            position_.bind(tc->find("Position"));
        }
        // A fixed rotation's matrix is built once here rather than per vertex.
        if (rotation_.fixed) fixedRotation_ = turnAbout(rotation_.value);
    }

    Math::Matrix3 rotationAt(float time) {
        if (rotation_.fixed) return fixedRotation_;
        return turnAbout(rotation_.var ? rotation_.var->evaluateVector(time) : model_.getRotationAt(time));
    }
    Math::Vector3 pivotAt(float time) { return pivot_.at(time, [&] { return model_.getPivotAt(time); }); }
    Math::Vector3 positionAt(float time) {
        return position_.at(time, [&] { return model_.getPositionAt(time); });
    }
    const Math::Vector3& position() const { return model_.getPosition(); }

private:
    struct Sampled {
        Core::Vector3Variable* var = nullptr;
        bool fixed = false;
        Math::Vector3 value;

        // var stays null for a missing variable or one of another kind; it counts as fixed only
        // with no envelope and no function on any component, and its value is then taken at time
        // 0.
        void bind(const Core::Ref<Core::Variable>& v) {
            var = dynamic_cast<Core::Vector3Variable*>(v.get());
            if (!var || var->getEnvelope()) return;
            for (int i = 0; i < 3; ++i)
                if (var->getFunction(i)) return;
            fixed = true;
            value = var->evaluateVector(0);
        }
        template <class Fallback>
        Math::Vector3 at(float time, Fallback fallback) const {
            if (fixed) return value;
            return var ? var->evaluateVector(time) : fallback();
        }
    };

    static Math::Matrix3 turnAbout(const Math::Vector3& r) { return Math::matrix3RotationYXZ(r.x, r.y, r.z); }

    Model& model_;
    Sampled rotation_, pivot_, position_;
    Math::Matrix3 fixedRotation_;
};

struct SlimeKind {
    static Math::Vector3 lagged(NodeSampler& node, const Math::Vector3& q, float earlier, bool invert) {
        return turn(node.rotationAt(earlier), q, invert);
    }
};

struct LazyKind {
    static Math::Vector3 lagged(NodeSampler& node, const Math::Vector3& q, float earlier, bool invert) {
        const Math::Vector3 pivot = node.pivotAt(earlier);
        // The rest position is turned about the earlier pivot, then moved back by that pivot plus
        // the node's displacement since then: its earlier position minus its current one.
        const Math::Vector3 offset = pivot + node.positionAt(earlier) - node.position();
        return turn(node.rotationAt(earlier), q - pivot, invert) + offset;
    }
};

} // namespace

LagController::LagController() {
    declareInteger("Invert", "invert", 0, true);
    declareFloat("LagRate", "lag rate", 0.25f);
}

template <class Kind>
void LagController::applyLagged(float time) {
    Mesh* mesh = beginDeform();
    if (!mesh) return;
    // The static_cast rests on beginDeform returning non-null only for an owner that is a Model.
    Model& model = static_cast<Model&>(*getOwner());
    std::vector<Vertex>& v = mesh->getVertices();
    const size_t n = v.size();
    // The rest copy is retaken when empty or when the vertex count differs, from the positions as
    // they stand at that apply; afterwards every frame writes positions from this copy instead of
    // from the current ones.
    if (rest_.empty() || rest_.size() != n) {
        rest_.clear();
        distances_.clear();
        rest_.reserve(n);
        distances_.reserve(n);
        for (const Vertex& x : v) {
            rest_.push_back(x.position);
            // Distances are from the mesh origin; e.g. a vertex at (0,3,4) has distance 5, so with
            // LagRate 0.25 it samples the node 1.25 seconds earlier.
            distances_.push_back(Math::length(x.position));
        }
    }
    const bool invert = integerAt("Invert", time) > 0;
    const float lag = floatAt("LagRate", time);
    // A zero rate returns before any vertex is written, so positions, the node's rotation, planes
    // and normals stay as they were.
    if (lag == 0) return;
    // One sampler per frame serves all n vertices.
    NodeSampler node(model);
    for (size_t i = 0; i < n; ++i) v[i].position = Kind::lagged(node, rest_[i], time - lag * distances_[i], invert);
    // Cleared only after every vertex has been sampled through the node's rotation.
    model.setRotation(Math::Vector3(0, 0, 0));
    finishDeform(*mesh);
}

VectorSlimeController::VectorSlimeController() { setLabel("VectorSlime"); }

void VectorSlimeController::apply(float time) { applyLagged<SlimeKind>(time); }

LazyPointsController::LazyPointsController() { setLabel("LazyPointsController"); }

void LazyPointsController::apply(float time) { applyLagged<LazyKind>(time); }

} // namespace SG
