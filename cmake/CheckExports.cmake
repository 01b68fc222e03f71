# Fails unless the shared object BINARY exports exactly the names in ALLOWED (comma-separated), as listed by
# `NM -D --defined-only`. Run by ctest: cmake -DNM=nm -DBINARY=plugin.so -DALLOWED=a,b -P CheckExports.cmake
cmake_minimum_required(VERSION 3.22)
if(NOT EXISTS "${BINARY}")
  message(FATAL_ERROR "no such binary: ${BINARY}")
endif()
string(REPLACE "," ";" allowed "${ALLOWED}")

execute_process(COMMAND "${NM}" -D --defined-only "${BINARY}"
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${BINARY}: ${errors}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(exported)
set(unexpected)
foreach(line IN LISTS lines)
  # "<address> <type> <name>", the name possibly versioned (name@@VERSION)
  if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] ([^@ ]+)")
    set(name "${CMAKE_MATCH_1}")
    list(APPEND exported "${name}")
    if(NOT name IN_LIST allowed)
      list(APPEND unexpected "${name}")
    endif()
  endif()
endforeach()

set(missing)
foreach(name IN LISTS allowed)
  if(NOT name IN_LIST exported)
    list(APPEND missing "${name}")
  endif()
endforeach()

list(LENGTH exported count)
if(unexpected OR missing)
  list(LENGTH unexpected unexpectedCount)
  list(SUBLIST unexpected 0 40 shown)
  string(REPLACE ";" "\n  " shown "${shown}")
  message(FATAL_ERROR "${BINARY} exports ${count} names.\n"
    "Missing entry points: ${missing}\n"
    "${unexpectedCount} unexpected exports, the first of them:\n  ${shown}")
endif()
message(STATUS "${BINARY} exports only ${ALLOWED}")
