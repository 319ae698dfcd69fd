# What `cmake --install` puts under the prefix: the library with its headers,
# pkg-config file and CMake package; with the tools, tavcpl and tavcpl-sim
# with their manual pages, the stub library and the udev rule.
include(CMakePackageConfigHelpers)

set(TAVCPL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tavcpl)
# The stub takes every open once it is on the library search path, so it is
# kept in a folder of its own that no host searches unless told to.
set(TAVCPL_STUB_DIR ${CMAKE_INSTALL_LIBDIR}/tavcpl/stub)
set(TAVCPL_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
    "Where the coupler's udev rule goes, under the prefix unless absolute")

install(TARGETS tavcpl EXPORT tavcplTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# tavcpl.hpp is the C++23 face of the same API, header-only: nothing of C++
# crosses the library's boundary.
install(FILES ${PROJECT_SOURCE_DIR}/include/tavcpl.h ${PROJECT_SOURCE_DIR}/include/tavcpl.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT tavcplTargets NAMESPACE tavcpl:: FILE tavcplTargets.cmake DESTINATION ${TAVCPL_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tavcplConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/tavcplConfig.cmake
                              INSTALL_DESTINATION ${TAVCPL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tavcplConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tavcplConfig.cmake ${PROJECT_BINARY_DIR}/tavcplConfigVersion.cmake
        DESTINATION ${TAVCPL_CMAKE_DIR})

# tavcpl.pc names the prefix the files go to, which `cmake --install --prefix`
# may choose after the configuration: the file is written at install time.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(TAVCPL_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(TAVCPL_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(TAVCPL_PC_DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
else()
  set(TAVCPL_PC_DESTINATION "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()
set(TAVCPL_PC_PREFIX "@CMAKE_INSTALL_PREFIX@")  # filled in by the install step below
configure_file(${PROJECT_SOURCE_DIR}/cmake/tavcpl.pc.in ${PROJECT_BINARY_DIR}/tavcpl.pc.template @ONLY)
install(CODE "
  configure_file(\"${PROJECT_BINARY_DIR}/tavcpl.pc.template\" \"${PROJECT_BINARY_DIR}/pkgconfig/tavcpl.pc\" @ONLY)
  file(INSTALL \"${PROJECT_BINARY_DIR}/pkgconfig/tavcpl.pc\" DESTINATION \"${TAVCPL_PC_DESTINATION}\")
")

if(TAVCPL_TOOLS AND NOT WIN32)
  # The installed programs find the installed library wherever the prefix is.
  file(RELATIVE_PATH TAVCPL_BIN_TO_LIB /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
  set_target_properties(tavcpl-cli PROPERTIES INSTALL_RPATH "$ORIGIN/${TAVCPL_BIN_TO_LIB}")
  install(TARGETS tavcpl-cli tavcpl-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Under /usr the library is on the loader's own path, and a RUNPATH there
  # is wrong (Debian's policy refuses it): taken out at install time, when
  # the prefix is known (cmake --install --prefix may change it).
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      foreach(program tavcpl tavcpl-sim)
        file(RPATH_REMOVE FILE \"\$ENV{DESTDIR}/usr/${CMAKE_INSTALL_BINDIR}/\${program}\")
      endforeach()
    endif()
  ")
  install(TARGETS cpl LIBRARY DESTINATION ${TAVCPL_STUB_DIR})
  install(FILES ${TAVCPL_MAN_DIR}/tavcpl.1 ${TAVCPL_MAN_DIR}/tavcpl-sim.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/udev/70-tavcpl.rules DESTINATION ${TAVCPL_UDEV_RULES_DIR})
  # the Wireshark dissector, where Wireshark looks for Lua plugins under the prefix
  install(FILES ${PROJECT_BINARY_DIR}/wireshark/tavcpl.lua DESTINATION ${CMAKE_INSTALL_LIBDIR}/wireshark/plugins)
endif()
