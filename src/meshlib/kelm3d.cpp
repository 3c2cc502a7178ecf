/*
 * Provides the library entry points. kelm3d_init clears the last error and registers the built-in
 * node creators. kelm3d_load_mesh reads a node graph from a file path or a memory block, evaluates
 * it and then destroys the graph. kelm3d_shutdown unregisters all creators and frees the library's
 * stores and tracked allocations. Loading relies on the creators that init registers.
 */
#include "meshlib/kelm3d.h"

#include "meshlib/alloc.h"
#include "meshlib/csg_boolean_ops.h"
#include "meshlib/error.h"
#include "meshlib/graph.h"
#include "meshlib/node_factory.h"
#include "meshlib/node_io.h"
#include "meshlib/node_types.h"
#include "meshlib/process_nodes.h"

namespace {

// Pairs a node type with the function that sets up nodes of that type.
struct Registration {
  uint8_t type;
  kelm3d_creator_fn creator;
};

// In registration order.
const Registration kBuiltin[] = {
    {KELM3D_CUBE, cube_creator},
    {KELM3D_TORUS, torus_creator},
    {KELM3D_TORUSKNOT, torusknot_creator},
    {KELM3D_SUPERTORUS, supertorus_creator},
    {KELM3D_SUPERELLIPSOID, superellipsoid_creator},
    {KELM3D_SUPERSHAPE, supershape_creator},
    {KELM3D_CYLINDER, cylinder_creator},
    {KELM3D_SPHERICALHARMONICS, sphericalharmonics_creator},
    {KELM3D_TRANSLATE, translate_creator},
    {KELM3D_NONUNIFORM_SCALE, nonuniformscale_creator},
    {KELM3D_NORMAL_SCALE, normal_scale_creator},
    {KELM3D_UNIFORM_SCALE, uniform_scale_creator},
    {KELM3D_ROTATE, rotate_creator},
    {KELM3D_SKEW, skew_creator},
    {KELM3D_BEND, bend_creator},
    {KELM3D_TWIST, twist_creator},
    {KELM3D_TAPER_1D, taper_1d_creator},
    {KELM3D_TAPER_2D, taper_2d_creator},
    {KELM3D_POLE_1D, pole_1d_creator},
    {KELM3D_POLE_2D, pole_2d_creator},
    {KELM3D_VORTEX, vortex_creator},
    {KELM3D_SINWAVE, sinwave_creator},
    {KELM3D_WAVE, wave_creator},
    {KELM3D_CUBIC_UV, cubicuv_creator},
    {KELM3D_CYLINDRICAL_UV, cylindricaluv_creator},
    {KELM3D_PLANAR_UV, planaruv_creator},
    {KELM3D_SPHERICAL_UV, sphericaluv_creator},
    {KELM3D_MERGE, merge_creator},
    {KELM3D_UNION, union_creator},
    {KELM3D_INTERSECTION, intersection_creator},
    {KELM3D_DIFFERENCE, difference_creator},
    {KELM3D_ARRAY, array_creator},
    {KELM3D_RADIAL_ARRAY, radialarray_creator},
    {KELM3D_FACET, facet_creator},
    {KELM3D_SUBDIVIDE, subdivide_creator},
    {KELM3D_SMOOTH, smooth_creator},
    {KELM3D_SPIKES, spikes_creator},
    {KELM3D_SURFACE, surface_creator},
    {KELM3D_MIRROR, mirror_creator},
};

}  // namespace

void kelm3d_init() {
  kelm3d_error = 0;
  // Types already registered are skipped, so a creator registered earlier for a built-in type is
  // kept, and a repeated init adds nothing.
  for (const Registration& r : kBuiltin)
    if (!kelm3d_is_registered(r.type)) kelm3d_register_creator(r.type, r.creator);
}

kelm3d_mesh* kelm3d_load_mesh(int source, const void* data, size_t size) {
  if (!data) return nullptr;
  // Source 0 treats data as a file path and ignores size; any other value reads size bytes from
  // memory.
  kelm3d_node* root = source == 0 ? kelm3d_read_graph_file(static_cast<const char*>(data))
                                  : kelm3d_read_graph_memory(data, size);
  if (!root) return nullptr;
  kelm3d_mesh* mesh = kelm3d_process_graph(root);
  // The graph is destroyed whether or not evaluation produced a mesh.
  kelm3d_destroy_graph(root);
  return mesh;
}

void kelm3d_shutdown() {
  kelm3d_unregister_all_creators();
  kelm3d_free_process_store();
  kelm3d_free_node_io_store();
  // Runs last, after the stores have released their own memory through their own functions;
  // kelm3d_error is left as it was.
  kelm3d_free_all();
}
