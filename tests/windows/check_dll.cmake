# Checks zoetra.dll's export and import tables: exactly the functions the
# public header declares, under their plain names (no @<bytes> decoration,
# no libpng, no C++ runtime), and imports from system DLLs only, the runtime
# being linked in statically.
#
# Usage: cmake -DOBJDUMP=<objdump> -DDLL=<zoetra.dll> -DEXPECTED=<name,name,...>
#              -P check_dll.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${DLL}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")

set(exported "")
set(imported "")
set(in_names FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_names TRUE)
  elseif(in_names AND line MATCHES "^[ \t]+\\[ *[0-9]+\\] (.+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  elseif(in_names)
    set(in_names FALSE)
  endif()
  if(line MATCHES "^[ \t]*DLL Name: (.+)$")
    string(TOLOWER "${CMAKE_MATCH_1}" name)
    list(APPEND imported "${name}")
  endif()
endforeach()
list(SORT exported)

string(REPLACE "," ";" expected "${EXPECTED}")
list(SORT expected)
if(NOT expected)
  message(FATAL_ERROR "no expected functions given")
endif()
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "${DLL} exports:\n  ${exported}\nexpected exactly:\n  ${expected}")
endif()

set(system_dlls kernel32.dll msvcrt.dll)
foreach(name IN LISTS imported)
  if(NOT name IN_LIST system_dlls)
    message(FATAL_ERROR "${DLL} imports ${name}; expected only ${system_dlls}")
  endif()
endforeach()
message(STATUS "${DLL}: exports exactly ${expected}; imports ${imported}")
