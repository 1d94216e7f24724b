# The colour library's ES modules that scripts/fetch_npm.sh verified and unpacked outside the tree.
# They are built into the client as resources (":/color_utilities/...") and run in QuickJS.
set(COLOR_UTILITIES_DIR "${QUORVEL_DEPS_CACHE}/color_utilities" CACHE PATH "Verified colour library modules")
if(NOT EXISTS "${COLOR_UTILITIES_DIR}/.verified")
  message(FATAL_ERROR "Colour library missing in ${COLOR_UTILITIES_DIR}: run scripts/bootstrap.sh")
endif()
file(GLOB_RECURSE COLOR_UTILITIES_MODULES "${COLOR_UTILITIES_DIR}/*.js")

# quorvel_embed_color_utilities(<target>): adds the modules to target's resources.
function(quorvel_embed_color_utilities target)
  qt_add_resources(${target} color_utilities
    PREFIX "/color_utilities"
    BASE "${COLOR_UTILITIES_DIR}"
    FILES ${COLOR_UTILITIES_MODULES})
endfunction()
