# The browser build (emcmake cmake): the game on its web page, one folder
# ready for any static web server, site/ in the build folder:
#   index.html  the page
#   kupra2.js   the program's loader and the page's side of the host
#   kupra2.wasm the program
#   world.js    the page's side of the world BEST PLAYERS table
#   sw.js       the service worker that keeps the page for offline play
#   manifest.webmanifest, icon.svg  what installs it as an app
# Included by the top CMakeLists.txt when the toolchain is Emscripten's.

add_library(kupra2_host_web STATIC
  src/host/web/web_host.cpp
  src/host/web/web_keys.cpp
  src/host/web/sound_scheduler.cpp)
target_link_libraries(kupra2_host_web PUBLIC kupra2_host_kernel)

set(KUPRA2_WEB_DIR ${CMAKE_BINARY_DIR}/site)
set(KUPRA2_WEB_PAGE_FILES index.html world.js sw.js manifest.webmanifest icon.svg)
list(TRANSFORM KUPRA2_WEB_PAGE_FILES PREPEND ${PROJECT_SOURCE_DIR}/src/host/web/ OUTPUT_VARIABLE KUPRA2_WEB_PAGE_SOURCES)
add_executable(kupra2_web src/web_main.cpp)
target_link_libraries(kupra2_web PRIVATE kupra2_game kupra2_host_web kupra2_host_headless kupra2_host_replay)
set(KUPRA2_WEB_JS ${PROJECT_SOURCE_DIR}/src/host/web/web_library.js)
set(KUPRA2_WEB_REPLAY_JS ${PROJECT_SOURCE_DIR}/src/host/web/web_replay.js)
set(KUPRA2_WEB_PRE ${PROJECT_SOURCE_DIR}/src/host/web/web_pre.js)
set_target_properties(kupra2_web PROPERTIES
  OUTPUT_NAME kupra2
  SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${KUPRA2_WEB_DIR}
  LINK_DEPENDS "${KUPRA2_WEB_JS};${KUPRA2_WEB_REPLAY_JS};${KUPRA2_WEB_PRE};${KUPRA2_WEB_PAGE_SOURCES}")
target_link_options(kupra2_web PRIVATE
  -sENVIRONMENT=web
  # The game's blocking calls: each wait gives the browser its turn.
  -sASYNCIFY
  -sASYNCIFY_IMPORTS=[kupra2_web_wait,kupra2_web_file_lock,kupra2_web_file_refresh,kupra2_web_file_store,kupra2_web_keep_logs,kupra2_web_files_ready]
  -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH
  -sINITIAL_MEMORY=33554432
  "SHELL:--js-library ${KUPRA2_WEB_JS}"
  "SHELL:--js-library ${KUPRA2_WEB_REPLAY_JS}"
  --pre-js ${KUPRA2_WEB_PRE})

add_custom_command(TARGET kupra2_web POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KUPRA2_WEB_PAGE_SOURCES} ${KUPRA2_WEB_DIR}/
  COMMENT "The page: site/index.html, its service worker and manifest")
