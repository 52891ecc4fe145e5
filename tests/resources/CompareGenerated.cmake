# Regenerates the gradient strips into OUT and compares them byte for byte with COMMITTED.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${PYTHON} ${GENERATOR} ${OUT} RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "generator failed: ${status}")
endif()
foreach(name fire glass kryptonite)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/gradient_${name}.bmp
                          ${COMMITTED}/gradient_${name}.bmp RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "gradient_${name}.bmp differs from what the generator writes")
  endif()
endforeach()
