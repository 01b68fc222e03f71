cmake_minimum_required(VERSION 3.22)
# Runs CheckLayers.cmake over small source trees written into WORK: one tree whose includes all run downward
# (in every spelling) must pass, and each tree with one upward or outside include, or one the GUI kit may not
# read, must fail and name it.
#   cmake -DWORK=<scratch folder> -DCHECK=<CheckLayers.cmake> -P CheckLayersFixture.cmake
if(NOT WORK OR NOT EXISTS "${CHECK}")
  message(FATAL_ERROR "CheckLayersFixture.cmake: give WORK (a scratch folder) and CHECK (CheckLayers.cmake)")
endif()

# A tree of a few floors, the generated folder `gen` (on the floor of ui) and a folder outside the floors.
function(write_tree root)
  file(REMOVE_RECURSE "${root}")
  foreach(header src/params/Ids.h src/dsp/Engine.h src/processor/Chain.h src/ui/Palette.h src/ui/widgets/Knob.h
                 src/ui/lookandfeel/KnobLook.h src/drawers/Drawer.h gen/BinaryData.h outside/Helper.h)
    file(WRITE "${root}/${header}" "#pragma once\n")
  endforeach()
endfunction()

function(run_check root out_result out_output)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DSRC=${root}/src" "-DINCLUDE_DIRS=${root}/gen=ui" -P "${CHECK}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

set(failures "")

# Downward in every form: quoted and angled, from src or relative to the file's folder, a generated header from a
# higher floor, a framework header and a header of the file's own folder; the GUI kit reading the parameter model
# and its own folders.
set(root "${WORK}/downward")
write_tree("${root}")
file(WRITE "${root}/src/ui/widgets/Meter.cpp"
  "#include \"../Palette.h\"\n#include <params/Ids.h>\n#include \"params/Ids.h\"\n#include \"Knob.h\"\n"
  "#include <juce_core/juce_core.h>\n#include \"../../params/Ids.h\"\n")
file(WRITE "${root}/src/drawers/Drawer.cpp"
  "#include <dsp/Engine.h>\n#include \"../processor/Chain.h\"\n#include \"ui/widgets/Knob.h\"\n")
file(WRITE "${root}/src/processor/Chain.cpp" "#include \"processor/Chain.h\"\n#include \"../dsp/Engine.h\"\n")
file(WRITE "${root}/src/dsp/Engine.cpp" "#include <params/Ids.h>\n#include \"Engine.h\"\n")
file(WRITE "${root}/src/ui/lookandfeel/KnobLook.cpp" "#  include   \"BinaryData.h\"\n#include <ui/widgets/Knob.h>\n")
run_check("${root}" result output)
if(NOT result EQUAL 0)
  string(APPEND failures "the downward tree failed:\n${output}\n")
endif()

# file|include line|what the check must name
set(upward_cases
  "params/Up.h|#include \"dsp/Engine.h\"|params/Up.h includes dsp/Engine.h"
  "dsp/Up.h|#include \"ui/Palette.h\"|dsp/Up.h includes ui/Palette.h"
  "dsp/Up.h|#include <ui/Palette.h>|dsp/Up.h includes ui/Palette.h"
  "dsp/Up.h|#include \"../ui/Palette.h\"|dsp/Up.h includes ../ui/Palette.h"
  "dsp/Up.cpp|  #  include   <ui/widgets/Knob.h>|dsp/Up.cpp includes ui/widgets/Knob.h"
  "ui/Up.cpp|#include \"widgets/Knob.h\"|ui/Up.cpp includes widgets/Knob.h"
  "ui/widgets/Up.cpp|#include \"../lookandfeel/KnobLook.h\"|ui/widgets/Up.cpp includes ../lookandfeel/KnobLook.h"
  "processor/Up.cpp|#include \"../dsp/../ui/Palette.h\"|processor/Up.cpp includes ../dsp/../ui/Palette.h"
  "dsp/Up.h|#include \"BinaryData.h\"|dsp/Up.h includes BinaryData.h"
  "dsp/Up.h|#include <BinaryData.h>|dsp/Up.h includes BinaryData.h"
  "dsp/Up.h|#include \"../../outside/Helper.h\"|dsp/Up.h includes ../../outside/Helper.h"
  "misc/Loose.h|#pragma once|misc/Loose.h: its folder has no floor"
  "ui/Up.h|#include \"processor/Chain.h\"|ui/Up.h includes processor/Chain.h (processor/Chain.h, on the floor of processor, which ui does not read)"
  "ui/widgets/Up.cpp|#include <dsp/Engine.h>|ui/widgets/Up.cpp includes dsp/Engine.h"
  "ui/lookandfeel/Up.cpp|#include \"../../processor/Chain.h\"|ui/lookandfeel/Up.cpp includes ../../processor/Chain.h")
set(index 0)
foreach(entry IN LISTS upward_cases)
  math(EXPR index "${index} + 1")
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 file)
  list(GET fields 1 line)
  list(GET fields 2 expected)
  set(root "${WORK}/upward-${index}")
  write_tree("${root}")
  file(WRITE "${root}/src/${file}" "#pragma once\n${line}\n")
  run_check("${root}" result output)
  string(FIND "${output}" "${expected}" at)
  if(result EQUAL 0 OR at EQUAL -1)
    string(APPEND failures "${file} with '${line}' was not reported as '${expected}':\n${output}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "The layout check misjudged a fixture tree:\n${failures}")
endif()
list(LENGTH upward_cases count)
message(STATUS "The layout check passed the downward tree and failed each of the ${count} upward trees")
