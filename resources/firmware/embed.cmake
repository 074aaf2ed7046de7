# cmake -DOUTPUT=file.cpp -DIMAGES="bin:symbol:size|..." [-DHEADER=dir/header.h] -P embed.cmake
# Writes the images as constant byte arrays; an image of another size than expected fails.

set(text "// Generated from resources/firmware by embed.cmake; do not edit.\n")
if(NOT HEADER)
  set(HEADER core/firmwareimages.h)
endif()
string(APPEND text "#include <${HEADER}>\n")
# cmake -DOUTPUT=file.cpp -DIMAGES="bin:symbol:size|..." -P embed.cmake
# (-DHEADER=folder/file.h: a further header declaring the symbols)
# Writes the images as constant byte arrays; an image of another size than expected fails.

set(text "// Generated from resources/firmware by embed.cmake; do not edit.\n")
string(APPEND text "#include <core/firmwareimages.h>\n")
if(DEFINED HEADER)
  string(APPEND text "#include <${HEADER}>\n")
endif()
string(REPLACE "|" ";" images "${IMAGES}")
foreach(entry ${images})
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 bin)
  list(GET entry 1 symbol)
  list(GET entry 2 size)
  file(SIZE ${bin} actual)
  if(NOT actual EQUAL size)
    message(FATAL_ERROR "${bin} holds ${actual} bytes, expected ${size}")
  endif()
  file(READ ${bin} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(REPEAT "0x..," 16 line)        # 16 bytes per line
  string(REGEX REPLACE "(${line})" "\\1\n    " hex "${hex}")
  string(APPEND text "\nconst uint8 ${symbol}[${size}] = {\n    ${hex}\n};\n")
endforeach()
file(WRITE ${OUTPUT} "${text}")
