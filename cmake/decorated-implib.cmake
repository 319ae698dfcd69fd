# Writes the 32-bit import library with stdcall-decorated names.
# cmake -DNM=… -DDLLTOOL=… -DDLL=tavcpl.dll -DDEF=api/tavcpl.def -DIMPLIB=libtavcpl.dll.a -P …
#
# The decoration ("@N", the bytes of the arguments) comes from the symbols
# the compiler gave the DLL's functions; the exported names stay undecorated
# (dlltool -k), so the import library binds "_CPL_Open@4" to "CPL_Open".

file(STRINGS ${DEF} def_lines)
set(exports "")
foreach(line ${def_lines})
  string(STRIP "${line}" name)
  if(name MATCHES "^[A-Za-z_][A-Za-z0-9_]*$" AND NOT name STREQUAL "EXPORTS")
    list(APPEND exports ${name})
  endif()
endforeach()

execute_process(COMMAND ${NM} --defined-only -g ${DLL}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE nm_failed)
if(nm_failed)
  message(FATAL_ERROR "${NM} could not read ${DLL}")
endif()
string(REPLACE "\n" ";" symbols "${symbols}")

get_filename_component(dll_name ${DLL} NAME)
set(decorated "LIBRARY ${dll_name}\nEXPORTS\n")
foreach(name ${exports})
  # "T _CPL_Open@4" for stdcall, "T _CPL_GetUSBNumDevices" for cdecl; the
  # stdcall fixup adds an undecorated alias beside the decorated symbol, so
  # the decorated one is looked for first
  set(found "")
  foreach(sym ${symbols})
    if(sym MATCHES " T _${name}(@[0-9]+)$")
      set(found "${name}${CMAKE_MATCH_1}")
      break()
    endif()
  endforeach()
  if(found STREQUAL "")
    foreach(sym ${symbols})
      if(sym MATCHES " T _${name}$")
        set(found "${name}")
        break()
      endif()
    endforeach()
  endif()
  if(found STREQUAL "")
    message(FATAL_ERROR "${dll_name} has no symbol for the export ${name}")
  endif()
  string(APPEND decorated "    ${found}\n")
endforeach()

# run beside the library: dlltool names the library's inner symbols after
# the paths it is given
get_filename_component(implib_dir ${IMPLIB} DIRECTORY)
get_filename_component(implib_name ${IMPLIB} NAME)
file(WRITE ${IMPLIB}.def "${decorated}")
execute_process(COMMAND ${DLLTOOL} -k -d ${implib_name}.def -D ${dll_name} -l ${implib_name}
                WORKING_DIRECTORY ${implib_dir} RESULT_VARIABLE dlltool_failed)
if(dlltool_failed)
  message(FATAL_ERROR "${DLLTOOL} could not write ${IMPLIB}")
endif()
