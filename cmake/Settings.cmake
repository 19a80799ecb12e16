# Deployment values fixed at build time. Override with -D on the cmake command line.
set(QVN_DEFAULT_UPDATE_URL "https://update.quorvane.net" CACHE STRING
    "Update server used when general.cfg names none (HTTPS base URL)")
set(QVN_DEFAULT_LOGIN_HOST "login.quorvane.net" CACHE STRING
    "Host name of the public login service")
set(QVN_WIRE_KEY "QvnW1reK3y-Dev-2026!" CACHE STRING
    "Stream cipher key shared with the login service (20 ASCII characters)")
set(QVN_PACK_KEY "QvnPackScrambleKey-Dev-01" CACHE STRING
    "Key of scrambled data packs, shared with the packing tools (25 ASCII bytes)")
set(QVN_UPDATE_PUBLIC_KEY "" CACHE STRING
    "PEM public keys (EC P-256), a primary and an optional backup separated by ';', one of whose signatures every manifest must carry; empty = an unsigned channel")
option(QVN_ALLOW_DEMO_KEY "Let QVN_UPDATE_PUBLIC_KEY be a demo or test key of these sources (never for players)" OFF)
set(QVN_VERSION "dev" CACHE STRING "Version text written to the crash log")
set(QVN_COMMIT "" CACHE STRING "Source revision text; empty = taken from git at build time")
set(QVN_BUILD "unknown" CACHE STRING "Build text written to the crash log")

if(NOT QVN_DEFAULT_UPDATE_URL MATCHES "^https://[^/]+")
  message(FATAL_ERROR "QVN_DEFAULT_UPDATE_URL must be an HTTPS URL: '${QVN_DEFAULT_UPDATE_URL}'")
endif()
foreach(key_spec "QVN_WIRE_KEY;20" "QVN_PACK_KEY;25")
  list(GET key_spec 0 key_var)
  list(GET key_spec 1 key_len)
  string(LENGTH "${${key_var}}" actual_len)
  if(NOT actual_len EQUAL key_len OR NOT "${${key_var}}" MATCHES "^[ -~]+$")
    message(FATAL_ERROR "${key_var} must be ${key_len} printable ASCII characters")
  endif()
endforeach()
foreach(text_var QVN_DEFAULT_UPDATE_URL QVN_DEFAULT_LOGIN_HOST QVN_WIRE_KEY QVN_PACK_KEY QVN_VERSION QVN_COMMIT QVN_BUILD)
  if("${${text_var}}" MATCHES "[\"\\\\]")
    message(FATAL_ERROR "${text_var} must not hold quotes or backslashes")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/PublicKeyCheck.cmake)
set(QVN_UPDATE_PUBLIC_KEY_PEM "")
if(QVN_UPDATE_PUBLIC_KEY)
  if(QVN_ALLOW_DEMO_KEY)
    qvn_public_key_pem("${QVN_UPDATE_PUBLIC_KEY}" QVN_UPDATE_PUBLIC_KEY_PEM QVN_UPDATE_PUBLIC_KEY REPOSITORY_KEYS_ALLOWED)
  else()
    qvn_public_key_pem("${QVN_UPDATE_PUBLIC_KEY}" QVN_UPDATE_PUBLIC_KEY_PEM QVN_UPDATE_PUBLIC_KEY)
  endif()
endif()

set(QVN_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/settings.h.in ${QVN_GENERATED_DIR}/qvn_settings.h @ONLY)

# The build texts are regenerated on every build so that the commit stays current;
# the file is only rewritten when its content changes.
add_custom_target(qvn_buildinfo
  COMMAND ${CMAKE_COMMAND}
          -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DOUTPUT=${QVN_GENERATED_DIR}/qvn_buildinfo.h
          -DVERSION=${QVN_VERSION} -DCOMMIT=${QVN_COMMIT} -DBUILD=${QVN_BUILD}
          -P ${CMAKE_CURRENT_LIST_DIR}/BuildInfo.cmake
  BYPRODUCTS ${QVN_GENERATED_DIR}/qvn_buildinfo.h
  COMMENT "Build texts")
