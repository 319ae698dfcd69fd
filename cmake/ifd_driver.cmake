# libifd-tavcpl.so, the coupler as a PC/SC reader: a pcsc-lite reader driver
# (pcsc/) standing on the library's own objects. pcscd loads it, so:
#  - the objects are built again without the sanitizers (pcscd is no
#    sanitized program);
#  - the library inside pcscd has no PC/SC service of its own to call (it
#    would be calling the pcscd it runs in): the build without pcsc-lite's
#    client is taken;
#  - it exports the IFDH entry points and nothing else.
set(TAVCPL_IFD_CORE_SOURCES ${TAVCPL_SOURCES} ${TAVCPL_LOAD_SOURCES})
list(FILTER TAVCPL_IFD_CORE_SOURCES EXCLUDE REGEX "/src/platform/posix/pcsc\\.cpp$")
list(APPEND TAVCPL_IFD_CORE_SOURCES ${PROJECT_SOURCE_DIR}/src/platform/posix/pcsc_none.cpp)
list(REMOVE_DUPLICATES TAVCPL_IFD_CORE_SOURCES)

set(TAVCPL_IFD_SOURCES ${PROJECT_SOURCE_DIR}/pcsc/ifdhandler.cpp ${PROJECT_SOURCE_DIR}/pcsc/log.cpp
                       ${PROJECT_SOURCE_DIR}/pcsc/usb_tty.cpp)
foreach(part atr pseudo_apdu)
  if(EXISTS ${PROJECT_SOURCE_DIR}/pcsc/${part}.cpp)
    list(APPEND TAVCPL_IFD_SOURCES ${PROJECT_SOURCE_DIR}/pcsc/${part}.cpp)
  endif()
endforeach()

add_library(ifd-tavcpl MODULE ${TAVCPL_IFD_SOURCES} ${TAVCPL_IFD_CORE_SOURCES})
target_include_directories(ifd-tavcpl PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src ${TAVCPL_GENERATED_DIR}
                                              ${PROJECT_SOURCE_DIR}/pcsc ${PCSCLITE_INCLUDE_DIRS})
target_compile_definitions(ifd-tavcpl PRIVATE TAVCPL_BUILDING=1)
target_compile_options(ifd-tavcpl PRIVATE -fno-sanitize=all)
file(WRITE ${PROJECT_BINARY_DIR}/ifd-tavcpl.map
     "{\n  global:\n    IFDH*;\n  local: *;\n};\n")
target_link_options(ifd-tavcpl PRIVATE -fno-sanitize=all -Wl,--no-undefined
                    -Wl,--version-script=${PROJECT_BINARY_DIR}/ifd-tavcpl.map)
target_link_libraries(ifd-tavcpl PRIVATE ${CMAKE_DL_LIBS} pthread)
if(LIBUDEV_FOUND)
  target_link_libraries(ifd-tavcpl PRIVATE PkgConfig::LIBUDEV)
endif()
set_target_properties(ifd-tavcpl PROPERTIES PREFIX "lib" OUTPUT_NAME ifd-tavcpl
                                            LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/pcsc)

# Installed: in pcsc-lite's folder of serial drivers, with a sample
# reader.conf.d file, and as the USB bundle pcscd's hot-plug reads, both
# under the install prefix.
if(TAVCPL_INSTALL)
  pkg_get_variable(TAVCPL_PCSC_SERIAL_DIR libpcsclite serialdropdir)
  pkg_get_variable(TAVCPL_PCSC_USB_DIR libpcsclite usbdropdir)
  if(NOT TAVCPL_PCSC_USB_DIR)
    set(TAVCPL_PCSC_USB_DIR /usr/lib/pcsc/drivers)
  endif()
  if(NOT TAVCPL_PCSC_SERIAL_DIR)
    set(TAVCPL_PCSC_SERIAL_DIR ${TAVCPL_PCSC_USB_DIR}/serial)
  endif()
  # pcsc-lite's folders are absolute: they are taken under the prefix
  string(REGEX REPLACE "^/usr/" "" TAVCPL_IFD_USB_DEST "${TAVCPL_PCSC_USB_DIR}")
  string(REGEX REPLACE "^/usr/" "" TAVCPL_IFD_SERIAL_DEST "${TAVCPL_PCSC_SERIAL_DIR}")
  string(REGEX REPLACE "^/" "" TAVCPL_IFD_USB_DEST "${TAVCPL_IFD_USB_DEST}")
  string(REGEX REPLACE "^/" "" TAVCPL_IFD_SERIAL_DEST "${TAVCPL_IFD_SERIAL_DEST}")
  set(TAVCPL_IFD_SERIAL_PATH ${TAVCPL_PCSC_SERIAL_DIR}/libifd-tavcpl.so)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/pcsc/Info.plist.in ${PROJECT_BINARY_DIR}/pcsc/Info.plist @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/pcsc/tavcpl.conf ${PROJECT_BINARY_DIR}/pcsc/tavcpl.conf @ONLY)
  install(TARGETS ifd-tavcpl LIBRARY DESTINATION ${TAVCPL_IFD_SERIAL_DEST})
  install(TARGETS ifd-tavcpl LIBRARY DESTINATION ${TAVCPL_IFD_USB_DEST}/ifd-tavcpl.bundle/Contents/Linux)
  install(FILES ${PROJECT_BINARY_DIR}/pcsc/Info.plist DESTINATION ${TAVCPL_IFD_USB_DEST}/ifd-tavcpl.bundle/Contents)
  install(FILES ${PROJECT_BINARY_DIR}/pcsc/tavcpl.conf DESTINATION ${CMAKE_INSTALL_SYSCONFDIR}/reader.conf.d)
endif()
