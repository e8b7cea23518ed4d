# Builds each probe target alone: every ALLOWED one must compile; every
# FORBIDDEN one must fail, and fail because its header is not found (not for
# some other reason), the header being the matching entry of EXPECTED.
set(failures "")
foreach(probe IN LISTS ALLOWED)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${probe}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    string(APPEND failures "${probe} should compile and does not:\n${output}\n")
  endif()
endforeach()

list(LENGTH FORBIDDEN count)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  list(GET FORBIDDEN ${index} probe)
  list(GET EXPECTED ${index} header)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${probe}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(FIND "${output}" "${header}: No such file" found)
  if(status EQUAL 0)
    string(APPEND failures "${probe} includes ${header} and compiles: the logic library sees a host folder\n")
  elseif(found EQUAL -1)
    string(APPEND failures "${probe} failed for another reason than a missing ${header}:\n${output}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
list(LENGTH ALLOWED allowed_count)
message(STATUS "${allowed_count} allowed includes compile, ${count} host includes refused")
