#pragma once
// Twelve controllers that rewrite their owner model's vertex positions every
// frame: bend, pull, taper and twist; ripple, swirl, displace and melt. Each
// works in the mesh's own coordinates on p = position - Center (Perlin:
// position - Offset), writes Center + p' back and then recomputes face planes
// and vertex normals, unless a disabling parameter makes it return first.
// They store only the controller form (variables, label).

#include "scene/MeshController.h"

namespace SG {

// Wraps the mesh around a circle of radius Radius / Angle in the plane that
// Direction turns about the axis.
class BendController : public MeshController {
public:
    BendController();
    void apply(float time) override;
};

// Pulls the vertices within Radius of Center along Direction, Factor times,
// with a quarter-cosine falloff.
class Pole1DController : public MeshController {
public:
    Pole1DController();
    void apply(float time) override;
};

// Like Pole1D along the normalised Direction (FactorA) plus each vertex's
// radial direction (FactorB).
class Pole2DController : public MeshController {
public:
    Pole2DController();
    void apply(float time) override;
};

// Scales the cross-section across the axis linearly with the height along it.
class Taper1DController : public MeshController {
public:
    Taper1DController();
    void apply(float time) override;
};

// Taper1D with its own factor for each of the two cross axes.
class Taper2DController : public MeshController {
public:
    Taper2DController();
    void apply(float time) override;
};

// Turns each vertex about the axis by Angle radians per Radius units of height.
class TwistController : public MeshController {
public:
    TwistController();
    void apply(float time) override;
};

// A damped ripple running outward from Center, displacing along the axis.
class SinWaveController : public MeshController {
public:
    SinWaveController();
    void apply(float time) override;
};

// A swirl strongest at Center, fading to nothing at Radius.
class VortexController : public MeshController {
public:
    VortexController();
    void apply(float time) override;
};

// A plane wave along the axis displacing along a fixed or radial direction.
class WaveController : public MeshController {
public:
    WaveController();
    void apply(float time) override;
};

// A radial wave displacing along (parts of) each vertex's current normal.
class SinNormalController : public MeshController {
public:
    SinNormalController();
    void apply(float time) override;
};

// Displaces by the process-wide gradient noise of the vertex position.
class PerlinController : public MeshController {
public:
    PerlinController();
    void apply(float time) override;
};

// Bulges the vertices of a box out across the melt axis and sinks (or
// raises) them along it, clamped to the box.
class MeltController : public MeshController {
public:
    MeltController();
    void apply(float time) override;
};

} // namespace SG
