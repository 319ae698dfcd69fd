# Writes the Windows zip of one architecture (run by the `zip` target):
#   tavcpl-VERSION-ARCH/
#     bin/tavcpl.dll           bin/tavcpl.exe (when the build made the tool)
#     lib/libtavcpl.dll.a      MinGW's import library
#     lib/tavcpl.lib           the import library an MSVC linker takes
#     lib/tavcpl.def           the export list
#     include/tavcpl.h  include/tavcpl.hpp
#     README.txt
# cmake -DLLVM_DLLTOOL=… -DSTRIP=… -DMACHINE=i386|i386:x86-64 -DCOFF_DEF=… -DDLL=… -DIMPLIB=… -DDEF=…
#       -DINCLUDE=… -DREADME=… -DVERSION=… -DARCH=… -DTOOL=… -DZIP=… -P windows-zip.cmake

if(NOT LLVM_DLLTOOL)
  message(FATAL_ERROR "llvm-dlltool not found (Debian: apt-get install llvm); it writes tavcpl.lib")
endif()

get_filename_component(out ${ZIP} DIRECTORY)
set(name tavcpl-${VERSION}-${ARCH})
set(stage ${out}/zip-stage)
set(top ${stage}/${name})
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${top}/bin ${top}/lib ${top}/include)

file(COPY ${DLL} DESTINATION ${top}/bin)
# the debugging sections stay in the build's DLL and tool; users get the code
if(STRIP)
  get_filename_component(dll_name ${DLL} NAME)
  execute_process(COMMAND ${STRIP} --strip-debug ${top}/bin/${dll_name} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${STRIP} could not strip ${dll_name}")
  endif()
endif()
if(EXISTS ${TOOL})
  file(COPY ${TOOL} DESTINATION ${top}/bin)
  if(STRIP)
    execute_process(COMMAND ${STRIP} --strip-debug ${top}/bin/tavcpl.exe RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${STRIP} could not strip tavcpl.exe")
    endif()
  endif()
  set(TOOL_LINE "\n  bin\\tavcpl.exe        the command-line tool (tavcpl.exe --help); --sim, --trace and\n                        watch --devices are the Linux tool's only")
else()
  set(TOOL_LINE "")
endif()
file(COPY ${IMPLIB} DESTINATION ${top}/lib)
file(COPY ${DEF} DESTINATION ${top}/lib)
file(COPY ${INCLUDE}/tavcpl.h ${INCLUDE}/tavcpl.hpp DESTINATION ${top}/include)

# The COFF import library. On 32-bit Windows the .def given holds the stdcall
# decorations (CPL_Open@4) the callers' symbols carry; -k makes them import
# the undecorated names the DLL exports.
set(kill "")
if(MACHINE STREQUAL "i386")
  set(kill -k)
endif()
# It stays in the build folder too, beside MinGW's.
execute_process(COMMAND ${LLVM_DLLTOOL} -m ${MACHINE} ${kill} -d ${COFF_DEF} -D tavcpl.dll -l ${out}/tavcpl.lib
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${LLVM_DLLTOOL} could not write tavcpl.lib from ${COFF_DEF}")
endif()
file(COPY ${out}/tavcpl.lib DESTINATION ${top}/lib)

configure_file(${README} ${top}/README.txt @ONLY NEWLINE_STYLE CRLF)

file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip ${name}
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not write ${ZIP}")
endif()
file(REMOVE_RECURSE ${stage})
message(STATUS "zip: ${ZIP}")
