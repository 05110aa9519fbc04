# Writes OUTPUT, a header holding the page scripts as string constants and
# the names they share with the host (NAMES, a JSON file) as macros.
#
#   cmake -DOUTPUT=... -DNAMES=names.json -DSCRIPTS="a.js|dir|..." \
#         -DFUNCTIONS="f.js|..." -DSHARED="s.js|..." -P EmbedPageScripts.cmake
#
# SCRIPTS are added to documents: each becomes <stem>Script (recorder.js ->
# recorderScript, theme-color.js -> themeColorScript), run inside one
# function scope of its own that first defines `marovelNames` (NAMES as an
# object) and the SHARED helpers. An entry that is a folder is one script
# made of the folder's .js files, in name order with main.js last.
# FUNCTIONS are bodies of async functions the host calls; each becomes
# <stem>Function, as written. Every script ends with a source address,
# marovel-pagescripts/<path>, so that an exception names its file.
# Each name of NAMES ({"group": {"key": "value"}}) becomes the macro
# MAROVEL_<GROUP>_<KEY> ("value"), for string literals such as signal names.
foreach(list SCRIPTS FUNCTIONS SHARED)
  string(REPLACE "|" ";" ${list} "${${list}}")
endforeach()

function(identifier text out)  # theme-color -> themeColor
  string(REGEX MATCHALL "[^-]+" words "${text}")
  list(POP_FRONT words result)
  foreach(word IN LISTS words)
    string(SUBSTRING ${word} 0 1 first)
    string(TOUPPER ${first} first)
    string(SUBSTRING ${word} 1 -1 rest)
    string(APPEND result "${first}${rest}")
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(macro_part text out)  # themeColor -> THEME_COLOR
  string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" text "${text}")
  string(TOUPPER "${text}" text)
  set(${out} ${text} PARENT_SCOPE)
endfunction()

file(READ ${NAMES} names)
set(text "// Generated from ${CMAKE_CURRENT_LIST_FILE}'s inputs: edit the .js files and ${NAMES}.\n#pragma once\n\n#include <string_view>\n\n")
# The names, checked to be flat strings: the scripts and the host read the same ones.
string(JSON groups LENGTH "${names}")
math(EXPR last "${groups} - 1")
foreach(g RANGE ${last})
  string(JSON group MEMBER "${names}" ${g})
  string(JSON keys LENGTH "${names}" ${group})
  math(EXPR lastKey "${keys} - 1")
  foreach(k RANGE ${lastKey})
    string(JSON key MEMBER "${names}" ${group} ${k})
    string(JSON type TYPE "${names}" ${group} ${key})
    if(NOT type STREQUAL "STRING")
      message(FATAL_ERROR "${NAMES}: ${group}.${key} is not a string")
    endif()
    string(JSON value GET "${names}" ${group} ${key})
    if(NOT value MATCHES "^[A-Za-z0-9:_.-]+$")
      message(FATAL_ERROR "${NAMES}: ${group}.${key} holds more than letters, digits and :_.-")
    endif()
    macro_part(${group} G)
    macro_part(${key} K)
    string(APPEND text "#define MAROVEL_${G}_${K} \"${value}\"\n")
  endforeach()
endforeach()
string(APPEND text "\nnamespace marovel::pagescripts {\n")

function(append_constant name source)
  string(FIND "${source}" ")marovel_js\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${name} holds the raw string's delimiter")
  endif()
  string(APPEND text "\ninline constexpr std::string_view ${name} = R\"marovel_js(${source})marovel_js\";\n")
  set(text "${text}" PARENT_SCOPE)
endfunction()

set(prelude "'use strict';\nconst marovelNames = Object.freeze(${names});\n")
foreach(part IN LISTS SHARED)
  file(READ ${part} body)
  get_filename_component(name ${part} NAME)
  string(APPEND prelude "// --- shared/${name}\n${body}")
endforeach()

foreach(script IN LISTS SCRIPTS)
  get_filename_component(stem ${script} NAME_WE)
  identifier(${stem} id)
  set(source "(() => {\n${prelude}")
  if(IS_DIRECTORY ${script})
    file(GLOB parts ${script}/*.js)
    list(SORT parts)
    list(FILTER parts EXCLUDE REGEX "/main\\.js$")
    list(APPEND parts ${script}/main.js)
    foreach(part IN LISTS parts)
      file(READ ${part} body)
      get_filename_component(name ${part} NAME)
      string(APPEND source "// --- ${stem}/${name}\n${body}")
    endforeach()
  else()
    file(READ ${script} body)
    get_filename_component(name ${script} NAME)
    string(APPEND source "// --- ${name}\n${body}")
  endif()
  string(APPEND source "})();\n//# sourceURL=marovel-pagescripts/${stem}.js\n")
  append_constant(${id}Script "${source}")
endforeach()

foreach(script IN LISTS FUNCTIONS)
  get_filename_component(stem ${script} NAME_WE)
  get_filename_component(name ${script} NAME)
  identifier(${stem} id)
  file(READ ${script} source)
  string(APPEND source "\n//# sourceURL=marovel-pagescripts/functions/${name}\n")
  append_constant(${id}Function "${source}")
endforeach()

string(APPEND text "\n}  // namespace marovel::pagescripts\n")
file(WRITE ${OUTPUT}.tmp "${text}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
