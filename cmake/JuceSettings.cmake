# JUCE configuration shared by the plug-in's shared code and the offline host, which builds JUCE a second
# time with plug-in hosting switched on. The product itself never carries hosting code.
set(SORDEL_JUCE_DEFINITIONS
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

# The names each plug-in binary exports (nm -D --defined-only): its format's entry points and nothing else.
set(SORDEL_VST3_EXPORTS GetPluginFactory ModuleEntry ModuleExit)
set(SORDEL_LV2_EXPORTS lv2_descriptor lv2ui_descriptor)

# Limits a plug-in module's dynamic symbols to the given names with a linker version script. Hidden visibility
# alone leaves the standard library's template instances (vector, map, shared_ptr, ...) exported, where they
# could bind to a host's own copies.
function(sordel_limit_exports target)
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
  endif()
  list(JOIN ARGN "; " names)
  set(map "${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map")
  file(WRITE "${map}" "{\n  global: ${names};\n  local: *;\n};\n")
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${map}")
endfunction()

# Sanitizer builds: SORDEL_SANITIZE=address (AddressSanitizer with UndefinedBehaviorSanitizer) or thread
# (ThreadSanitizer). Everything is instrumented, JUCE included, so the reports cover the whole process.
set(SORDEL_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")
set_property(CACHE SORDEL_SANITIZE PROPERTY STRINGS "" address thread)

# The fuzz targets (SORDEL_FUZZ, clang only) are built in the AddressSanitizer build beside its tests: one
# compilation of the product and JUCE serves both. Everything is also compiled with libFuzzer's coverage
# instrumentation (-fsanitize=fuzzer-no-link); only the fuzz targets in fuzz/ link libFuzzer itself
# (-fsanitize=fuzzer, which brings its own main), and the sanitizers' runtime gives the test executables the
# instrumentation's hooks.
if(SORDEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "SORDEL_FUZZ needs clang for C and C++ (CC=clang-14 CXX=clang++-14), not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  if(SORDEL_SANITIZE STREQUAL "")
    set(SORDEL_SANITIZE address CACHE STRING "Sanitizer build: empty, address or thread" FORCE)
  elseif(NOT SORDEL_SANITIZE STREQUAL "address")
    message(FATAL_ERROR "SORDEL_FUZZ builds with AddressSanitizer: SORDEL_SANITIZE must be empty or address")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# JUCE's recommended flags end a Debug build's compile line with -O0, after CMAKE_CXX_FLAGS_DEBUG: in the sanitizer
# builds the configuration's own flags decide (the Makefile compiles the AddressSanitizer build at -O1, which runs its
# tests and fuzz targets several times faster than -O0 and keeps JUCE's assertions on).
if(NOT SORDEL_SANITIZE STREQUAL "")
  set_property(TARGET juce_recommended_config_flags PROPERTY INTERFACE_COMPILE_OPTIONS $<$<CONFIG:Release>:-O3>)
endif()

if(SORDEL_SANITIZE STREQUAL "address")
  # clang's UndefinedBehaviorSanitizer also checks float-to-integer conversions that do not fit
  # (float-cast-overflow), which g++'s leaves out.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(SORDEL_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT SORDEL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "SORDEL_SANITIZE must be empty, address or thread, not '${SORDEL_SANITIZE}'")
endif()
