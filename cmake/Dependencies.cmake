# Libraries from Debian packages. The Windows build takes only the headers it
# needs, through a folder that holds links to them and nothing else, so that no
# other header of the build machine's /usr/include can reach it.
if(WIN32)
  set(QVN_HEADER_LINKS ${CMAKE_BINARY_DIR}/header-links)
  file(MAKE_DIRECTORY ${QVN_HEADER_LINKS})
  file(CREATE_LINK /usr/include/xxhash.h ${QVN_HEADER_LINKS}/xxhash.h SYMBOLIC)
  file(CREATE_LINK /usr/include/nlohmann ${QVN_HEADER_LINKS}/nlohmann SYMBOLIC)
endif()

# XXH64: natively libxxhash, for Windows the same header compiled inline.
add_library(qvn_xxhash INTERFACE)
if(WIN32)
  target_include_directories(qvn_xxhash SYSTEM INTERFACE ${QVN_HEADER_LINKS})
  target_compile_definitions(qvn_xxhash INTERFACE XXH_INLINE_ALL)
else()
  find_path(QVN_XXHASH_INCLUDE_DIR xxhash.h REQUIRED)
  find_library(QVN_XXHASH_LIBRARY xxhash REQUIRED)
  target_include_directories(qvn_xxhash SYSTEM INTERFACE ${QVN_XXHASH_INCLUDE_DIR})
  target_link_libraries(qvn_xxhash INTERFACE ${QVN_XXHASH_LIBRARY})
endif()

# JSON: nlohmann's header-only library.
add_library(qvn_json INTERFACE)
if(WIN32)
  target_include_directories(qvn_json SYSTEM INTERFACE ${QVN_HEADER_LINKS})
else()
  find_package(nlohmann_json 3 REQUIRED)
  target_link_libraries(qvn_json INTERFACE nlohmann_json::nlohmann_json)
endif()

# zlib: Debian's zlib1g-dev natively, libz-mingw-w64-dev for Windows, linked
# statically there: Windows has no zlib1.dll of its own (Wine does, which
# would hide the missing file in the tests).
if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)

# HTTP client natively: libcurl (Windows uses WinHTTP, a system DLL).
# The dev update server: cpp-httplib, whose Debian build is a shared library
# compiled with TLS, zlib and brotli support; its pkg-config flags carry the
# matching definitions. Native only: Debian ships no mingw build of it.
if(NOT WIN32)
  find_package(CURL REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(QVN_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()

# Manifest signatures natively: OpenSSL's libcrypto (Windows uses CNG's
# bcrypt, a system DLL). The dev update server's TLS uses it too.
if(NOT WIN32)
  find_package(OpenSSL REQUIRED)
endif()

# Token protection natively: libsodium's secret box (Windows uses DPAPI, a
# system DLL).
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(QVN_SODIUM REQUIRED IMPORTED_TARGET libsodium)
endif()
