#include "render/Shader.h"

#include "core/CreatorRegistry.h"
#include "core/Stream.h"
#include "render/Renderer.h"

namespace Rend {

void Shader::apply(Renderer& r) {
    for (const Core::Ref<State>& s : states_) r.applyState(s->getKind(), s.get());
}

void Shader::restore(Renderer& r) {
    for (const Core::Ref<State>& ref : states_) {
        State* s = ref.get();
        int kind = s->getKind();
        if (kind == TextureKind)
            r.restoreTextureState(dynamic_cast<TextureState*>(s));
        else if (kind >= 0 && kind < StateKindCount)
            r.applyDefaultState(kind);
    }
}

bool Shader::hasStateKind(int kind) const {
    for (const Core::Ref<State>& s : states_)
        if (s->getKind() == kind) return true;
    return false;
}

void Shader::read(std::istream& is) {
    name_ = Core::readString(is);
    int32_t count = 0;
    if (!Core::readI32(is, count)) return;
    // A stream that ends before the count is reached ends the read with the
    // typed reader's error; nothing is reserved from the count.
    for (int32_t i = 0; i < count; ++i) states_.push_back(Core::readObject<State>(is));
}

void Shader::write(std::ostream& os) {
    Core::writeString(os, name_);
    Core::writeI32(os, static_cast<int32_t>(states_.size()));
    for (const Core::Ref<State>& s : states_) Core::writeObject(os, s);
}

} // namespace Rend
