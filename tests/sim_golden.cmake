# Runs the sim tool on each key script of tests/golden and diffs its text
# layer, sound log, state and last output line against the reviewed files.
# Regenerate a golden file only after looking at the new output.
file(GLOB scripts ${SRC}/tests/golden/*.keys)
file(MAKE_DIRECTORY ${OUT})
set(failed "")
foreach(script IN LISTS scripts)
  get_filename_component(name ${script} NAME_WE)
  execute_process(
    COMMAND ${SIM} play --dir ${OUT} --keys ${script} --date 2026-01-02
            --text ${OUT}/${name}.text --sound ${OUT}/${name}.sound --state ${OUT}/${name}.state
            --png ${OUT}/${name}.png
    OUTPUT_FILE ${OUT}/${name}.out
    RESULT_VARIABLE rc)
  foreach(kind text sound state out)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                    ${OUT}/${name}.${kind} ${SRC}/tests/golden/${name}.${kind}
                    RESULT_VARIABLE diff)
    if(NOT diff EQUAL 0)
      list(APPEND failed "${name}.${kind}")
    endif()
  endforeach()
  if(NOT EXISTS ${OUT}/${name}.png)
    list(APPEND failed "${name}.png")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "differs from the golden files: ${failed} (see ${OUT})")
endif()
