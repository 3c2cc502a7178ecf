#pragma once
// Render states: persistent settings of fixed-function OpenGL state, each stored
// as small codes into fixed tables (see StateTables.h), never as raw OpenGL
// enumerations. The renderer applies them, one operation per kind.

#include <cstdint>
#include <string>

#include "core/Countable.h"
#include "core/Streamable.h"
#include "render/Program.h"
#include "render/Texture.h"
#include "render/TextureEnv.h"

namespace Rend {

enum StateKind {
    AlphaKind = 0,
    BlendKind = 1,
    CullKind = 2,
    DitherKind = 3,
    FogKind = 4,
    LogicOpKind = 5,
    MaterialKind = 6,
    PolygonKind = 7,
    StencilKind = 8,
    TextureKind = 9,
    ZBufferKind = 10,
    ProgramKind = 11,
    StateKindCount = 12
};

class State : public virtual Core::Streamable {
public:
    int32_t getKind() const { return kind_; }
    bool isEnabled() const { return enabled_ != 0; }
    void setEnabled(bool on) { enabled_ = on ? 1 : 0; }

    // The base streams the enabled byte alone; the kind is fixed by the class.
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

protected:
    State(int32_t kind, bool enabled) : kind_(kind), enabled_(enabled ? 1 : 0) {}

private:
    int32_t kind_;
    uint8_t enabled_;
};

class AlphaState : public State {
public:
    AlphaState() : State(AlphaKind, false) {}
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

    int32_t function = 7; // always
    float reference = 0.0f;
};

class BlendState : public State {
public:
    BlendState() : State(BlendKind, false) {}
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

    uint8_t flag = 1; // streamed, never read
    uint8_t separate = 0;
    int32_t source = 4;      // SRC_ALPHA
    int32_t destination = 1; // ONE
    int32_t sourceAlpha = 0;
    int32_t destinationAlpha = 0;
    int32_t equation = 0; // keep the current equation
    float colour[4] = {0, 0, 0, 0};
};

class CullState : public State {
public:
    CullState() : State(CullKind, true) {}
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

    uint8_t twoSided = 0;
    int32_t cullFace = 0;  // BACK
    int32_t frontFace = 1; // CCW
};

class DitherState : public State {
public:
    DitherState() : State(DitherKind, false) {}
};

class FogState : public State {
public:
    FogState() : State(FogKind, false) {}
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

    float start = 0.0f;
    float end = 1.0f;
    float density = 1.0f;
    float colour[4] = {0, 0, 0, 1};
    int32_t mode = 0; // LINEAR
    int32_t hint = 1; // NICEST
};

class LogicOpState : public State {
public:
    LogicOpState() : State(LogicOpKind, false) {}
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

    int32_t operation = 1; // SET
};

class MaterialState : public State {
public:
    MaterialState() : State(MaterialKind, true) {}
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

    int32_t face = 2;           // FRONT_AND_BACK
    int32_t colourMaterial = 4; // AMBIENT_AND_DIFFUSE
    float ambient[4] = {0, 0, 0, 1};
    float diffuse[4] = {0.8f, 0.8f, 0.8f, 1};
    float specular[4] = {0, 0, 0, 1};
    float emission[4] = {0, 0, 0, 1};
    float shininess = 0.0f;
};

class PolygonState : public State {
public:
    PolygonState() : State(PolygonKind, false) {}
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

    int32_t mode = 2;  // FILL
    int32_t face = 2;  // FRONT_AND_BACK
    int32_t shade = 1; // SMOOTH
};

class StencilState : public State {
public:
    StencilState() : State(StencilKind, false) {}
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

    int32_t function = 0; // NEVER
    int32_t reference = 0;
    int32_t mask = 0;
    int32_t unused = 0; // streamed, never read
    int32_t fail = 0;   // KEEP
    int32_t depthFail = 0;
    int32_t depthPass = 0;
};

class TextureState : public State {
public:
    TextureState();
    // The texture name resolves through the texture finder; the environment
    // is a class-named TextureEnv object.
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

    std::string sampler;
    int32_t unit = 0;
    Core::Ref<Texture> texture;
    Core::Ref<TextureEnv> env;
};

class ZBufferState : public State {
public:
    ZBufferState() : State(ZBufferKind, true) {}
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

    uint8_t depthWrite = 1;
    int32_t function = 1; // LESS
};

class ProgramState : public State {
public:
    ProgramState() : State(ProgramKind, false) {}
    // The name resolves through the current renderer: fragment programs,
    // then vertex programs, then GLSL programs.
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

    Core::Ref<Program> program;
};

} // namespace Rend
