# Checks that the launcher's core folders include only what lies below them.
# LEVELS lists the folders from the top down, one level a list item, the
# folders of one level separated by commas: a folder may include the folders
# of lower levels only, never one of its own level or above.
# Run with -DROOT=cmd/qvnlauncher -DLEVELS="window;screens;game,ui;guard"
cmake_policy(VERSION 3.25)
set(above "")
set(found "")
foreach(level IN LISTS LEVELS)
  string(REPLACE "," ";" folders "${level}")
  list(APPEND above ${folders})
  foreach(folder IN LISTS folders)
    file(GLOB_RECURSE files ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.inc)
    foreach(file IN LISTS files)
      foreach(other IN LISTS above)
        if(other STREQUAL folder)
          continue()
        endif()
        file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"${other}/")
        foreach(line IN LISTS lines)
          string(APPEND found "\n  ${file}: ${line}")
        endforeach()
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes that do not point down:${found}")
endif()
