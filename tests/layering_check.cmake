# Checks that the launcher's libraries include only what lies below them: no
# file under a folder of BELOW includes a header of a folder of ABOVE.
# Run with -DROOT=cmd/qvnlauncher -DBELOW="screens;ui;..." -DABOVE="window;..."
cmake_policy(VERSION 3.25)
set(found "")
foreach(below IN LISTS BELOW)
  file(GLOB_RECURSE files ${ROOT}/${below}/*.h ${ROOT}/${below}/*.cpp ${ROOT}/${below}/*.inc)
  foreach(file IN LISTS files)
    foreach(above IN LISTS ABOVE)
      file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"${above}/")
      foreach(line IN LISTS lines)
        string(APPEND found "\n  ${file}: ${line}")
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes that point upward:${found}")
endif()
