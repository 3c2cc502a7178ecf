#pragma once
// Helpers shared by the node types.
#include <cstddef>
#include <cstdint>

#include "meshlib/mesh.h"
#include "meshlib/node.h"

constexpr float KELM3D_PI = 3.14159265358979323846f;

// Signed power: 0 when |x| < 0.00001, else sign(x) * |x|^e.
float kelm3d_spow(float x, float e);

// Planes, vertex normals and box.
void kelm3d_recompute(kelm3d_mesh* mesh);

// A generator's new output mesh with room for the given counts, or none when
// the counts pass KELM3D_MAX_ITEMS (kelm3d_error = 10) or memory runs out.
kelm3d_mesh* kelm3d_begin_generator(kelm3d_node* node, size_t vertices, size_t faces);
void kelm3d_push_vertex(kelm3d_mesh* mesh, float x, float y, float z);
void kelm3d_add_quad(kelm3d_mesh* mesh, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
// Quads of an n x n grid whose last row and column wrap round (torus order).
void kelm3d_add_torus_quads(kelm3d_mesh* mesh, uint32_t n);
// Quads of an n x n grid in latitude/longitude order (superellipsoid order).
void kelm3d_add_sphere_quads(kelm3d_mesh* mesh, uint32_t n);

// A one-input node's output: its input mesh shared, whose vertex positions the
// node is about to change in place. None when the input or the parameter
// block is missing.
kelm3d_mesh* kelm3d_begin_deform(kelm3d_node* node);
// A one-input node's output as a share (or a full copy) of its input, or none.
kelm3d_mesh* kelm3d_share_input(kelm3d_node* node);
kelm3d_mesh* kelm3d_copy_input(kelm3d_node* node);

// Axis codes tested by bits: bit 1 selects X (0), else bit 2 selects Y (1), else Z (2).
inline int kelm3d_bit_axis(uint8_t axis) { return (axis & 1) ? 0 : (axis & 2) ? 1 : 2; }
