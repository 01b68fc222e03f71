cmake_minimum_required(VERSION 3.22)
# Checks that every C++ file of the project's own folders is formatted as the project's .clang-format says
# (`clang-format --dry-run --Werror`); `clang-format -i FILE` formats one.
#   cmake -DROOT=<project folder> [-DCLANG_FORMAT=<program>] -P CheckFormat.cmake
# Without clang-format it prints "clang-format not found" and checks nothing (the ctest counts that as skipped).
if(NOT IS_DIRECTORY "${ROOT}" OR NOT EXISTS "${ROOT}/.clang-format")
  message(FATAL_ERROR "CheckFormat.cmake: ROOT must name the project folder (the one holding .clang-format)")
endif()
if(NOT CLANG_FORMAT)
  find_program(CLANG_FORMAT NAMES clang-format clang-format-14)
endif()
if(NOT CLANG_FORMAT)
  message(STATUS "clang-format not found: the formatting is not checked")
  return()
endif()

set(patterns)
foreach(folder IN ITEMS src tests tools bench fuzz)
  foreach(extension IN ITEMS h hpp cpp c mm)
    list(APPEND patterns "${ROOT}/${folder}/*.${extension}")
  endforeach()
endforeach()
file(GLOB_RECURSE files RELATIVE "${ROOT}" ${patterns})
list(FILTER files EXCLUDE REGEX "^fuzz/corpus/")
list(SORT files)
list(LENGTH files count)
if(count EQUAL 0)
  message(FATAL_ERROR "CheckFormat.cmake: no C++ files found under ${ROOT}")
endif()

execute_process(
  COMMAND "${CLANG_FORMAT}" --style=file --dry-run --Werror ${files}
  WORKING_DIRECTORY "${ROOT}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  # One line per file that differs, then clang-format's own report.
  string(REGEX MATCHALL "[^\n:]+:[0-9]+:[0-9]+: error" places "${output}")
  list(TRANSFORM places REPLACE ":[0-9]+:[0-9]+: error$" "")
  list(REMOVE_DUPLICATES places)
  list(JOIN places "\n  " listed)
  message(FATAL_ERROR "Files that clang-format would change (clang-format -i FILE):\n  ${listed}\n\n${output}")
endif()
execute_process(COMMAND "${CLANG_FORMAT}" --version OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)
message(STATUS "${count} files formatted as .clang-format says (${version})")
