# The project's version is the one of project(tavcpl VERSION …); everything
# that shows a version takes it from there:
#  - generated/tavcpl_version.h (TAVCPL_GENERATED_DIR): the library's banner,
#    and on Windows the DLL's version resource (TAVCPL_VERSION_RC and
#    TAVCPL_VERSION_STRING), which a resource compiler includes as it is;
#  - the manual pages' .TH lines, written to man/ of the build
#    (TAVCPL_MAN_DIR), from where they are installed;
#  - the tool's --version (a compile definition, tools/CMakeLists.txt).
# The copies that cannot be written from here, python/ (installed by pip
# without CMake) and debian/changelog, are checked against it by the test
# install.one_version.
set(TAVCPL_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/cmake/version.h.in ${TAVCPL_GENERATED_DIR}/tavcpl_version.h @ONLY)

set(TAVCPL_MAN_DIR ${PROJECT_BINARY_DIR}/man)
foreach(page tavcpl.1 tavcpl-sim.1)
  configure_file(${PROJECT_SOURCE_DIR}/man/${page} ${TAVCPL_MAN_DIR}/${page} @ONLY)
endforeach()
