# LWO2 objects as meshes.
kx_add_test(scene_mesh_lwo_test
  SOURCES test_mesh_lwo.cpp
  LIBS kx_scene kx_lwo_writer
  LABELS scene)
