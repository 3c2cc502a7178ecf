#pragma once
// How one texture unit combines its texture with the incoming fragment colour,
// how texture coordinates are generated, and how the texture wraps.

#include <cstdint>

#include "core/Streamable.h"

namespace Rend {

class TextureEnv : public virtual Core::Streamable {
public:
    // Wrap-flag bits: one bit per wrap mode and coordinate.
    enum : uint16_t {
        ClampS = 0x0001, ClampT = 0x0002, ClampR = 0x0004,
        RepeatS = 0x0008, RepeatT = 0x0010, RepeatR = 0x0020,
        BorderS = 0x0040, BorderT = 0x0080, BorderR = 0x0100,
        EdgeS = 0x0200, EdgeT = 0x0400, EdgeR = 0x0800,
        MirrorS = 0x1000, MirrorT = 0x2000, MirrorR = 0x4000,
        MirrorEdgeS = 0x8000,
    };
    // Coordinate-generation modes.
    enum { GenOff = 0, GenUnchanged = 1, GenSphereMap = 2, GenObjectLinear = 3, GenEyeLinear = 4,
           GenReflectionMap = 5, GenNormalMap = 6 };
    // Environment modes (indices of the mode table).
    enum { ModeReplace = 0, ModeDecal = 1, ModeModulate = 2, ModeBlend = 3, ModeAdd = 4, ModeCombine = 5 };

    // Reads the 170-byte record; a table index outside its table ends the read
    // with a runtime error.
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

    int32_t mode = ModeModulate;
    uint16_t wrap = RepeatS | RepeatT;
    int32_t texGen = GenOff;
    float planeS[4] = {1, 0, 0, 0};
    float planeT[4] = {0, 1, 0, 0};
    float planeR[4] = {0, 0, 1, 0};
    float planeQ[4] = {0, 0, 0, 1};
    float unusedColour[4] = {0, 0, 0, 255};
    float envColour[4] = {0, 0, 0, 255};
    int32_t combineRGB = 1;
    int32_t combineAlpha = 1;
    int32_t source0RGB = 11, source0Alpha = 11;
    int32_t source1RGB = 0, source1Alpha = 0;
    int32_t source2RGB = 10, source2Alpha = 10;
    int32_t operand0RGB = 0, operand0Alpha = 2;
    int32_t operand1RGB = 0, operand1Alpha = 2;
    int32_t operand2RGB = 0, operand2Alpha = 2;
    int32_t scale = 0;
    int32_t unusedInt = 0;
};

} // namespace Rend
