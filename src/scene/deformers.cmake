# Controllers that deform their owner model's mesh.
set(KX_SCENE_DEFORMER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/MeshController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Deformers.cpp
)
