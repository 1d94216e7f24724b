# QuickJS from the sources that scripts/fetch_npm.sh verified and unpacked outside the tree.
set(QUORVEL_DEPS_CACHE "$ENV{QUORVEL_DEPS_CACHE}")
if(NOT QUORVEL_DEPS_CACHE)
  if(DEFINED ENV{XDG_CACHE_HOME})
    set(QUORVEL_DEPS_CACHE "$ENV{XDG_CACHE_HOME}/quorvel-deps")
  else()
    set(QUORVEL_DEPS_CACHE "$ENV{HOME}/.cache/quorvel-deps")
  endif()
endif()
set(QUICKJS_DIR "${QUORVEL_DEPS_CACHE}/quickjs" CACHE PATH "Verified QuickJS sources")
if(NOT EXISTS "${QUICKJS_DIR}/.verified")
  message(FATAL_ERROR "QuickJS sources missing in ${QUICKJS_DIR}: run scripts/bootstrap.sh")
endif()
file(READ "${QUICKJS_DIR}/VERSION" QUICKJS_VERSION)
string(STRIP "${QUICKJS_VERSION}" QUICKJS_VERSION)
add_library(quickjs STATIC
  "${QUICKJS_DIR}/quickjs.c" "${QUICKJS_DIR}/libregexp.c" "${QUICKJS_DIR}/libunicode.c"
  "${QUICKJS_DIR}/cutils.c" "${QUICKJS_DIR}/libbf.c")
target_include_directories(quickjs SYSTEM PUBLIC "${QUICKJS_DIR}")
target_compile_definitions(quickjs PRIVATE _GNU_SOURCE CONFIG_VERSION="${QUICKJS_VERSION}" CONFIG_BIGNUM)
target_compile_options(quickjs PRIVATE -w)
if(QUORVEL_SANITIZE)
  # The pinned engine has undefined behaviour we cannot patch: its reports are recoverable so that the
  # suppressions in scripts/sanitizers/ubsan.supp can name them; anything else still halts.
  target_compile_options(quickjs PRIVATE -fsanitize-recover=undefined)
endif()
# Its files share static names, so they cannot be compiled in one batch.
set_target_properties(quickjs PROPERTIES POSITION_INDEPENDENT_CODE ON C_STANDARD 11 UNITY_BUILD OFF)
target_link_libraries(quickjs PUBLIC m Threads::Threads ${CMAKE_DL_LIBS})
