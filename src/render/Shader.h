#pragma once
// A named, ordered set of render states. The renderer applies a shader's
// states before drawing and restores the defaults of the kinds it touched
// afterwards.

#include <string>
#include <vector>

#include "core/Countable.h"
#include "core/Registry.h"
#include "core/Streamable.h"
#include "render/State.h"

namespace Rend {

class Renderer;

class Shader : public virtual Core::Streamable {
public:
    Shader() = default;
    explicit Shader(const std::string& name) : name_(name) {}

    const std::string& getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    const std::vector<Core::Ref<State>>& getStates() const { return states_; }
    void addState(const Core::Ref<State>& state) {
        if (state) states_.push_back(state);
    }

    void apply(Renderer& renderer);
    void restore(Renderer& renderer);
    bool hasStateKind(int kind) const;

    // Reading appends to the states already held.
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

private:
    std::string name_;
    std::vector<Core::Ref<State>> states_;
};

} // namespace Rend

namespace Core {

// The shader registry appends without a duplicate check and finds by exact name.
template <>
struct RegistryTraits<Rend::Shader> {
    static constexpr bool kUniqueAdd = false;
    static bool matches(const Rend::Shader& s, const std::string& name) { return s.getName() == name; }
    static bool keepOnRead(const Rend::Shader&) { return true; }
};

} // namespace Core

namespace Rend {
using ShaderRegistry = Core::Registry<Shader>;
} // namespace Rend
