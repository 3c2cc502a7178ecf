/*
 * Reads, writes and sizes the scene's lights. Each kind stores its own fields after the base
 * light's three colours. The attenuation and range setters also reset the node's bounding sphere,
 * centred on the node, so values loaded through them keep the bounds in step. Only point lights
 * draw anything themselves.
 */
#include "scene/Light.h"

#include "core/Stream.h"
#include "render/Renderer.h"
#include "scene/StreamFields.h"

namespace SG {

namespace {

void readColour(std::istream& is, Math::Vector4& c) { readFloats(is, c.x, c.y, c.z, c.w); }
void writeColour(std::ostream& os, const Math::Vector4& c) { writeFloats(os, c.x, c.y, c.z, c.w); }

// The sphere is centred on the node's own origin, so only the radius differs between kinds.
void setRadius(Node& node, float radius) { node.setBounds(Vis::BoundingSphere(Math::Vector3(), radius)); }

} // namespace

// Every light is marked renderable so the draw pass collects it.
Light::Light() { setRenderable(true); }

void Light::read(std::istream& is) {
    Node::read(is);
    readColour(is, ambient_);
    readColour(is, diffuse_);
    readColour(is, specular_);
}

void Light::write(std::ostream& os) {
    Node::write(os);
    writeColour(os, ambient_);
    writeColour(os, diffuse_);
    writeColour(os, specular_);
}

// The radius is fixed and does not follow any stored parameter.
DirectionalLight::DirectionalLight() { setRadius(*this, 10240.0f); }

SpotLight::SpotLight() { setAttenuation(1, 0, 0); }

void SpotLight::setAttenuation(float constant, float linear, float quadratic) {
    attenuation_[0] = constant;
    attenuation_[1] = linear;
    attenuation_[2] = quadratic;
    float r = linear;
    if (!(r > 0)) r = 1024.0f;
    setRadius(*this, 10.0f * r);
}

void SpotLight::read(std::istream& is) {
    Light::read(is);
    readFloats(is, cutoff_, exponent_);
    // The factors are read into a copy and passed through setAttenuation, so the bounds follow the
    // loaded linear factor. For example, a linear factor of 2 gives radius 20.
    float a[3] = {attenuation_[0], attenuation_[1], attenuation_[2]};
    for (float& f : a) Core::readFloat(is, f);
    setAttenuation(a[0], a[1], a[2]);
}

void SpotLight::write(std::ostream& os) {
    Light::write(os);
    writeFloats(os, cutoff_, exponent_);
    for (float f : attenuation_) Core::writeFloat(os, f);
}

// Point lights are held back to the late pass, where render hands them to the renderer.
PointLight::PointLight() { setDrawnLate(true); }

void PointLight::setRange(float range) {
    range_ = range;
    setRadius(*this, 20.0f * (range > 1.0f ? range : 1.0f));
}

void PointLight::render(Rend::Renderer* renderer) {
    if (renderer) renderer->drawPointLight(this);
}

void PointLight::read(std::istream& is) {
    Light::read(is);
    // Loading goes through setRange for the same reason as SpotLight::read. A range of 0.5 still
    // gives radius 20, because the factor is floored at 1.
    float range = range_;
    Core::readFloat(is, range);
    setRange(range);
    // The empty name means no flare, even when a mesh has registered a shader
    // of that name for its unnamed material. Another name is looked up; one
    // the registry does not hold leaves the light as it was.
    const std::string name = Core::readString(is);
    if (name.empty()) shader_.reset();
    else shader_ = Rend::ShaderRegistry::instance().find(name);
}

void PointLight::write(std::ostream& os) {
    Light::write(os);
    Core::writeFloat(os, range_);
    Core::writeString(os, shader_ ? shader_->getName() : std::string());
}

void ProjectiveLight::read(std::istream& is) {
    Light::read(is);
    readFloats(is, range_, angle_);
}

void ProjectiveLight::write(std::ostream& os) {
    Light::write(os);
    writeFloats(os, range_, angle_);
}

} // namespace SG
