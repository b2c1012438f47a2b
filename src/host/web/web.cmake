# The browser build (emcmake cmake): the game on its web page, one folder
# ready for any static web server, site/ in the build folder:
#   index.html  the page
#   kupra2.js   the program's loader and the page's side of the host
#   kupra2.wasm the program
#   world.js    the page's side of the world BEST PLAYERS table
#   sw.js       the service worker that keeps the page for offline play
#   build.json  the build's files with their hashes, as the worker takes them
#   manifest.webmanifest, icon.svg  what installs it as an app
#   each of them also as FILE.gz and FILE.br, compressed
# Included by the top CMakeLists.txt when the toolchain is Emscripten's.

add_library(kupra2_host_web STATIC
  src/host/web/web_host.cpp
  src/host/web/web_keys.cpp
  src/host/web/sound_scheduler.cpp)
target_link_libraries(kupra2_host_web PUBLIC kupra2_host_kernel)

set(KUPRA2_WEB_DIR ${CMAKE_BINARY_DIR}/site)
set(KUPRA2_WEB_PAGE_FILES index.html world.js sw.js manifest.webmanifest icon.svg)
list(TRANSFORM KUPRA2_WEB_PAGE_FILES PREPEND ${PROJECT_SOURCE_DIR}/src/host/web/ OUTPUT_VARIABLE KUPRA2_WEB_PAGE_SOURCES)
# The game's waits unwind and rewind the stack (Asyncify), and every function
# that may be on the stack during one carries the code for it: larger and
# slower. The analysis cannot see through an indirect call, and with the
# game's exceptions every call inside a try or past a destructor is one, so
# it marks nearly the whole C and C++ library as well. These are library
# functions that never call back into the game, and so are never on the
# stack below a wait: the C++ streams and locales, strings, the file-system
# paths, the error types, the exception runtime, the C library's formatted
# input and output, operator new. Only whole library families go here, each
# named from its start (a pattern that began with a wildcard could take in a
# game function with a library type in its name); anything that calls a
# function it is given (std::function, algorithms, std::visit) stays out.
set(KUPRA2_WEB_LIBRARY_WITHOUT_WAITS
  "operator new(unsigned long)"
  "std::terminate()"
  "std::__2::locale*" "void std::__2::locale::*"
  "std::__2::ios_base*" "std::__2::basic_ios*"
  "std::__2::basic_istream*" "std::__2::basic_ostream*"
  "std::__2::basic_istringstream*" "std::__2::basic_streambuf*"
  "std::__2::istreambuf_iterator*" "std::__2::ostreambuf_iterator*"
  "std::__2::num_get*" "std::__2::num_put*" "std::__2::__num_get*" "std::__2::__num_put*"
  "std::__2::time_get*" "std::__2::time_put*" "std::__2::__time_get*"
  "std::__2::money_get*" "std::__2::money_put*" "std::__2::moneypunct*" "std::__2::__money_get*" "std::__2::__money_put*"
  "std::__2::ctype*" "std::__2::codecvt*" "std::__2::numpunct*" "std::__2::collate*" "std::__2::messages*"
  "std::__2::basic_string*" "std::__2::_MetaBase*"
  "std::__2::__fs::filesystem::*"
  "std::__2::shared_ptr*__fs::filesystem::__dir_stream*" "std::__2::__shared_ptr_emplace*__fs::filesystem::*"
  "std::__2::__shared_weak_count::*"
  "std::__2::__throw_*" "std::__2::system_error::*" "std::__2::error_code::*" "std::__2::error_category::*"
  "std::__2::__generic_error_category::*" "std::__2::__iostream_category::*" "std::__2::__do_message::*"
  "std::logic_error::*" "std::runtime_error::*" "std::length_error::*" "std::out_of_range::*"
  "std::__2::chrono::*"
  "__cxxabiv1::*" "__cxa_*" "__dynamic_cast" "__cxx_global_array_dtor*" "__wasm_call_ctors"
  printf_core vsnprintf snprintf vasprintf pop_arg fmt_fp sscanf vsscanf strtod strtof strtox __floatscan scanexp
  __fwritex fflush __toread __shgetc)
# The game's own functions left out as well, each by its exact name, apart
# from the library's list and its check (which takes in none of the game's):
# each is one that never waits whatever it calls, and whose busy loops run
# several times slower with the unwinding's code around them.
#  - the host kernel's present: it composes, compares and puts the picture
#    on the canvas, and no device's present, clock or drawing over the
#    picture waits; the optimizer inlines the compose and compare loops
#    into it.
set(KUPRA2_WEB_GAME_WITHOUT_WAITS
  "kupra2::HostKernel::present()")
# One name or pattern a line, as the linker takes such a list from a file:
# the library's alone for its check, the library's and the game's for the
# link.
function(kupra2_write_list file)
  string(JOIN "\n" text ${ARGN})
  file(WRITE ${file}.new "${text}\n")
  file(COPY_FILE ${file}.new ${file} ONLY_IF_DIFFERENT)
