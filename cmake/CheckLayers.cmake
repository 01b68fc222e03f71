cmake_minimum_required(VERSION 3.22)
# Checks that the source folders include one another downward only: each folder has a floor, and a file may
# include the project's headers only from its own folder or from folders on lower floors. The one tie that runs
# back up is the processor creating its editor (processor/PluginProcessor.cpp includes editor/PluginEditor.h).
#   cmake -DSRC=<src folder> [-DINCLUDE_DIRS=<folder>[=<floor folder>],...] -P CheckLayers.cmake
#
# Every include, quoted or angled, is resolved as the compiler finds it: a quoted one first in the including
# file's own folder, then (both kinds) in SRC and the other include folders in the order given. INCLUDE_DIRS lists
# the project's include folders besides SRC (comma-separated); `folder=ui` puts every header found in that folder
# on the floor of src/ui (the generated picture header, for example). A header found in SRC sits on the floor of
# its folder; one found outside SRC and the listed folders, or in a folder of SRC that has no floor, runs across
# the floors. An include found in none of them is the framework's or the system's and is not checked.
#
# Floors, lowest first:
#   params          the parameter model in plain C++, which every floor may read: the parameter ids with their
#                   layout positions, a block's snapshot of the raw values and the tempo-division tables
#                   (ParamIds.h), and the parameter table of names, kinds, ranges, defaults and choice labels
#                   (ParamTable.h)
#   dsp             the engines and the signal math, free of the framework's state: any thread, the audio thread
#                   included
#   vault           the take store, its recovery, its reading of takes and the desktop layer (files, the Trash,
#                   the file manager): the message thread and the vault's writer, library and loader threads
#   processor       the processor around the chain (the framework's parameters made from the parameter model,
#                   program changes, state) and processor/vault, the vault that owns the takes, their files and
#                   the capture and audition buffers: the audio thread, the host's calls and the vault's threads
#   ui              the shared GUI kit (palette, fonts, pictures, parameter steps), then its widgets, then the
#                   look-and-feels: message thread. Of the floors below it the kit reads the parameter model only
#                   (see `reads_below`), never the engines, the take store or the processor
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
# Folders that read only some of the floors below them: `folder=floor folder,...` lets the folder, and the folders
# inside it, include from below only its own tree and the floor folders listed.
set(reads_below "ui=params")

if(NOT IS_DIRECTORY "${SRC}")
  message(FATAL_ERROR "CheckLayers.cmake: SRC must name the source folder")
endif()

