#pragma once
// The base of every drawing node of the effect track: the "DrawMode"
// parameter, the blend set-ups that turn a draw-mode number into a blend
// equation and factors, and the helpers every effect kind shares (declaring
// and evaluating its parameters, the 640 x 480 overlay space).

#include <string>
#include <string_view>
#include <utility>

#include "core/Value.h"
#include "core/Variable.h"
#include "effects/EffectNode.h"

namespace EFX {

class Effect : public Node {
public:
    Effect();

    // Enables blending for the mode (nothing without both blend extensions).
    static void beginDrawMode(int mode);
    // Back to the default blend state; the mode is not used.
    static void endDrawMode(int mode);
    // The two passes of the screen mode (6).
    static void setScreenSubtractPass();
    static void setScreenAddPass();

    // The drawing pattern of an effect that supports every mode: `draw` runs
    // twice in mode 6 (first under the subtract pass), once otherwise.
    template <class Draw>
    void drawWithMode(Draw&& draw) {
        const int mode = getDrawMode();
        beginDrawMode(mode);
        if (mode == 6) {
            setScreenSubtractPass();
            draw();
            setScreenAddPass();
        }
        draw();
        endDrawMode(mode);
    }

    // The fixed 640 x 480 space, origin top-left, y downwards: enable bits
    // pushed, lighting, depth test and culling off, depth writes off, both
    // matrices pushed.
    static void beginOverlay();
    static void endOverlay();
    // Multiplies the modelview matrix by T(position) T(pivot) R(angle about z)
    // S(scale) T(-pivot) for a picture centred on the origin.
    static void placeInOverlay(const Math::Vector2& position, const Math::Vector2& pivot,
                               const Math::Vector2& scale, float angleDegrees);

protected:
    // Declares a parameter: adds a variable of kind V under `name`, then finds
    // it again by name so the caller can set its flags and default.
    template <class V>
    Core::Ref<V> declare(const std::string& name, const std::string& description) {
        addVariable(name, Core::Ref<Core::Variable>(new V), description);
        return Core::dynamicRef<V>(Core::VariableMap::find(name));
    }
    enum Flag : unsigned { kStatic = 1, kReinit = 2, kHidden = 4 };
    // Declares a parameter with its default value (the value setter's
    // arguments, if any) and its flags (Flag bits). The default is stored
    // before the flags, so declaring never re-initialises the node.
    template <class V, class... Default>
    Core::Ref<V> declare(const std::string& name, const std::string& description, unsigned flags,
                         Default&&... value) {
        Core::Ref<V> v = declare<V>(name, description);
        if constexpr (sizeof...(Default) > 0) v->setValue(std::forward<Default>(value)...);
        v->setStatic((flags & kStatic) != 0);
        v->setReinitOnChange((flags & kReinit) != 0);
        v->setHidden((flags & kHidden) != 0);
        return v;
    }

    // For effects that use the draw mode: in the constructor, "DrawMode"
    // re-initialises and is shown; in init, its value at 0 becomes the node's mode.
    void useDrawMode();
    void initDrawMode();

    // Parameter values at time t, looked up by name (zero values when absent
    // or of another kind).
    int32_t evalInt(std::string_view name, float t) const;
    float evalFloat(std::string_view name, float t) const;
    Math::Vector2 evalVector2(std::string_view name, float t) const;
    Math::Vector3 evalVector3(std::string_view name, float t) const;
    Math::Vector4 evalVector4(std::string_view name, float t) const;
    std::string evalString(std::string_view name, float t) const;
};

} // namespace EFX
