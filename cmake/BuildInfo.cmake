# Writes the build texts header; run at build time (cmake -P).
cmake_policy(VERSION 3.25)
if(COMMIT STREQUAL "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                    OUTPUT_VARIABLE COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_rc ERROR_QUIET)
    if(NOT git_rc EQUAL 0)
      set(COMMIT "")
    endif()
  endif()
endif()
foreach(var VERSION COMMIT BUILD)
  if("${${var}}" STREQUAL "")
    if(var STREQUAL "VERSION")
      set(${var} "dev")
    else()
      set(${var} "unknown")
    endif()
  endif()
endforeach()
set(content "// Generated at build time; do not edit.
#pragma once
#define QVN_BUILD_VERSION \"${VERSION}\"
#define QVN_BUILD_COMMIT \"${COMMIT}\"
#define QVN_BUILD_BUILD \"${BUILD}\"
")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT "${old}" STREQUAL "${content}")
  file(WRITE ${OUTPUT} "${content}")
endif()
