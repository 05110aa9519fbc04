# How Marovel installs: the relocatable app folder (bin/marovel and its
# resource folder lib/marovel) plus what makes it a desktop application on
# the prefix (desktop entry, icons, AppStream metadata, manual page).
#
#   cmake --install <build> [--prefix DIR]      everything (DESTDIR respected)
#   ... --component app                         what a system package ships
#
# The component "portable" holds the per-user registration command, which
# only the movable folder needs: an installed prefix is found through
# XDG_DATA_DIRS.
#
# MAROVEL_NODE_LINK=/usr/bin/node makes runtime/bin/node a link to that
# runtime instead of a copy of the Node.js found at configure time.
#
# MAROVEL_WORKSPACE_DIR=DIR installs DIR/server/ and DIR/web/ as the local
# service and its web build in place of the demo workspace's.

set(MAROVEL_APP_ID app.marovel.Desktop)
set(MAROVEL_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(MAROVEL_WORKSPACE_DIR ${CMAKE_CURRENT_LIST_DIR}/../workspace CACHE PATH
  "The workspace to ship: its server/index.mjs and web/ (with index.html)")
# What the host checks at start, checked before anything is built.
foreach(_part server/index.mjs web/index.html)
  if(NOT EXISTS ${MAROVEL_WORKSPACE_DIR}/${_part} OR IS_DIRECTORY ${MAROVEL_WORKSPACE_DIR}/${_part})
    message(FATAL_ERROR "The workspace ${MAROVEL_WORKSPACE_DIR} has no ${_part}: a workspace is "
      "server/index.mjs (the local service) and web/ with its index.html")
  endif()
endforeach()
set(MAROVEL_ICON_SIZES 16 24 32 48 64 128 256 512)


find_program(MAROVEL_RSVG_CONVERT rsvg-convert)
find_program(MAROVEL_GZIP gzip)
if(NOT MAROVEL_RSVG_CONVERT OR NOT MAROVEL_GZIP)
  message(FATAL_ERROR "rsvg-convert (librsvg2-bin) and gzip are needed to build the icons and "
    "the manual page: run scripts/setup")
endif()

# The PNG icons are rendered from the one SVG at build time.
set(_svg ${MAROVEL_PACKAGING_DIR}/icons/${MAROVEL_APP_ID}.svg)
set(_generated ${CMAKE_CURRENT_BINARY_DIR}/desktop-files)
set(_outputs)
foreach(size IN LISTS MAROVEL_ICON_SIZES)
  set(_png ${_generated}/icons/hicolor/${size}x${size}/apps/${MAROVEL_APP_ID}.png)
  add_custom_command(OUTPUT ${_png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_generated}/icons/hicolor/${size}x${size}/apps
    COMMAND ${MAROVEL_RSVG_CONVERT} --width=${size} --height=${size} --format=png
      --output=${_png} ${_svg}
    DEPENDS ${_svg} VERBATIM)
  list(APPEND _outputs ${_png})
endforeach()
# -n: no name or time stamp inside, so the same page compresses to the same bytes.
add_custom_command(OUTPUT ${_generated}/marovel.1.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${MAROVEL_PACKAGING_DIR}/marovel.1 ${_generated}/marovel.1
  COMMAND ${MAROVEL_GZIP} -9nf ${_generated}/marovel.1
  DEPENDS ${MAROVEL_PACKAGING_DIR}/marovel.1 VERBATIM)
list(APPEND _outputs ${_generated}/marovel.1.gz)
add_custom_target(marovel_desktop_files ALL DEPENDS ${_outputs})

install(TARGETS marovel RUNTIME DESTINATION bin COMPONENT app)
install(TARGETS marovel-service-watchdog RUNTIME DESTINATION lib/marovel COMPONENT app)
install(TARGETS marovel-web-extension LIBRARY DESTINATION lib/marovel/web-extensions COMPONENT app)
install(PROGRAMS ${MAROVEL_PACKAGING_DIR}/marovel-desktop-integration DESTINATION bin
  COMPONENT portable)

# The resource folder, found at run time as <real path of bin/marovel>/../lib/marovel.
install(DIRECTORY ${MAROVEL_WORKSPACE_DIR}/server/ DESTINATION lib/marovel/runtime/server
  COMPONENT app)
install(DIRECTORY ${MAROVEL_WORKSPACE_DIR}/web/ DESTINATION lib/marovel/runtime/web
  COMPONENT app)

set(MAROVEL_NODE_LINK "" CACHE STRING
  "Make runtime/bin/node a link to this Node.js executable instead of shipping a copy")
if(MAROVEL_NODE_LINK)
  # Relative when the runtime lies inside the prefix, so the tree can be staged
  # under DESTDIR and moved as a whole; absolute otherwise.
  install(CODE "
    set(_dir \"\${CMAKE_INSTALL_PREFIX}/lib/marovel/runtime/bin\")
    set(_target \"${MAROVEL_NODE_LINK}\")
    string(FIND \"\${_target}\" \"\${CMAKE_INSTALL_PREFIX}/\" _inside)
    if(_inside EQUAL 0)
      file(RELATIVE_PATH _target \"\${_dir}\" \"\${_target}\")
    endif()
    set(_link \"\$ENV{DESTDIR}\${_dir}/node\")
    message(STATUS \"Installing: \${_link} -> \${_target}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${_dir}\")
    file(REMOVE \"\${_link}\")
    file(CREATE_LINK \"\${_target}\" \"\${_link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_link}\")
  " COMPONENT app)
else()
  find_program(MAROVEL_NODE_RUNTIME node)
  if(MAROVEL_NODE_RUNTIME)
    # The file itself, not a link to it (Debian's /usr/bin/node may be one).
    file(REAL_PATH ${MAROVEL_NODE_RUNTIME} _node)
    install(PROGRAMS ${_node} DESTINATION lib/marovel/runtime/bin RENAME node COMPONENT app)
  else()
    message(WARNING "Node.js was not found: the installed app folder will lack runtime/bin/node "
      "(set MAROVEL_NODE_RUNTIME or MAROVEL_NODE_LINK)")
  endif()
endif()

install(FILES ${MAROVEL_PACKAGING_DIR}/${MAROVEL_APP_ID}.desktop DESTINATION share/applications
  COMPONENT app)
install(FILES ${MAROVEL_PACKAGING_DIR}/${MAROVEL_APP_ID}.metainfo.xml DESTINATION share/metainfo
  COMPONENT app)
install(FILES ${_svg} DESTINATION share/icons/hicolor/scalable/apps COMPONENT app)
install(DIRECTORY ${_generated}/icons/ DESTINATION share/icons COMPONENT app)
install(FILES ${_generated}/marovel.1.gz DESTINATION share/man/man1 COMPONENT app)