endfunction()
set(KUPRA2_WEB_NO_WAITS_FILE ${CMAKE_BINARY_DIR}/library-without-waits.txt)
kupra2_write_list(${KUPRA2_WEB_NO_WAITS_FILE} ${KUPRA2_WEB_LIBRARY_WITHOUT_WAITS})
set(KUPRA2_WEB_ALL_NO_WAITS_FILE ${CMAKE_BINARY_DIR}/without-waits.txt)
kupra2_write_list(${KUPRA2_WEB_ALL_NO_WAITS_FILE} ${KUPRA2_WEB_LIBRARY_WITHOUT_WAITS} ${KUPRA2_WEB_GAME_WITHOUT_WAITS})

set(KUPRA2_WEB_LIBS kupra2_game kupra2_host_web kupra2_host_headless kupra2_host_replay)
add_executable(kupra2_web src/web_main.cpp)
target_link_libraries(kupra2_web PRIVATE ${KUPRA2_WEB_LIBS})
# The page's side of the host, one --js-library file a room: the bridge
# first, as it defines the object the other rooms add to; the replays'
# after them, as theirs uses it.
set(KUPRA2_WEB_JS web_bridge.js web_storage.js web_files.js web_input.js web_sound.js web_layout.js web_replay.js)
list(TRANSFORM KUPRA2_WEB_JS PREPEND ${PROJECT_SOURCE_DIR}/src/host/web/)
set(KUPRA2_WEB_JS_OPTIONS ${KUPRA2_WEB_JS})
list(TRANSFORM KUPRA2_WEB_JS_OPTIONS PREPEND "SHELL:--js-library ")
set(KUPRA2_WEB_PRE ${PROJECT_SOURCE_DIR}/src/host/web/web_pre.js)
set_target_properties(kupra2_web PROPERTIES
  OUTPUT_NAME kupra2
  SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${KUPRA2_WEB_DIR}
  LINK_DEPENDS "${KUPRA2_WEB_ALL_NO_WAITS_FILE};${KUPRA2_WEB_JS};${KUPRA2_WEB_PRE};${KUPRA2_WEB_PAGE_SOURCES};${PROJECT_SOURCE_DIR}/src/host/web/build_list.cmake")
set(KUPRA2_WEB_LINK_OPTIONS
  -sENVIRONMENT=web
  # The game's blocking calls: each wait gives the browser its turn.
  -sASYNCIFY
  -sASYNCIFY_IMPORTS=[kupra2_web_wait,kupra2_web_file_lock,kupra2_web_file_refresh,kupra2_web_file_store,kupra2_web_lock_logs,kupra2_web_keep_logs,kupra2_web_files_ready]
  -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH
  -sINITIAL_MEMORY=33554432
  ${KUPRA2_WEB_JS_OPTIONS}
  --pre-js ${KUPRA2_WEB_PRE})
target_link_options(kupra2_web PRIVATE ${KUPRA2_WEB_LINK_OPTIONS} -sASYNCIFY_REMOVE=@${KUPRA2_WEB_ALL_NO_WAITS_FILE})

# The check of that list (test.sh runs it: kupra2_web_wait_check): the same program linked
# without the list, the analysis saying which functions it would give the
# unwinding and why (waits/advice.txt), and tests/web/wait_list_check.mjs
# failing when a name or pattern of the list takes in one that is the
# game's or calls what it is given.
add_executable(kupra2_web_waits EXCLUDE_FROM_ALL src/web_main.cpp)
target_link_libraries(kupra2_web_waits PRIVATE ${KUPRA2_WEB_LIBS})
set(KUPRA2_WEB_ADVICE ${CMAKE_BINARY_DIR}/waits/advice.txt)
set_target_properties(kupra2_web_waits PROPERTIES
  SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/waits
  LINK_DEPENDS "${KUPRA2_WEB_JS};${KUPRA2_WEB_PRE}"
  RULE_LAUNCH_LINK "${PROJECT_SOURCE_DIR}/scripts/output-to ${KUPRA2_WEB_ADVICE}")
target_link_options(kupra2_web_waits PRIVATE ${KUPRA2_WEB_LINK_OPTIONS} -sASYNCIFY_ADVISE)
add_custom_target(kupra2_web_wait_check
  COMMAND node ${PROJECT_SOURCE_DIR}/tests/web/wait_list_check.mjs ${KUPRA2_WEB_ADVICE} ${KUPRA2_WEB_NO_WAITS_FILE}
  DEPENDS kupra2_web_waits ${KUPRA2_WEB_NO_WAITS_FILE}
  VERBATIM)

add_custom_command(TARGET kupra2_web POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KUPRA2_WEB_PAGE_SOURCES} ${KUPRA2_WEB_DIR}/
  COMMENT "The page: site/index.html, its service worker and manifest")
# The list of the build's files with their hashes, which the service worker
# takes a build by: written after the files, before their compressed forms.
set(KUPRA2_WEB_BUILD_FILES index.html kupra2.js kupra2.wasm world.js manifest.webmanifest icon.svg)
add_custom_command(TARGET kupra2_web POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DDIR=${KUPRA2_WEB_DIR} "-DFILES=${KUPRA2_WEB_BUILD_FILES}"
          -P ${PROJECT_SOURCE_DIR}/src/host/web/build_list.cmake
  COMMENT "The build's list: site/build.json"
  VERBATIM)
# Each of the page's files beside its gzip and Brotli forms, for the web
# servers to send as they are.
add_custom_command(TARGET kupra2_web POST_BUILD
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/precompress ${KUPRA2_WEB_DIR}
  COMMENT "The page's files compressed: site/*.gz, site/*.br")
