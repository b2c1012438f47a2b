# The bare page, a baseline for the browser version's figures (bench/web
# builds it beside the game's page): kupra2-bare-page in bare-page/ of the
# browser build folder, linked with the game's flags. Not part of `all`.
set(KUPRA2_BARE_PAGE_DIR ${CMAKE_BINARY_DIR}/bare-page)
set(KUPRA2_BARE_PAGE_JS ${CMAKE_CURRENT_LIST_DIR}/bare_page.js)
add_executable(kupra2_bare_page EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/bare_page.cpp)
set_target_properties(kupra2_bare_page PROPERTIES
  OUTPUT_NAME bare_page
  SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${KUPRA2_BARE_PAGE_DIR}
  LINK_DEPENDS ${KUPRA2_BARE_PAGE_JS})
target_link_options(kupra2_bare_page PRIVATE
  -sENVIRONMENT=web
  -sASYNCIFY
  -sASYNCIFY_IMPORTS=[bare_page_wait]
  -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH
  -sINITIAL_MEMORY=33554432
  -lidbfs.js
  --js-library ${KUPRA2_BARE_PAGE_JS})
add_custom_command(TARGET kupra2_bare_page POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_LIST_DIR}/index.html ${KUPRA2_BARE_PAGE_DIR}/index.html
  COMMENT "The bare page: bare-page/index.html")
