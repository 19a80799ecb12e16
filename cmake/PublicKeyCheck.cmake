# The update channel's public keys are built into the program, so a key that
# can never verify, or whose private half anyone can read, is refused before
# anything is built: each key must be a point of P-256 (as openssl reads it),
# and none may be the public half of a private key that ships with these
# sources (the demo and test keys), unless the caller builds a demo or test
# launcher and says so.
#
# qvn_public_key_pem(KEYS OUT_VAR WHAT [REPOSITORY_KEYS_ALLOWED]): KEYS a list
# of one or two PEM files (a primary and a backup); OUT_VAR their PEM text as
# a C string literal's body; WHAT names the setting in errors.
#
# As a script, for the tests: cmake -DKEYS=A.pem[;B.pem] -P PublicKeyCheck.cmake

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

function(qvn_repository_public_keys out_var openssl)
  get_filename_component(root "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.." ABSOLUTE)
  file(GLOB_RECURSE candidates "${root}/tools/*.pem" "${root}/tests/*.pem")
  set(bodies "")
  foreach(file IN LISTS candidates)
    file(READ "${file}" text)
    if(NOT text MATCHES "PRIVATE KEY-----" OR text MATCHES "ENCRYPTED")
      continue()
    endif()
    execute_process(COMMAND "${openssl}" pkey -in "${file}" -pubout
                    OUTPUT_VARIABLE pub ERROR_QUIET RESULT_VARIABLE rc)
    if(rc EQUAL 0)
      string(REGEX REPLACE "-----[A-Z ]+-----|[\r\n]" "" body "${pub}")
      list(APPEND bodies "${body}")
    endif()
  endforeach()
  set(${out_var} "${bodies}" PARENT_SCOPE)
endfunction()

function(qvn_public_key_pem keys out_var what)
  cmake_parse_arguments(arg "REPOSITORY_KEYS_ALLOWED" "" "" ${ARGN})
  find_program(QVN_OPENSSL openssl)
  if(NOT QVN_OPENSSL)
    message(FATAL_ERROR "${what}: the openssl command line tool checks the key (scripts/setup.sh installs it)")
  endif()
  list(LENGTH keys count)
  if(count EQUAL 0 OR count GREATER 2)
    message(FATAL_ERROR "${what}: one or two public keys (PRIMARY.pub.pem;BACKUP.pub.pem), not ${count}")
  endif()
  if(NOT arg_REPOSITORY_KEYS_ALLOWED)
    qvn_repository_public_keys(published "${QVN_OPENSSL}")
  endif()
  set(text "")
  set(seen "")
  foreach(path IN LISTS keys)
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "${what}: no such file: ${path}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
    file(READ "${path}" pem)
    string(REGEX MATCH "-----BEGIN PUBLIC KEY-----([A-Za-z0-9+/=\r\n]+)-----END PUBLIC KEY-----" found "${pem}")
    string(REGEX REPLACE "[\r\n]" "" body "${CMAKE_MATCH_1}")
    string(LENGTH "${body}" body_len)
    if(NOT found OR NOT body_len EQUAL 124 OR NOT body MATCHES "^MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE")
      message(FATAL_ERROR "${what} must be EC P-256 public keys in PEM form "
                          "(qvnctl keygen, or openssl ec -in KEY.pem -pubout): ${path}")
    endif()
    execute_process(COMMAND "${QVN_OPENSSL}" pkey -pubin -in "${path}" -noout
                    OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${what}: not a point of the P-256 curve, no signature could ever verify: ${path}")
    endif()
    if(body IN_LIST published)
      message(FATAL_ERROR "${what}: the public half of a demo or test key whose private key ships with "
                          "the sources, so anyone can sign for it: ${path}. Make your own with qvnctl "
                          "keygen (a demo or test build says so: -DQVN_ALLOW_DEMO_KEY=ON, or DEMO "
                          "in qvn_launcher_with_key)")
    endif()
    if(body IN_LIST seen)
      message(FATAL_ERROR "${what}: the same key twice; the backup must be a key of its own: ${path}")
    endif()
    list(APPEND seen "${body}")
    string(APPEND text "-----BEGIN PUBLIC KEY-----\\n${body}\\n-----END PUBLIC KEY-----\\n")
  endforeach()
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  qvn_public_key_pem("${KEYS}" pem QVN_UPDATE_PUBLIC_KEY)
  message(STATUS "QVN_UPDATE_PUBLIC_KEY: accepted")
endif()
