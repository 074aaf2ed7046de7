# Assembles the music player programs with ca65/ld65 and writes a C++ source holding their
# bytes. Sets QV_MUSIC_PLAYER_SOURCE to that source; chips/ compiles it.

find_program(QV_CA65 ca65)
find_program(QV_LD65 ld65)
if(NOT QV_CA65 OR NOT QV_LD65)
  message(FATAL_ERROR "ca65 and ld65 are needed to assemble the music players: install the "
                      "Debian package cc65 (scripts/setup.sh does).")
endif()

set(QV_MUSIC_DIR ${PROJECT_SOURCE_DIR}/resources/music)
set(QV_MUSIC_BIN_DIR ${CMAKE_BINARY_DIR}/music)
file(MAKE_DIRECTORY ${QV_MUSIC_BIN_DIR})
file(GLOB QV_MUSIC_INPUTS CONFIGURE_DEPENDS ${QV_MUSIC_DIR}/*.s ${QV_MUSIC_DIR}/*.inc ${QV_MUSIC_DIR}/*.cfg)

# image: output name, source, assembler define (or -), C++ symbol, exact size.
set(QV_MUSIC_IMAGES
    "sapb:songplayer:-:kQVSAPPlayerTypeB:414"
    "sapc:songplayer:TYPE_C:kQVSAPPlayerTypeC:429"
    "sapdntsc:dplayer:NTSC_IMAGE:kQVSAPPlayerTypeDNTSC:454"
    "sapdpal:dplayer:-:kQVSAPPlayerTypeDPAL:478"
    "sapdnone:dplayer:NO_PLAYER:kQVSAPPlayerTypeDNoPlayer:193"
    "sapr:rplayer:-:kQVSAPPlayerTypeR:713"
    "vgmfront:vgmfront:-:kQVVGMFrontEnd:329")

set(QV_MUSIC_BINS)
set(QV_MUSIC_EMBED)
foreach(entry ${QV_MUSIC_IMAGES})
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 name)
  list(GET entry 1 source)
  list(GET entry 2 define)
  if(define STREQUAL "-")
    set(defargs)
  else()
    set(defargs -D ${define})
  endif()
  set(bin ${QV_MUSIC_BIN_DIR}/${name}.bin)
  add_custom_command(
    OUTPUT ${bin}
    COMMAND ${QV_CA65} ${defargs} -I ${QV_MUSIC_DIR} -o ${name}.o ${QV_MUSIC_DIR}/${source}.s
    COMMAND ${QV_LD65} -C ${QV_MUSIC_DIR}/image.cfg -o ${name}.bin -m ${name}.map ${name}.o
    WORKING_DIRECTORY ${QV_MUSIC_BIN_DIR}
    DEPENDS ${QV_MUSIC_INPUTS}
    COMMENT "Assembling music player ${name}"
    VERBATIM)
  list(APPEND QV_MUSIC_BINS ${bin})
  list(GET entry 3 symbol)
  list(GET entry 4 size)
  list(APPEND QV_MUSIC_EMBED "${bin}:${symbol}:${size}")
endforeach()

set(QV_MUSIC_PLAYER_SOURCE ${QV_MUSIC_BIN_DIR}/musicplayerimages.cpp)
string(REPLACE ";" "|" QV_MUSIC_EMBED_ARG "${QV_MUSIC_EMBED}")
add_custom_command(
  OUTPUT ${QV_MUSIC_PLAYER_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${QV_MUSIC_PLAYER_SOURCE} -DIMAGES=${QV_MUSIC_EMBED_ARG}
          -DHEADER=chips/audio/music/playerimages.h -P ${PROJECT_SOURCE_DIR}/resources/firmware/embed.cmake
  DEPENDS ${QV_MUSIC_BINS} ${PROJECT_SOURCE_DIR}/resources/firmware/embed.cmake
  COMMENT "Embedding the music player images"
  VERBATIM)
