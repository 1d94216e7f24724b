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

# quorvel_add_folders(<dir>...): the folders that name their sources; each must have its list.
function(quorvel_add_folders)
  foreach(dir IN LISTS ARGN)
    # A folder named here without its list would leave its sources out of every layer without a word.
    if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
      message(FATAL_ERROR "quorvel_add_folders: ${dir} has no CMakeLists.txt")
    endif()
    add_subdirectory(${dir})
  endforeach()
endfunction()
