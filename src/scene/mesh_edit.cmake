# Controllers that edit single faces (Bevel, Extrude) or make a mesh lag
# behind its node (VectorSlime, LazyPoints).
set(KX_SCENE_MESH_EDIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/MeshEditControllers.cpp
)
