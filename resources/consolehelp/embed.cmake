# cmake -DINPUT=consolehelp.txt -DOUTPUT=file.cpp -DHEADER_OUTPUT=dir/core/consolehelp.h -P embed.cmake
# Writes the header declaring kQVConsoleHelp at the document's size, then its bytes through the
# firmware's embedding script.

file(SIZE ${INPUT} size)
file(WRITE ${HEADER_OUTPUT} "// Generated from resources/consolehelp by embed.cmake; do not edit.
#pragma once

#include <base/types.h>

extern const uint8 kQVConsoleHelp[${size}];
")
set(IMAGES "${INPUT}:kQVConsoleHelp:${size}")
set(HEADER core/consolehelp.h)
include(${CMAKE_CURRENT_LIST_DIR}/../firmware/embed.cmake)
