# Inverse kinematics: joints, goals and the solving controller. Trees hold
# themselves (no leak detection); hostile library bytes under an allocation cap.
kx_add_test(scene_ik_test
  SOURCES test_ik.cpp
  LIBS kx_scene
  LABELS scene
  ENV "ASAN_OPTIONS=detect_leaks=0:max_allocation_size_mb=64:allocator_may_return_null=0")

# The sample's scenes hold the sample's chain.
foreach(t scene_sample_test scene_sample_meshes_test)
  if(TARGET ${t})
    target_sources(${t} PRIVATE ${CMAKE_SOURCE_DIR}/tools/mkdemo/ik_content.cpp)
  endif()
endforeach()
if(TARGET scene_sample_test)
  target_sources(scene_sample_test PRIVATE test_sample_ik.cpp)
endif()
