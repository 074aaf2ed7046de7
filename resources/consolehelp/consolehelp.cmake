# Embeds the debugger console's help document (resources/consolehelp/consolehelp.txt, CR LF
# lines) as kQVConsoleHelp, declared with its size in the generated core/consolehelp.h. Sets
# QV_CONSOLEHELP_SOURCE and QV_CONSOLEHELP_INCLUDE_DIR; core/ compiles the one and includes the
# other.

set(QV_CONSOLEHELP_TEXT ${CMAKE_CURRENT_LIST_DIR}/consolehelp.txt)
set(QV_CONSOLEHELP_INCLUDE_DIR ${CMAKE_BINARY_DIR}/consolehelp)
set(QV_CONSOLEHELP_SOURCE ${QV_CONSOLEHELP_INCLUDE_DIR}/consolehelp.cpp)
set(QV_CONSOLEHELP_HEADER ${QV_CONSOLEHELP_INCLUDE_DIR}/core/consolehelp.h)
add_custom_command(
  OUTPUT ${QV_CONSOLEHELP_SOURCE} ${QV_CONSOLEHELP_HEADER}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${QV_CONSOLEHELP_TEXT} -DOUTPUT=${QV_CONSOLEHELP_SOURCE}
          -DHEADER_OUTPUT=${QV_CONSOLEHELP_HEADER} -P ${CMAKE_CURRENT_LIST_DIR}/embed.cmake
  DEPENDS ${QV_CONSOLEHELP_TEXT} ${CMAKE_CURRENT_LIST_DIR}/embed.cmake
          ${PROJECT_SOURCE_DIR}/resources/firmware/embed.cmake
  COMMENT "Embedding the console help"
  VERBATIM)
