# quorvel_layer(<name> [LIBS <lib>...]): a layer library (shared with QUORVEL_SHARED_LAYERS). Its sources are
# named by the CMakeLists.txt of each folder (target_sources), so a file's layer is written next to it; a layer
# with no sources yet still exists so that the layers above it can link it.
function(quorvel_layer name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  set(stub "${CMAKE_CURRENT_BINARY_DIR}/${name}_layer.cpp")
  file(CONFIGURE OUTPUT "${stub}" CONTENT "// The ${name} layer.\n")
  add_library(${name} ${QUORVEL_LIB_KIND} "${stub}")
  # No <name>_EXPORTS macro: nothing uses it, and a define of its own would make the layers' shared precompiled
  # header unusable for everything else.
  set_target_properties(${name} PROPERTIES DEFINE_SYMBOL "")
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/app")
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  quorvel_warnings(${name})
endfunction()

# quorvel_add_folders(<dir>...): the folders that exist and name their sources.
function(quorvel_add_folders)
  foreach(dir IN LISTS ARGN)
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
