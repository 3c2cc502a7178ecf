# Inverse kinematics: joints, goals and the solving controller. Trees hold
# themselves (no leak detection); hostile library bytes under an allocation cap.
kx_add_test(scene_ik_test
  SOURCES test_ik.cpp
  LIBS kx_scene
  LABELS scene
  ENV "ASAN_OPTIONS=detect_leaks=0:max_allocation_size_mb=64:allocator_may_return_null=0")
