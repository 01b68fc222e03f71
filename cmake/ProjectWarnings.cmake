# Strict warnings for the project's own sources only; JUCE's modules compile in the same
# targets and are left at their defaults.
set(SORDEL_WARNING_FLAGS -Wall -Wextra -Werror)
# The engines' choice of SIMD paths (see dsp/Simd.h), given to the project's own sources only, like the
# warnings, so that JUCE's modules compile the same either way.
if(SORDEL_SIMD)
  set(SORDEL_SIMD_DEFINITION SORDEL_SIMD=1)
else()
  set(SORDEL_SIMD_DEFINITION SORDEL_SIMD=0)
endif()

# sordel_strict_sources(files... [TARGET_DIRECTORY target]): source properties are read in the directory where a
# target was made, so files listed in another directory than their target's name that target.
function(sordel_strict_sources)
  cmake_parse_arguments(arg "" "TARGET_DIRECTORY" "" ${ARGN})
  set(scope)
  if(arg_TARGET_DIRECTORY)
    set(scope TARGET_DIRECTORY ${arg_TARGET_DIRECTORY})
  endif()
  set_source_files_properties(${arg_UNPARSED_ARGUMENTS} ${scope} PROPERTIES COMPILE_OPTIONS "${SORDEL_WARNING_FLAGS}"
    COMPILE_DEFINITIONS "${SORDEL_SIMD_DEFINITION}")
endfunction()

# A target that links the shared code library sees the same module headers and definitions,
# so nothing of JUCE is compiled twice.
function(sordel_use_shared_code target)
  target_link_libraries(${target} PRIVATE VantrelSordel)
  target_include_directories(${target} SYSTEM PRIVATE
    $<TARGET_PROPERTY:VantrelSordel,INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target} PRIVATE
    $<TARGET_PROPERTY:VantrelSordel,COMPILE_DEFINITIONS>)
  target_compile_options(${target} PRIVATE ${SORDEL_WARNING_FLAGS})
  target_compile_definitions(${target} PRIVATE ${SORDEL_SIMD_DEFINITION})
endfunction()

# A target that links only the engines' library (src/dsp) sees its JUCE modules' headers as that library compiled
# them, with the project's warnings and SIMD switch.
function(sordel_use_dsp target)
  target_link_libraries(${target} PRIVATE sordel_dsp)
  target_compile_options(${target} PRIVATE ${SORDEL_WARNING_FLAGS})
  target_compile_definitions(${target} PRIVATE ${SORDEL_SIMD_DEFINITION})
endfunction()
