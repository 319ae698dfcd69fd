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
