# Test kernels written in 6502 assembly, assembled with ca65 and linked with ld65 (Debian's
# cc65) at build time.
#
#   qv_add_test_rom(<output variable> NAME <name> SOURCE <file.s> CONFIG <file.cfg> OUTPUT_DIR <dir>
#                   [SUFFIX <.ext>] [LABELS] [LISTING])
#
# assembles SOURCE (with its folder on the include path), links it with CONFIG into
# <dir>/<name>.rom (or <name><SUFFIX>, e.g. a disk image) and appends that path to the output
# variable. LABELS also writes ld65's label file <dir>/<name>.lbl ("al 00C01F .main" lines);
# LISTING ca65's listing <dir>/<name>.lst (offsets within each segment).
find_program(QV_CA65 ca65)
find_program(QV_LD65 ld65)

function(qv_add_test_rom out_var)
  cmake_parse_arguments(ROM "LABELS;LISTING" "NAME;SOURCE;CONFIG;OUTPUT_DIR;SUFFIX" "" ${ARGN})
  if(NOT ROM_SUFFIX)
    set(ROM_SUFFIX .rom)
  endif()
  if(NOT QV_CA65 OR NOT QV_LD65)
    message(FATAL_ERROR "ca65 and ld65 (package cc65) are needed for the test kernels")
  endif()
  get_filename_component(include_dir ${ROM_SOURCE} DIRECTORY)
  file(GLOB includes CONFIGURE_DEPENDS ${include_dir}/*.inc)
  set(object ${ROM_OUTPUT_DIR}/${ROM_NAME}.o)
  set(rom ${ROM_OUTPUT_DIR}/${ROM_NAME}${ROM_SUFFIX})
  set(debug_args)
  set(label_args)
  set(label_outputs)
  if(ROM_LABELS)
    set(debug_args -g)
    set(label_args -Ln ${ROM_OUTPUT_DIR}/${ROM_NAME}.lbl)
    set(label_outputs ${ROM_OUTPUT_DIR}/${ROM_NAME}.lbl)
  endif()
  if(ROM_LISTING)
    list(APPEND debug_args --listing ${ROM_OUTPUT_DIR}/${ROM_NAME}.lst)
    list(APPEND label_outputs ${ROM_OUTPUT_DIR}/${ROM_NAME}.lst)
  endif()
  add_custom_command(OUTPUT ${rom} ${label_outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ROM_OUTPUT_DIR}
    COMMAND ${QV_CA65} ${debug_args} -I ${include_dir} -o ${object} ${ROM_SOURCE}
    COMMAND ${QV_LD65} -C ${ROM_CONFIG} -o ${rom} ${label_args} ${object}
    DEPENDS ${ROM_SOURCE} ${ROM_CONFIG} ${includes}
    COMMENT "Assembling test kernel ${ROM_NAME}"
    VERBATIM)
  set(${out_var} ${${out_var}} ${rom} PARENT_SCOPE)
endfunction()

# The machine tests' kernels, into <binary dir>/roms: each source for the XL (16 KB) and, with
# the suffix "_800", for the 400/800 (10 KB); a 4 KB 5200 cartridge; executables that open
# graphics modes through the built-in system (gr<mode>.xex); and a SAP file.
function(qv_add_machine_test_roms out_var output_dir)
  set(roms)
  set(src ${PROJECT_SOURCE_DIR}/tests/machine/roms)
  foreach(name vbicount bankwalk display dmamix players linemix fontswap)
    qv_add_test_rom(roms NAME ${name} SOURCE ${src}/${name}.s CONFIG ${src}/xl.cfg OUTPUT_DIR ${output_dir})
  endforeach()
  qv_add_test_rom(roms NAME vbicount_800 SOURCE ${src}/vbicount.s CONFIG ${src}/800.cfg OUTPUT_DIR ${output_dir})
  qv_add_test_rom(roms NAME busfloat_800 SOURCE ${src}/busfloat.s CONFIG ${src}/800.cfg OUTPUT_DIR ${output_dir})
  qv_add_test_rom(roms NAME players_800 SOURCE ${src}/players.s CONFIG ${src}/800.cfg OUTPUT_DIR ${output_dir})
  qv_add_test_rom(roms NAME verifier SOURCE ${src}/verifier.s CONFIG ${src}/verifier.cfg OUTPUT_DIR ${output_dir})
  qv_add_test_rom(roms NAME cart5200 SOURCE ${src}/cart5200.s CONFIG ${src}/cart5200.cfg OUTPUT_DIR ${output_dir})
  qv_add_test_rom(roms NAME sapnmist SOURCE ${src}/sapnmist.s CONFIG ${src}/sapd.cfg OUTPUT_DIR ${output_dir}
                  SUFFIX .sap)
  foreach(mode 9 10 11 15)
    qv_add_test_rom(roms NAME gr${mode} SOURCE ${src}/gr${mode}.s CONFIG ${src}/exe.cfg OUTPUT_DIR ${output_dir}
                    SUFFIX .xex)
  endforeach()
  set(${out_var} ${roms} PARENT_SCOPE)
endfunction()
