/*
 * Fixes the type byte that starts each node record and declares one creator per node kind. Each
 * creator has the kelm3d_creator_fn shape, so it can be passed to kelm3d_register_creator. The
 * creators shown here call kelm3d_setup_node with their own id, input count, callbacks and
 * defaults.
 */
#pragma once
// Node type ids of the ".kelm3d" format and the creators of the node types.
#include <cstdint>

#include "meshlib/node.h"

// These ids are the type byte of a record. 0xFF is the end-of-list marker, so no kind may use it;
// ids 0, 2, 4, 8, 10 and 33 have no entry.
enum kelm3d_node_type : uint8_t {
  KELM3D_CUBE = 1,
  KELM3D_CYLINDER = 3,
  KELM3D_SUPERELLIPSOID = 5,
  KELM3D_TORUS = 6,
  KELM3D_TORUSKNOT = 7,
  KELM3D_SUPERTORUS = 9,
  KELM3D_SUPERSHAPE = 11,
  KELM3D_SPHERICALHARMONICS = 12,
  KELM3D_TRANSLATE = 13,
  KELM3D_UNIFORM_SCALE = 14,
  KELM3D_NONUNIFORM_SCALE = 15,
  KELM3D_NORMAL_SCALE = 16,
  KELM3D_ROTATE = 17,
  KELM3D_SKEW = 18,
  KELM3D_POLE_1D = 19,
  KELM3D_POLE_2D = 20,
  KELM3D_TAPER_1D = 21,
  KELM3D_TAPER_2D = 22,
  KELM3D_VORTEX = 23,
  KELM3D_BEND = 24,
  KELM3D_TWIST = 25,
  KELM3D_PLANAR_UV = 26,
  KELM3D_CYLINDRICAL_UV = 27,
  KELM3D_CUBIC_UV = 28,
  KELM3D_SPHERICAL_UV = 29,
  // A type id with no registered creator makes kelm3d_create_node fail with
  // KELM3D_ERROR_NO_CREATOR, and kelm3d_read_graph then treats that record as the end of the list.
  KELM3D_UNION = 30,
  KELM3D_INTERSECTION = 31,
  KELM3D_DIFFERENCE = 32,
  KELM3D_MERGE = 34,
  KELM3D_FACET = 35,
  KELM3D_ARRAY = 36,
  KELM3D_RADIAL_ARRAY = 37,
  KELM3D_SUBDIVIDE = 38,
  KELM3D_SMOOTH = 39,
  KELM3D_SPIKES = 40,
  KELM3D_SURFACE = 41,
  KELM3D_SINWAVE = 42,
  KELM3D_WAVE = 43,
  KELM3D_MIRROR = 44,
};

// Generators
void cube_creator(kelm3d_node* node);
void cylinder_creator(kelm3d_node* node);
void superellipsoid_creator(kelm3d_node* node);
void torus_creator(kelm3d_node* node);
void torusknot_creator(kelm3d_node* node);
void supertorus_creator(kelm3d_node* node);
void supershape_creator(kelm3d_node* node);
void sphericalharmonics_creator(kelm3d_node* node);
// Deformers
void translate_creator(kelm3d_node* node);
void uniform_scale_creator(kelm3d_node* node);
void nonuniformscale_creator(kelm3d_node* node);
void normal_scale_creator(kelm3d_node* node);
void rotate_creator(kelm3d_node* node);
void skew_creator(kelm3d_node* node);
// The pole_1d node takes one input and moves the vertices of that shared mesh in place through
// kelm3d_begin_deform.
void pole_1d_creator(kelm3d_node* node);
void pole_2d_creator(kelm3d_node* node);
void taper_1d_creator(kelm3d_node* node);
void taper_2d_creator(kelm3d_node* node);
void vortex_creator(kelm3d_node* node);
void bend_creator(kelm3d_node* node);
void twist_creator(kelm3d_node* node);
void sinwave_creator(kelm3d_node* node);
void wave_creator(kelm3d_node* node);
void mirror_creator(kelm3d_node* node);
// Topology, copy, material and mapping
void merge_creator(kelm3d_node* node);
void facet_creator(kelm3d_node* node);
void array_creator(kelm3d_node* node);
void radialarray_creator(kelm3d_node* node);
void subdivide_creator(kelm3d_node* node);
void smooth_creator(kelm3d_node* node);
void spikes_creator(kelm3d_node* node);
void surface_creator(kelm3d_node* node);
// The planar UV node takes one input and rewrites the u and v of the mesh it shares from that
// input.
void planaruv_creator(kelm3d_node* node);
void cylindricaluv_creator(kelm3d_node* node);
void cubicuv_creator(kelm3d_node* node);
void sphericaluv_creator(kelm3d_node* node);
