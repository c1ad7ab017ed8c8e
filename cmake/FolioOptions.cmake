# Compiler settings shared by every target.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

add_compile_options(-Wall -Wextra)
# CI's builds stop at the first warning; a developer's own build does not,
# so that a newer compiler's new warnings do not break it.
option(FOLIO_WERROR "Treat compiler warnings as errors (on in scripts/test)" OFF)
if(FOLIO_WERROR)
  add_compile_options(-Werror)
endif()
# Line tables are what a backtrace, a profile and a sanitizer report need;
# full debug information doubles the compile time of every test file.
option(FOLIO_FULL_DEBUG_INFO "Full debug information in RelWithDebInfo builds" OFF)
if(NOT FOLIO_FULL_DEBUG_INFO)
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
endif()
# Neither the source tree's folder nor the build's is written into a file
# the build makes (the debug information's source names and working
# folder, names of generated sources): an installed program holds no path
# of the machine that built it. The build's own map comes last, so that it
# is the one taken for a build folder inside the source tree.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
# Image arithmetic must give the same bytes on every build: no contraction
# of a*b+c into FMA, and never -ffast-math.
add_compile_options(-ffp-contract=off)

# Both options together make one clang build that serves the sanitizer
# tests and the fuzz targets alike: the fuzzer's coverage instrumentation is
# inert in a program that does not link the fuzzer.
if(FOLIO_SANITIZE AND NOT FOLIO_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(FOLIO_FUZZ)
  # A fuzz run stops at the first undefined behaviour and keeps the input,
  # as the sanitizer build does; reported-and-ignored findings get lost.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer has its own runtime, which cannot share a program with
# AddressSanitizer's.
if(FOLIO_TSAN)
  if(FOLIO_SANITIZE OR FOLIO_FUZZ)
    message(FATAL_ERROR "FOLIO_TSAN cannot be combined with FOLIO_SANITIZE or FOLIO_FUZZ")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
# A sanitizer's runtime is linked into the program only, so the modules of
# an instrumented build leave its symbols undefined until they are loaded.
set(FOLIO_INSTRUMENTED OFF)
if(FOLIO_SANITIZE OR FOLIO_FUZZ OR FOLIO_TSAN)
  set(FOLIO_INSTRUMENTED ON)
endif()

# Every source includes headers by their path from the repository root.
include_directories(${PROJECT_SOURCE_DIR})

# folio_glob_sources(<var> <dir>): the .cpp files of one folder.
function(folio_glob_sources var dir)
  file(GLOB _srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  set(${var} ${_srcs} PARENT_SCOPE)
endfunction()
