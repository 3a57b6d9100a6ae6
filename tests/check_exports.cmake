# Checks that a shared library's dynamic symbol table defines exactly the
# functions the public header declares: libpng and everything else stays
# inside.
#
# Usage: cmake -DNM=<nm> -DLIBRARY=<libzoetra.so> -DEXPECTED=<name,name,...>
#              -P check_exports.cmake
execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()

string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(defined "")
foreach(line IN LISTS lines)
  # "<address> <type> <name>"; version nodes (type A) name no code or data.
  if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) ([^ @]+)")
    if(NOT CMAKE_MATCH_1 STREQUAL "A")
      list(APPEND defined "${CMAKE_MATCH_2}")
    endif()
  endif()
endforeach()
list(SORT defined)

string(REPLACE "," ";" expected "${EXPECTED}")
list(SORT expected)
if(NOT expected)
  message(FATAL_ERROR "no expected functions given")
endif()
if(NOT defined STREQUAL expected)
  message(FATAL_ERROR "${LIBRARY} defines:\n  ${defined}\nexpected exactly:\n  ${expected}")
endif()
message(STATUS "exports: exactly the header's functions: ${expected}")
