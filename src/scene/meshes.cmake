# Meshes, mesh resources and the nodes that draw them.
set(KX_SCENE_MESH_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Mesh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MeshLWO.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MeshLoaders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MeshResource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Model.cpp
)
