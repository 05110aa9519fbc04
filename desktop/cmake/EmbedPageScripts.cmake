# Writes OUTPUT, a header holding each of SCRIPTS (JavaScript files) as a
# string constant named after the file: recorder.js -> recorderScript.
#   cmake -DOUTPUT=... -DSCRIPTS="a.js|b.js" -P EmbedPageScripts.cmake
string(REPLACE "|" ";" SCRIPTS "${SCRIPTS}")
set(text "// Generated from ${CMAKE_CURRENT_LIST_FILE}'s inputs: edit the .js files.\n#pragma once\n\n#include <string_view>\n\nnamespace marovel::pagescripts {\n")
foreach(script IN LISTS SCRIPTS)
  get_filename_component(stem ${script} NAME_WE)
  string(REGEX REPLACE "-([a-z])" "\\1" stem "${stem}")
  file(READ ${script} source)
  string(FIND "${source}" ")marovel_js\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${script} holds the raw string's delimiter")
  endif()
  string(APPEND text "\ninline constexpr std::string_view ${stem}Script = R\"marovel_js(${source})marovel_js\";\n")
endforeach()
string(APPEND text "\n}  // namespace marovel::pagescripts\n")
file(WRITE ${OUTPUT}.tmp "${text}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
