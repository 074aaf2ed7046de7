# Assembles the parallel-bus disk hook device's firmware with ca65/ld65 and writes a C++ source
# holding its bytes (g_QVPBIDiskFirmware). Sets QV_PBIDISK_SOURCE to that source; sio/ compiles it.

find_program(QV_CA65 ca65)
find_program(QV_LD65 ld65)
set(QV_PBIDISK_DIR ${CMAKE_CURRENT_LIST_DIR})
set(QV_PBIDISK_BIN_DIR ${CMAKE_BINARY_DIR}/pbidisk)
file(MAKE_DIRECTORY ${QV_PBIDISK_BIN_DIR})
set(QV_PBIDISK_SOURCE ${QV_PBIDISK_BIN_DIR}/pbidiskfirmware.cpp)
add_custom_command(
  OUTPUT ${QV_PBIDISK_BIN_DIR}/pbidisk.bin
  COMMAND ${QV_CA65} -o pbidisk.o ${QV_PBIDISK_DIR}/pbidisk.s
  COMMAND ${QV_LD65} -C ${QV_PBIDISK_DIR}/pbidisk.cfg -o pbidisk.bin -m pbidisk.map pbidisk.o
  WORKING_DIRECTORY ${QV_PBIDISK_BIN_DIR}
  DEPENDS ${QV_PBIDISK_DIR}/pbidisk.s ${QV_PBIDISK_DIR}/pbidisk.cfg
  COMMENT "Assembling the parallel-bus disk hook firmware"
  VERBATIM)
add_custom_command(
  OUTPUT ${QV_PBIDISK_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${QV_PBIDISK_SOURCE}
          -DIMAGES=${QV_PBIDISK_BIN_DIR}/pbidisk.bin:g_QVPBIDiskFirmware:1024
          -DHEADER=sio/cio/pbidisk.h -P ${PROJECT_SOURCE_DIR}/resources/firmware/embed.cmake
  DEPENDS ${QV_PBIDISK_BIN_DIR}/pbidisk.bin ${PROJECT_SOURCE_DIR}/resources/firmware/embed.cmake
  COMMENT "Embedding the parallel-bus disk hook firmware"
  VERBATIM)
