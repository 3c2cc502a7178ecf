#pragma once
// Nodes that put drawable geometry into a scene: a Model places one mesh of
// the mesh registry, an Array draws one mesh on a regular grid, a Billboard
// draws a camera-facing quad. Mesh and shader names are resolved once, when
// the node is read.

#include <cstdint>
#include <vector>

#include "core/Math.h"
#include "render/Shader.h"
#include "scene/Mesh.h"
#include "scene/Node.h"

namespace SG {

class Model : public Node {
public:
    Model();

    // The mesh drawn and deformed: the registry's, or the model's own copy
    // once a deforming controller works on it. Possibly empty.
    const Core::Ref<Mesh>& getMesh() const { return mesh_; }
    // Takes the mesh (an empty handle changes nothing) and its bounds.
    void setMesh(const Core::Ref<Mesh>& mesh);
    // Rest positions of the mesh's vertices, taken at the first update.
    const std::vector<Math::Vector3>& getRestPositions() const { return rest_; }

    // Keeps the mesh at its rest shape before the controllers deform it.
    void updateSelf(float time) override;
    void render(Rend::Renderer* renderer) override;

    // The node form, then the mesh name ("" for none).
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

private:
    bool hasDeformingController() const;
    void takeRestPositions();

    std::vector<Math::Vector3> rest_;
    Core::Ref<Mesh> mesh_;
    bool updated_ = false;
};

class Array : public Node {
public:
    // More instances than this (the product of the counts) draw nothing.
    static constexpr int64_t kMaxArrayInstances = 1000000;

    Array();

    const Core::Ref<Mesh>& getMesh() const { return mesh_; }
    void setMesh(const Core::Ref<Mesh>& mesh) { mesh_ = mesh; }
    void setCounts(int32_t x, int32_t y, int32_t z) {
        counts_[0] = x;
        counts_[1] = y;
        counts_[2] = z;
    }
    const int32_t* getCounts() const { return counts_; }
    void setSpacing(const Math::Vector3& s) { spacing_ = s; }
    const Math::Vector3& getSpacing() const { return spacing_; }

    // How many instances render draws: 0 when a count is 0 or less or the
    // product passes the limit.
    int64_t getInstanceCount() const;
    // Calls f(matrix) for every instance, x fastest, then y, then z:
    // T(offset) x the world matrix, offset = (index - count / 2) x spacing.
    template <class F>
    void forEachInstance(F f) const {
        if (getInstanceCount() == 0) return;
        const Math::Matrix4& world = getWorldMatrix();
        for (int32_t i = 0; i < counts_[2]; ++i)
            for (int32_t j = 0; j < counts_[1]; ++j)
                for (int32_t k = 0; k < counts_[0]; ++k)
                    f(Math::matrixMultiply(Math::matrixTranslation4(offset(k, 0), offset(j, 1), offset(i, 2), 1.0f),
                                           world));
    }

    // Bounds on the pivot, radius the largest count x spacing.
    void updateSelf(float time) override;
    // Each instance in place of the world matrix the draw pass pushed.
    void render(Rend::Renderer* renderer) override;

    // The node form, the mesh name, the spacing, the counts.
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

private:
    float offset(int32_t index, int axis) const {
        const float s = axis == 0 ? spacing_.x : axis == 1 ? spacing_.y : spacing_.z;
        return (float(index) - float(counts_[axis]) / 2.0f) * s;
    }

    int32_t counts_[3] = {1, 1, 1};
    Math::Vector3 spacing_{1, 1, 1};
    Core::Ref<Mesh> mesh_;
};

class Billboard : public Node {
public:
    Billboard();

    // 0: faces along the camera's Z and Y axes, 1: X and Z, 2: X and Y.
    int32_t getMode() const { return mode_; }
    void setMode(int32_t mode) { mode_ = mode; }
    // Width and height (the renderer takes them as half-sizes).
    const Math::Vector2& getSize() const { return size_; }
    void setSize(const Math::Vector2& s) { size_ = s; }
    const Core::Ref<Rend::Shader>& getShader() const { return shader_; }
    void setShader(const Core::Ref<Rend::Shader>& s) { shader_ = s; }

    void render(Rend::Renderer* renderer) override;

    // The node form, mode, size, shader name ("" for none).
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

private:
    int32_t mode_ = 1;
    Math::Vector2 size_{1, 1};
    Core::Ref<Rend::Shader> shader_;
};

} // namespace SG
