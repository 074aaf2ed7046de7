# Assembles the executable loader device's three images with ca65/ld65 (the one-sector and the
# four-sector boot loaders and the BASIC-off binary-load file) and writes a C++ source holding
# their bytes. Sets QV_EXELOADER_SOURCE to that source; devices/ compiles it.

find_program(QV_CA65 ca65)
find_program(QV_LD65 ld65)
set(QV_EXELOADER_DIR ${CMAKE_CURRENT_LIST_DIR})
set(QV_EXELOADER_BIN_DIR ${CMAKE_BINARY_DIR}/exeloader)
file(MAKE_DIRECTORY ${QV_EXELOADER_BIN_DIR})
set(QV_EXELOADER_SOURCE ${QV_EXELOADER_BIN_DIR}/exeloaderfirmware.cpp)

# image: source and configuration base name, C++ symbol, exact size.
set(QV_EXELOADER_IMAGES
    "exeloader0700:g_QVFirmwareExeLoader0700:128"
    "exeloaderhs:g_QVFirmwareExeLoaderHiSpeed0700:512"
    "exenobasic:g_QVFirmwareExeLoaderNoBasic:116")
set(QV_EXELOADER_BINS)
set(QV_EXELOADER_EMBED)
foreach(entry ${QV_EXELOADER_IMAGES})
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 name)
  list(GET entry 1 symbol)
  list(GET entry 2 size)
  set(bin ${QV_EXELOADER_BIN_DIR}/${name}.bin)
  add_custom_command(
    OUTPUT ${bin}
    COMMAND ${QV_CA65} -I ${QV_EXELOADER_DIR} -o ${name}.o ${QV_EXELOADER_DIR}/${name}.s
    COMMAND ${QV_LD65} -C ${QV_EXELOADER_DIR}/${name}.cfg -o ${name}.bin -m ${name}.map ${name}.o
    WORKING_DIRECTORY ${QV_EXELOADER_BIN_DIR}
    DEPENDS ${QV_EXELOADER_DIR}/${name}.s ${QV_EXELOADER_DIR}/${name}.cfg ${QV_EXELOADER_DIR}/exeloader.inc
    COMMENT "Assembling the executable loader image ${name}"
    VERBATIM)
  list(APPEND QV_EXELOADER_BINS ${bin})
  list(APPEND QV_EXELOADER_EMBED "${bin}:${symbol}:${size}")
endforeach()
string(REPLACE ";" "|" QV_EXELOADER_EMBED_ARG "${QV_EXELOADER_EMBED}")
add_custom_command(
  OUTPUT ${QV_EXELOADER_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${QV_EXELOADER_SOURCE} -DIMAGES=${QV_EXELOADER_EMBED_ARG}
          -DHEADER=devices/sio/exeloader.h -P ${PROJECT_SOURCE_DIR}/resources/firmware/embed.cmake
  DEPENDS ${QV_EXELOADER_BINS} ${PROJECT_SOURCE_DIR}/resources/firmware/embed.cmake
  COMMENT "Embedding the executable loader images"
  VERBATIM)
