# Windows DLL: the .def file names every export, undecorated, so 32-bit hosts
# find "CPL_Open" whatever calling convention the function uses.
target_sources(tavcpl PRIVATE ${CMAKE_SOURCE_DIR}/api/tavcpl.def)
set_target_properties(tavcpl PROPERTIES PREFIX "" OUTPUT_NAME tavcpl)
target_link_options(tavcpl PRIVATE -static-libgcc -static-libstdc++ -Wl,--enable-stdcall-fixup
                    -Wl,-Bstatic -lwinpthread -Wl,-Bdynamic)
target_link_libraries(tavcpl PRIVATE setupapi winscard)
