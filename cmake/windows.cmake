# Windows DLL: the .def file names every export, undecorated, so 32-bit hosts
# find "CPL_Open" whatever calling convention the function uses.
target_sources(tavcpl PRIVATE ${PROJECT_SOURCE_DIR}/api/tavcpl.def)
set_target_properties(tavcpl PROPERTIES PREFIX "" OUTPUT_NAME tavcpl)
# -static takes libgcc, libstdc++ and winpthread into the DLL, so that it
# needs nothing beyond the system's own DLLs. The stdcall fixup lets the
# undecorated .def names bind to the "_Name@N" symbols of 32-bit stdcall.
target_link_options(tavcpl PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--enable-stdcall-fixup)
target_link_libraries(tavcpl PRIVATE setupapi winscard user32 advapi32 kernel32)

# The import library the linker writes from the .def knows only the
# undecorated names, which a 32-bit C caller declaring the functions
# __stdcall ("_CPL_Open@4") cannot link against. Replace it by one with the
# decorated names that imports the undecorated ones.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_custom_command(TARGET tavcpl POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DDLLTOOL=${CMAKE_DLLTOOL}
            -DDLL=$<TARGET_FILE:tavcpl> -DDEF=${PROJECT_SOURCE_DIR}/api/tavcpl.def
            -DIMPLIB=$<TARGET_LINKER_FILE:tavcpl>
            -P ${PROJECT_SOURCE_DIR}/cmake/decorated-implib.cmake
    VERBATIM)
endif()

# The version resource: file and product version and the description, from
# the project's version.
enable_language(RC)
set(TAVCPL_DOTTED_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
set(TAVCPL_DESCRIPTION "tavcpl contactless coupler library")
configure_file(${PROJECT_SOURCE_DIR}/cmake/tavcpl.rc.in ${PROJECT_BINARY_DIR}/tavcpl.rc @ONLY)
target_sources(tavcpl PRIVATE ${PROJECT_BINARY_DIR}/tavcpl.rc)

# `cmake --build … --target zip`: tavcpl-VERSION-win32.zip or -win64.zip with
# the DLL, the .def, both import libraries (MinGW's and one an MSVC linker
# takes, written by llvm-dlltool from the .def, also left in the build folder
# as tavcpl.lib), the headers and a README; the tool tavcpl.exe too when the
# build made one.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(TAVCPL_ZIP_ARCH win32)
  set(TAVCPL_COFF_MACHINE i386)
  # the names with their stdcall decoration, which 32-bit C callers ask for
  set(TAVCPL_COFF_DEF $<TARGET_LINKER_FILE:tavcpl>.def)
else()
  set(TAVCPL_ZIP_ARCH win64)
  set(TAVCPL_COFF_MACHINE i386:x86-64)
  set(TAVCPL_COFF_DEF ${PROJECT_SOURCE_DIR}/api/tavcpl.def)
endif()
find_program(TAVCPL_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14
             DOC "llvm-dlltool, for the import library MSVC links against (Debian: llvm)")
set(TAVCPL_ZIP ${PROJECT_BINARY_DIR}/tavcpl-${TAVCPL_DOTTED_VERSION}-${TAVCPL_ZIP_ARCH}.zip)
add_custom_target(zip
  COMMAND ${CMAKE_COMMAND} -DLLVM_DLLTOOL=${TAVCPL_LLVM_DLLTOOL} -DSTRIP=${CMAKE_STRIP} -DMACHINE=${TAVCPL_COFF_MACHINE}
          -DCOFF_DEF=${TAVCPL_COFF_DEF} -DDLL=$<TARGET_FILE:tavcpl> -DIMPLIB=$<TARGET_LINKER_FILE:tavcpl>
          -DDEF=${PROJECT_SOURCE_DIR}/api/tavcpl.def -DINCLUDE=${PROJECT_SOURCE_DIR}/include
          -DREADME=${PROJECT_SOURCE_DIR}/cmake/windows-zip-readme.txt.in
          -DVERSION=${TAVCPL_DOTTED_VERSION} -DARCH=${TAVCPL_ZIP_ARCH}
          -DTOOL=${PROJECT_BINARY_DIR}/tavcpl.exe -DZIP=${TAVCPL_ZIP}
          -P ${PROJECT_SOURCE_DIR}/cmake/windows-zip.cmake
  DEPENDS tavcpl
  VERBATIM)
# The tool goes in when the build makes it for Windows: once every target is
# known, the zip waits for it.
function(tavcpl_zip_waits_for_the_tool)
  if(TARGET tavcpl-cli)
    add_dependencies(zip tavcpl-cli)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL tavcpl_zip_waits_for_the_tool)
