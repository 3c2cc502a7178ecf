#pragma once
// The shared frame of the controllers that deform their owner model's mesh.
// Each kind's apply follows the same steps:
//
//     Mesh* mesh = beginDeform();            // owner a Model with a mesh, buffers dropped
//     if (!mesh) return;
//     ... evaluate parameters with integerAt / floatAt / vector3At ...
//     if (disabled) return;                  // early return: no epilogue
//     for (Vertex& v : mesh->getVertices()) v.position = ...;   // in place
//     finishDeform(*mesh);                   // face planes, then vertex normals
//
// The mesh is the model's private copy (Model::getMesh after the model's
// first update), reset to its rest positions by the model before its
// controllers run, so the first deformer starts from the rest shape and each
// later one from its predecessor's result. Deformers never touch bounds and
// apply never throws.

#include <cstdint>
#include <string>

#include "core/Math.h"
#include "scene/Controller.h"
#include "scene/Mesh.h"

namespace SG {

class MeshController : public Controller {
protected:
    MeshController() = default;

    // The owner model's mesh, its GPU buffers dropped (flag 0x10 then
    // replaces 0x08); nullptr when there is no owner, the owner is not a
    // Model or the model has no mesh.
    Mesh* beginDeform() const;
    // Face planes from the new positions, then vertex normals from the planes.
    static void finishDeform(Mesh& mesh);

    // A parameter at `time` into a value that starts at zero: a missing
    // variable, or one of another kind, gives 0 or the zero vector.
    int32_t integerAt(const char* name, float time) const;
    float floatAt(const char* name, float time) const;
    Math::Vector3 vector3At(const char* name, float time) const;

    // Declares an Integer parameter with its default and static flag.
    void declareInteger(const std::string& name, const std::string& description, int32_t value, bool isStatic);
    // The common "Axis" ("axis", static, default 1) and "Center" ("position").
    void declareAxis() { declareInteger("Axis", "axis", 1, true); }
    void declareCenter() { declareVector3("Center", "position", {0, 0, 0}); }

    static int32_t clampMode(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
    // Component i (0 x, 1 y, else z) of a vector.
    static float& component(Math::Vector3& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }
    static float component(const Math::Vector3& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }
};

} // namespace SG
