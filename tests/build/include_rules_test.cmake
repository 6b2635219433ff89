# Builds each probe of the include rules in the build folder BUILD and checks that exactly the
# allowed ones compile, and that the others fail because the header they name is out of reach.
cmake_minimum_required(VERSION 3.25)
set(probes
  "include_probe_engine_engine|builds|-"
  "include_probe_engine_window|fails|app/main_ui.hpp"
  "include_probe_engine_desktop|fails|desktop/updater.hpp"
  "include_probe_timeline_sort|fails|engine/sort/sort_files.hpp")
set(failures 0)
foreach(probe ${probes})
  string(REPLACE "|" ";" fields "${probe}")
  list(GET fields 0 target)
  list(GET fields 1 expected)
  list(GET fields 2 header)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target ${target}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expected STREQUAL "builds" AND NOT result EQUAL 0)
    message(SEND_ERROR "${target} should build:\n${output}")
    math(EXPR failures "${failures} + 1")
  elseif(expected STREQUAL "fails")
    if(result EQUAL 0)
      message(SEND_ERROR "${target} built, yet it includes ${header}")
      math(EXPR failures "${failures} + 1")
    elseif(NOT output MATCHES "${header}: No such file or directory|'${header}' file not found")
      message(SEND_ERROR "${target} failed for another reason than ${header} being out of reach:\n${output}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include rule(s) not held by the build")
endif()
message(STATUS "every include rule is held by the build")
