# The API reference: `cmake --build build --target docs` renders the public
# headers with Doxygen into build/docs/html (open index.html). Every warning,
# an undocumented export or argument among them, fails the target.
find_package(Doxygen QUIET)
set(TAVCPL_DOCS_DIR ${PROJECT_BINARY_DIR}/docs)
if(DOXYGEN_FOUND)
  configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${TAVCPL_DOCS_DIR}/Doxyfile @ONLY)
  add_custom_target(docs
    COMMAND Doxygen::doxygen ${TAVCPL_DOCS_DIR}/Doxyfile
    WORKING_DIRECTORY ${TAVCPL_DOCS_DIR}
    COMMENT "API reference: ${TAVCPL_DOCS_DIR}/html/index.html"
    VERBATIM)
else()
  add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -E echo "docs: doxygen not found (Debian: doxygen; scripts/deps installs it)"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()
