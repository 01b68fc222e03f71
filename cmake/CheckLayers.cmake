cmake_minimum_required(VERSION 3.22)
# Checks that the source folders include one another downward only: each folder has a floor, and a file may
# include the project's headers only from its own folder or from folders on lower floors. The one tie that runs
# back up is the processor creating its editor (processor/PluginProcessor.cpp includes editor/PluginEditor.h).
#   cmake -DSRC=<src folder> -P CheckLayers.cmake
#
# Floors, lowest first:
#   params          the parameter model in plain C++: the id list and the parameter table
#   dsp             the engines and the signal math, free of the framework's state: any thread, the audio thread
#                   included
#   vault           the take store and the desktop layer: message thread (files, the Trash, the file manager)
#   processor       the processor, its parameters, presets, state and chain, and processor/vault, its capture and
#                   audition members: the audio thread and the host's calls
#   ui              the shared GUI kit (palette, fonts, pictures, parameter steps), then its widgets, then the
#                   look-and-feels: message thread
#   drawers         the effect drawers and, in drawers/vault, the vault strip: message thread
#   editor          the editor window: message thread
set(floors
  "params=0"
  "dsp=1"
  "vault=2"
  "processor=3" "processor/vault=3"
  "ui=4" "ui/widgets=5" "ui/lookandfeel=6"
  "drawers=7" "drawers/vault=7"
  "editor=8")
set(allowed_up "processor/PluginProcessor.cpp>editor/PluginEditor.h")

function(floor_of folder out)
  set(result "")
  foreach(entry IN LISTS floors)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 name)
    list(GET pair 1 level)
    if(folder STREQUAL name)
      set(result ${level})
    endif()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SRC}" "${SRC}/*.h" "${SRC}/*.cpp")
set(faults "")
foreach(source IN LISTS sources)
  get_filename_component(folder "${source}" DIRECTORY)
  floor_of("${folder}" own)
  if(own STREQUAL "")
    string(APPEND faults "  ${source}: its folder has no floor\n")
    continue()
  endif()
  file(STRINGS "${SRC}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*" "\\1" header "${line}")
    if(NOT EXISTS "${SRC}/${header}")
      continue() # a generated or framework header
    endif()
    get_filename_component(target "${header}" DIRECTORY)
    if(target STREQUAL folder)
      continue()
    endif()
    floor_of("${target}" other)
    if(other STREQUAL "" OR other GREATER own)
      if(NOT "${source}>${header}" IN_LIST allowed_up)
        string(APPEND faults "  ${source} includes ${header}\n")
      endif()
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "Includes that run up or across the floors:\n${faults}")
endif()
list(LENGTH sources count)
message(STATUS "Every include runs downward (${count} sources checked)")
