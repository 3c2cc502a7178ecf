#pragma once
// Lights: renderable scene-graph nodes carrying OpenGL light parameters. The
// draw pass hands every collected light to the renderer before anything is
// drawn; each kind sizes its bounds by its own rule, so a light takes part in
// a frame only when those bounds meet the view frustum.

#include "core/Math.h"
#include "render/Shader.h"
#include "scene/Node.h"

namespace SG {

class Light : public Node {
public:
    Light();

    const Math::Vector4& getAmbient() const { return ambient_; }
    const Math::Vector4& getDiffuse() const { return diffuse_; }
    const Math::Vector4& getSpecular() const { return specular_; }
    void setAmbient(const Math::Vector4& c) { ambient_ = c; }
    void setDiffuse(const Math::Vector4& c) { diffuse_ = c; }
    void setSpecular(const Math::Vector4& c) { specular_ = c; }

    // The node form, then ambient, diffuse and specular RGBA.
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

private:
    Math::Vector4 ambient_{0, 0, 0, 1};
    Math::Vector4 diffuse_{0.8f, 0.8f, 0.8f, 1};
    Math::Vector4 specular_{1, 1, 1, 1};
};

// Shines along its world Z axis; bounds of radius 10240.
class DirectionalLight : public Light {
public:
    DirectionalLight();
};

class SpotLight : public Light {
public:
    SpotLight();

    float getCutoff() const { return cutoff_; }
    float getExponent() const { return exponent_; }
    void setCutoff(float degrees) { cutoff_ = degrees; }
    void setExponent(float e) { exponent_ = e; }
    void getAttenuation(float& constant, float& linear, float& quadratic) const {
        constant = attenuation_[0];
        linear = attenuation_[1];
        quadratic = attenuation_[2];
    }
    // Stores the factors and sizes the bounds: 10 x the linear factor, or
    // 10240 when that is not positive.
    void setAttenuation(float constant, float linear, float quadratic);

    void read(std::istream& is) override;
    void write(std::ostream& os) override;

private:
    float cutoff_ = 90;
    float exponent_ = 1;
    float attenuation_[3] = {1, 0, 0};
};

// Drawn late, as a flare sprite when it has a flare shader (found by name in
// the shader registry when read).
class PointLight : public Light {
public:
    PointLight();

    float getRange() const { return range_; }
    // Stores the range and sizes the bounds: 20 x the range, at least 20.
    void setRange(float range);
    const Core::Ref<Rend::Shader>& getShader() const { return shader_; }
    void setShader(const Core::Ref<Rend::Shader>& shader) { shader_ = shader; }

    void render(Rend::Renderer* renderer) override;

    // The light form, the range, then the flare shader's name ("" for none).
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

private:
    float range_ = 1;
    Core::Ref<Rend::Shader> shader_;
};

// Two stored parameters that nothing reads; the renderer configures no
// OpenGL light for it.
class ProjectiveLight : public Light {
public:
    float getRange() const { return range_; }
    float getAngle() const { return angle_; }
    void setParameters(float range, float angle) {
        range_ = range;
        angle_ = angle;
    }

    void read(std::istream& is) override;
    void write(std::ostream& os) override;

private:
    float range_ = 256;
    float angle_ = 45;
};

} // namespace SG