# The floor folders `folder` may read below itself, or "" when it may read every one: `out_root` is the tree the
# rule covers (`folder` or a folder it lies in), `out_listed` the folders it may read outside that tree.
function(reads_of folder out_root out_listed)
  set(${out_root} "" PARENT_SCOPE)
  set(${out_listed} "" PARENT_SCOPE)
  foreach(entry IN LISTS reads_below)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 root)
    list(GET pair 1 listed)
    if(folder STREQUAL root OR folder MATCHES "^${root}/")
      string(REPLACE "," ";" listed "${listed}")
      set(${out_root} "${root}" PARENT_SCOPE)
      set(${out_listed} "${listed}" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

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

# The include folders besides SRC, in search order, and the floor folder of each.
file(REAL_PATH "${SRC}" src_root)
set(extra_dirs)
set(extra_floors)
string(REPLACE "," ";" entries "${INCLUDE_DIRS}")
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^(.+)=([^=]+)$")
    message(FATAL_ERROR "CheckLayers.cmake: INCLUDE_DIRS takes folder=floor folder, not '${entry}'")
  endif()
  set(floor_folder "${CMAKE_MATCH_2}")
  set(dir "${CMAKE_MATCH_1}")
  floor_of("${floor_folder}" level)
  if(level STREQUAL "")
    message(FATAL_ERROR "CheckLayers.cmake: ${floor_folder} (given for ${dir}) has no floor")
  endif()
  if(IS_DIRECTORY "${dir}") # a generated folder not written yet holds no headers to find
    file(REAL_PATH "${dir}" dir)
    list(APPEND extra_dirs "${dir}")
    list(APPEND extra_floors "${floor_folder}")
  endif()
endforeach()

# Where `header` (spelt as in the include) resolves from a file in the folder `from`: `out_place` is the file
# found, relative to SRC (absolute outside it), and `out_floor` its floor folder: "" when the header is found in
# none of the project's folders, "-" when it is found outside the floors.
function(resolve header quoted from out_place out_floor)
  set(candidates)
  if(quoted)
    list(APPEND candidates "${from}/${header}")
  endif()
  set(search_dirs "${src_root}" ${extra_dirs})
  foreach(dir IN LISTS search_dirs)
    list(APPEND candidates "${dir}/${header}")
  endforeach()
  foreach(candidate IN LISTS candidates)
    if(NOT EXISTS "${candidate}" OR IS_DIRECTORY "${candidate}")
      continue()
    endif()
    file(REAL_PATH "${candidate}" found)
    set(floor_folder "-")
    cmake_path(IS_PREFIX src_root "${found}" NORMALIZE in_src)
    if(in_src)
      file(RELATIVE_PATH place "${src_root}" "${found}")
      get_filename_component(target_folder "${place}" DIRECTORY)
      floor_of("${target_folder}" level)
      if(NOT level STREQUAL "")
        set(floor_folder "${target_folder}")
      endif()
    else()
      set(place "${found}")
      foreach(dir dir_floor IN ZIP_LISTS extra_dirs extra_floors)
        cmake_path(IS_PREFIX dir "${found}" NORMALIZE in_dir)
        if(in_dir)
          set(floor_folder "${dir_floor}")
          break()
        endif()
      endforeach()
    endif()
    set(${out_place} "${place}" PARENT_SCOPE)
    set(${out_floor} "${floor_folder}" PARENT_SCOPE)
    return()
  endforeach()
  set(${out_place} "" PARENT_SCOPE)
  set(${out_floor} "" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${src_root}" "${src_root}/*.h" "${src_root}/*.cpp")
set(faults "")
foreach(source IN LISTS sources)
  get_filename_component(folder "${source}" DIRECTORY)
  floor_of("${folder}" own)
  if(own STREQUAL "")
    string(APPEND faults "  ${source}: its folder has no floor\n")
    continue()
  endif()
  reads_of("${folder}" reads_root reads_listed)
  file(STRINGS "${src_root}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*(<([^>]+)>|\"([^\"]+)\")")
      continue()
    endif()
    if("${CMAKE_MATCH_2}" STREQUAL "")
      set(header "${CMAKE_MATCH_3}")
      set(quoted TRUE)
    else()
      set(header "${CMAKE_MATCH_2}")
      set(quoted FALSE)
    endif()
    resolve("${header}" ${quoted} "${src_root}/${folder}" place target)
    if(target STREQUAL "" OR target STREQUAL folder)
      continue() # the framework's or the system's, or the file's own folder
    endif()
    set(fault "")
    if(target STREQUAL "-")
      set(fault "  ${source} includes ${header} (${place}, outside the floors)\n")
    else()
      floor_of("${target}" other)
      if(other GREATER own AND NOT "${source}>${place}" IN_LIST allowed_up)
        set(fault "  ${source} includes ${header} (${place}, on the floor of ${target})\n")
      elseif(reads_root AND NOT (target STREQUAL reads_root OR target MATCHES "^${reads_root}/")
             AND NOT target IN_LIST reads_listed)
        set(fault "  ${source} includes ${header} (${place}, on the floor of ${target}, which ${reads_root} does not read)\n")
      endif()
    endif()
    string(APPEND faults "${fault}")
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "Includes that run up or across the floors:\n${faults}")
endif()
list(LENGTH sources count)
message(STATUS "Every include runs downward (${count} sources checked)")
