# Assembles the built-in operating systems with ca65/ld65 (Debian package cc65) and writes a
# C++ source holding their bytes. Sets QV_FIRMWARE_SOURCE to that source; core/ compiles it.

find_program(QV_CA65 ca65)
find_program(QV_LD65 ld65)
if(NOT QV_CA65 OR NOT QV_LD65)
  message(FATAL_ERROR "ca65 and ld65 are needed to assemble the built-in firmware: install the "
                      "Debian package cc65 (scripts/setup.sh does).")
endif()

set(QV_FIRMWARE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(QV_FIRMWARE_BIN_DIR ${CMAKE_BINARY_DIR}/firmware)
file(MAKE_DIRECTORY ${QV_FIRMWARE_BIN_DIR})
file(GLOB QV_FIRMWARE_INPUTS CONFIGURE_DEPENDS
     ${QV_FIRMWARE_DIR}/*.s ${QV_FIRMWARE_DIR}/*.inc ${QV_FIRMWARE_DIR}/*.cfg)

# image: source and linker configuration base name; the C++ symbol and the exact size.
set(QV_FIRMWARE_IMAGES
    "os800:kQVFirmwareKernel800:10240"
    "osxl:kQVFirmwareKernelXL:16384"
    "nokernel:kQVFirmwareNoKernel:16384"
    "os5200:kQVFirmwareKernel5200:2048"
    "no5200:kQVFirmwareNo5200:4096"
    "nogame:kQVFirmwareNoGame:8192"
    "basic:kQVFirmwareBasic:8192"
    "snaploader:kQVFirmwareSnapLoader:1024")

set(QV_FIRMWARE_BINS)
set(QV_FIRMWARE_EMBED)
foreach(entry ${QV_FIRMWARE_IMAGES})
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 name)
  set(bin ${QV_FIRMWARE_BIN_DIR}/${name}.bin)
  add_custom_command(
    OUTPUT ${bin}
    COMMAND ${QV_CA65} -I ${QV_FIRMWARE_DIR} -o ${name}.o ${QV_FIRMWARE_DIR}/${name}.s
    COMMAND ${QV_LD65} -C ${QV_FIRMWARE_DIR}/${name}.cfg -o ${name}.bin -m ${name}.map ${name}.o
    WORKING_DIRECTORY ${QV_FIRMWARE_BIN_DIR}
    DEPENDS ${QV_FIRMWARE_INPUTS}
    COMMENT "Assembling firmware ${name}"
    VERBATIM)
  list(APPEND QV_FIRMWARE_BINS ${bin})
  list(GET entry 1 symbol)
  list(GET entry 2 size)
  list(APPEND QV_FIRMWARE_EMBED "${bin}:${symbol}:${size}")
endforeach()

# The 850's relocator (its first 384 bytes reach the computer as boot sectors, which the map
# is checked for) and its R: handler, linked at two origins so that the address words can be
# listed for relocation (850image.py).
set(QV_850_RELOCATOR ${QV_FIRMWARE_BIN_DIR}/850relocator.bin)
add_custom_command(
  OUTPUT ${QV_850_RELOCATOR}
  COMMAND ${QV_CA65} -I ${QV_FIRMWARE_DIR} -o 850relocator.o ${QV_FIRMWARE_DIR}/850relocator.s
  COMMAND ${QV_LD65} -C ${QV_FIRMWARE_DIR}/850relocator.cfg -o 850relocator.linked -m 850relocator.map
          850relocator.o
  COMMAND ${QV_PYTHON3} ${QV_FIRMWARE_DIR}/850image.py relocator 850relocator.map 850relocator.linked
          ${QV_850_RELOCATOR} 384
  WORKING_DIRECTORY ${QV_FIRMWARE_BIN_DIR}
  DEPENDS ${QV_FIRMWARE_INPUTS} ${QV_FIRMWARE_DIR}/850image.py
  COMMENT "Assembling firmware 850relocator"
  VERBATIM)
set(QV_850_HANDLER ${QV_FIRMWARE_BIN_DIR}/850handler.bin)
add_custom_command(
  OUTPUT ${QV_850_HANDLER}
  COMMAND ${QV_CA65} -I ${QV_FIRMWARE_DIR} -o 850handler.o ${QV_FIRMWARE_DIR}/850handler.s
  COMMAND ${QV_LD65} -C ${QV_FIRMWARE_DIR}/850handler.cfg -S 0x4000 -o 850handler.4000 -m 850handler.map
          850handler.o
  COMMAND ${QV_LD65} -C ${QV_FIRMWARE_DIR}/850handler.cfg -S 0x5000 -o 850handler.5000 850handler.o
  COMMAND ${QV_PYTHON3} ${QV_FIRMWARE_DIR}/850image.py handler 850handler.4000 850handler.5000 0x1000
          ${QV_850_HANDLER} 2048
  WORKING_DIRECTORY ${QV_FIRMWARE_BIN_DIR}
  DEPENDS ${QV_FIRMWARE_INPUTS} ${QV_FIRMWARE_DIR}/850image.py
  COMMENT "Assembling firmware 850handler"
  VERBATIM)
list(APPEND QV_FIRMWARE_BINS ${QV_850_RELOCATOR} ${QV_850_HANDLER})
list(APPEND QV_FIRMWARE_EMBED "${QV_850_RELOCATOR}:kQVFirmware850Relocator:384"
     "${QV_850_HANDLER}:kQVFirmware850Handler:2048")

set(QV_FIRMWARE_SOURCE ${QV_FIRMWARE_BIN_DIR}/firmwareimages.cpp)
string(REPLACE ";" "|" QV_FIRMWARE_EMBED_ARG "${QV_FIRMWARE_EMBED}")
add_custom_command(
  OUTPUT ${QV_FIRMWARE_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${QV_FIRMWARE_SOURCE} -DIMAGES=${QV_FIRMWARE_EMBED_ARG}
          -P ${QV_FIRMWARE_DIR}/embed.cmake
  DEPENDS ${QV_FIRMWARE_BINS} ${QV_FIRMWARE_DIR}/embed.cmake
  COMMENT "Embedding the firmware images"
  VERBATIM)
