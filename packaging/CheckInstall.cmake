# cmake -DBUILD_DIR=... -DPREFIX=... -DAPP_ID=... -DLAUNCH_CHECK=... -P CheckInstall.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result})")
endif()

set(expected
  bin/orvane bin/orvane-cli
  share/applications/${APP_ID}.desktop
  share/metainfo/${APP_ID}.metainfo.xml
  share/icons/hicolor/scalable/apps/${APP_ID}.svg
  share/doc/orvane/ThirdPartyNotices.md)
foreach(size 16 22 24 32 48 64 128 256 512)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png)
endforeach()
foreach(path ${expected})
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "missing after install: ${path}")
  endif()
endforeach()
foreach(program orvane orvane-cli)
  execute_process(COMMAND test -x ${PREFIX}/bin/${program} RESULT_VARIABLE not_executable)
  if(not_executable)
    message(FATAL_ERROR "not executable after install: bin/${program}")
  endif()
endforeach()

# The desktop entry must name the installed icon and program, take the files a file manager
# opens with it, and pass the standard checks; so must the software centres' metainfo.
file(READ ${PREFIX}/share/applications/${APP_ID}.desktop entry)
if(NOT entry MATCHES "\nIcon=${APP_ID}\n" OR NOT entry MATCHES "\nExec=orvane %F\n"
   OR NOT entry MATCHES "\nMimeType=[^\n]*audio/x-wav;")
  message(FATAL_ERROR "the desktop entry does not name Icon=${APP_ID}, Exec=orvane %F and its MimeType")
endif()
find_program(VALIDATE desktop-file-validate REQUIRED)
execute_process(COMMAND ${VALIDATE} ${PREFIX}/share/applications/${APP_ID}.desktop
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR output MATCHES "error")
  message(FATAL_ERROR "desktop-file-validate: ${output}")
endif()
find_program(APPSTREAM appstreamcli REQUIRED)
execute_process(COMMAND ${APPSTREAM} validate --no-net ${PREFIX}/share/metainfo/${APP_ID}.metainfo.xml
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "appstreamcli validate: ${output}")
endif()

execute_process(COMMAND bash ${LAUNCH_CHECK} ${PREFIX} ${APP_ID}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "starting from the desktop entry failed: ${output}")
endif()
message(STATUS "${output}")
file(REMOVE_RECURSE ${PREFIX})
