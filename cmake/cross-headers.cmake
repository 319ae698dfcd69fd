# CLI11::CLI11 and nlohmann_json::nlohmann_json for a cross build (MinGW):
# both are header-only, so the build machine's headers serve any target.
# They are taken from the cross root when a copy is there, else from the
# build machine's /usr/include (Debian: libcli11-dev, nlohmann-json3-dev).
# Only their own folders (CLI/, nlohmann/) are put on the include path,
# linked into the build folder: /usr/include itself would put the build
# machine's C library headers ahead of the target's. No library is taken.

function(tavcpl_cross_header target header folder)
  set(root TAVCPL_${target}_INCLUDE_DIR)
  find_path(${root} ${header} DOC "the folder holding ${header}, for the cross build")
  if(NOT ${root})
    # a NOTFOUND result is searched again, on the build machine this time
    find_path(${root} ${header} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  endif()
  if(NOT ${root})
    message(FATAL_ERROR "${header} not found for the cross build (Debian: ${ARGN})")
  endif()
  set(stage ${PROJECT_BINARY_DIR}/cross-headers/${target})
  file(MAKE_DIRECTORY ${stage})
  file(CREATE_LINK ${${root}}/${folder} ${stage}/${folder} SYMBOLIC)
  set(${target}_HEADERS ${stage} PARENT_SCOPE)
  set(${target}_FOUND_IN ${${root}} PARENT_SCOPE)
endfunction()

if(NOT TARGET CLI11::CLI11)
  tavcpl_cross_header(CLI11 CLI/CLI.hpp CLI libcli11-dev)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${CLI11_HEADERS})
endif()

if(NOT TARGET nlohmann_json::nlohmann_json)
  tavcpl_cross_header(nlohmann_json nlohmann/json.hpp nlohmann nlohmann-json3-dev)
  # the tool is written for version 3
  file(STRINGS ${nlohmann_json_FOUND_IN}/nlohmann/detail/abi_macros.hpp major
       REGEX "#define NLOHMANN_JSON_VERSION_MAJOR ")
  if(NOT major MATCHES "MAJOR 3( |$)")
    message(FATAL_ERROR "nlohmann-json in ${nlohmann_json_FOUND_IN} is not version 3: ${major}")
  endif()
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${nlohmann_json_HEADERS})
endif()
