# Synthesises the stock samples (resources/samples/synthesize.py, plain python) and writes a C++
# source holding their bytes. Sets QV_SAMPLES_SOURCE to that source; core/ compiles it.

find_program(QV_SAMPLES_PYTHON python3 REQUIRED)
set(QV_SAMPLES_DIR ${PROJECT_SOURCE_DIR}/resources/samples)
set(QV_SAMPLES_BIN_DIR ${CMAKE_BINARY_DIR}/samples)

# resource name: C++ symbol, bytes.
set(QV_SAMPLES
    "audio_disk_spin:kQVSampleDiskSpin:63920"
    "audio_track_step:kQVSampleTrackStep:3836"
    "audio_track_step_2:kQVSampleTrackStep2:6392"
    "audio_track_step_3:kQVSampleTrackStep3:5112"
    "audio_speaker_click:kQVSampleSpeakerClick:1280"
    "audio_1030relay:kQVSample1030Relay:2556"
    "audio_printer_1029_pin:kQVSample1029Pin:512"
    "audio_printer_1029_platen:kQVSample1029Platen:12784"
    "audio_printer_1029_retract:kQVSample1029Retract:19176"
    "audio_printer_1029_home:kQVSample1029Home:6392"
    "audio_printer_1025_feed:kQVSample1025Feed:25568")

set(QV_SAMPLES_RAWS)
set(QV_SAMPLES_EMBED)
foreach(entry ${QV_SAMPLES})
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 name)
  list(GET entry 1 symbol)
  list(GET entry 2 size)
  list(APPEND QV_SAMPLES_RAWS ${QV_SAMPLES_BIN_DIR}/${name}.raw)
  list(APPEND QV_SAMPLES_EMBED "${QV_SAMPLES_BIN_DIR}/${name}.raw:${symbol}:${size}")
endforeach()

add_custom_command(
  OUTPUT ${QV_SAMPLES_RAWS}
  COMMAND ${QV_SAMPLES_PYTHON} ${QV_SAMPLES_DIR}/synthesize.py ${QV_SAMPLES_BIN_DIR}
  DEPENDS ${QV_SAMPLES_DIR}/synthesize.py
  COMMENT "Synthesising the stock samples"
  VERBATIM)

set(QV_SAMPLES_SOURCE ${QV_SAMPLES_BIN_DIR}/stocksamples.cpp)
string(REPLACE ";" "|" QV_SAMPLES_EMBED_ARG "${QV_SAMPLES_EMBED}")
add_custom_command(
  OUTPUT ${QV_SAMPLES_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${QV_SAMPLES_SOURCE} -DIMAGES=${QV_SAMPLES_EMBED_ARG}
          -DHEADER=core/stocksamples.h -P ${PROJECT_SOURCE_DIR}/resources/firmware/embed.cmake
  DEPENDS ${QV_SAMPLES_RAWS} ${PROJECT_SOURCE_DIR}/resources/firmware/embed.cmake
  COMMENT "Embedding the stock samples"
  VERBATIM)
