# Run at every build (cmake -P): writes the header that --version reads, with the git revision
# of the source tree when it is a checkout and git is at hand, and an empty one otherwise. The
# file is rewritten only when its text changes, so an unchanged revision rebuilds nothing.
#   -DSOURCE_DIR=<tree> -DOUTPUT=<header>
set(revision "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
    OUTPUT_VARIABLE head RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT failed AND head)
    set(revision "${head}")
    # Tracked files changed since that commit.
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" diff-index --quiet HEAD --
      RESULT_VARIABLE dirty OUTPUT_QUIET ERROR_QUIET)
    if(dirty)
      string(APPEND revision "-dirty")
    endif()
  endif()
endif()
set(text "// Written by cmake/revision.cmake at build time.\n#pragma once\n#define GMF_REVISION \"${revision}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
