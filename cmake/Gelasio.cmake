# The "Gelasio" face of the account card's figures, from the npm package that scripts/fetch_npm.sh verified
# and unpacked outside the tree (SIL Open Font Licence, its text built in beside the faces). Only the two
# latin faces the card sets are built into the client, as ":/fonts/gelasio/files/...".
set(GELASIO_DIR "${QUORVEL_DEPS_CACHE}/gelasio" CACHE PATH "Verified Gelasio fonts")
if(NOT EXISTS "${GELASIO_DIR}/.verified")
  message(FATAL_ERROR "Gelasio fonts missing in ${GELASIO_DIR}: run scripts/bootstrap.sh")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${GELASIO_DIR}/.verified")

# quorvel_embed_gelasio(<target>): adds the faces and the licence to target's resources.
function(quorvel_embed_gelasio target)
  qt_add_resources(${target} gelasio_fonts
    PREFIX "/fonts/gelasio"
    BASE "${GELASIO_DIR}"
    FILES "${GELASIO_DIR}/files/gelasio-latin-400-normal.woff" "${GELASIO_DIR}/files/gelasio-latin-600-normal.woff"
          "${GELASIO_DIR}/LICENSE")
endfunction()
