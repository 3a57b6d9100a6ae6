# Checks what a host linked through zoetra's import library imports from
# zoetra.dll: only names the header declares, plain (no @<bytes>).
#
# Usage: cmake -DOBJDUMP=<objdump> -DHOST=<host.exe> -DEXPECTED=<name,name,...>
#              -P check_host_imports.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${OBJDUMP}" -p "${HOST}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${HOST}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
string(REPLACE "," ";" expected "${EXPECTED}")

set(imported "")
set(in_zoetra FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*DLL Name: (.+)$")
    string(TOLOWER "${CMAKE_MATCH_1}" name)
    if(name STREQUAL "zoetra.dll")
      set(in_zoetra TRUE)
    else()
      set(in_zoetra FALSE)
    endif()
  elseif(in_zoetra AND line MATCHES "^[ \t]+[0-9a-fA-F]+[ \t]+[0-9]+[ \t]+([^ \t]+)$")
    list(APPEND imported "${CMAKE_MATCH_1}")
  endif()
endforeach()

if(NOT imported)
  message(FATAL_ERROR "${HOST} imports nothing from zoetra.dll")
endif()
foreach(name IN LISTS imported)
  if(NOT name IN_LIST expected)
    message(FATAL_ERROR "${HOST} imports ${name} from zoetra.dll; the DLL exports ${expected}")
  endif()
endforeach()
message(STATUS "${HOST} imports from zoetra.dll: ${imported}")
