# Writes the header that gives the programs their version and the source revision they are built
# from. The build runs this script every time (a target that is always out of date), so the
# revision is the one of the sources being compiled, not of the last configure; the header is
# rewritten only when its text changed, so that an unchanged revision recompiles nothing.
#
#   cmake -DSOURCE_DIR=<tree> -DOUTPUT=<header> -DVERSION=<x.y> -P source_revision.cmake
#
# The revision is `git describe --always --dirty` of SOURCE_DIR ("-dirty" when tracked files
# differ from the commit), or "unknown" when git is missing or SOURCE_DIR is not the top of a
# git work tree (an unpacked copy of the sources inside some other repository included).
foreach(var SOURCE_DIR OUTPUT VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "source_revision.cmake: ${var} is not set")
  endif()
endforeach()

set(revision "unknown")
find_program(WD_GIT git)
if(WD_GIT)
  # --no-optional-locks: describe must not rewrite the index, which a git command the developer
  # runs at the same time may hold.
  execute_process(COMMAND ${WD_GIT} --no-optional-locks -C ${SOURCE_DIR} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top RESULT_VARIABLE topStatus
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  file(REAL_PATH "${SOURCE_DIR}" source)
  if(topStatus EQUAL 0 AND top)
    file(REAL_PATH "${top}" top)
  endif()
  if(topStatus EQUAL 0 AND top STREQUAL source)
    execute_process(COMMAND ${WD_GIT} --no-optional-locks -C ${SOURCE_DIR} describe --always --dirty
                    OUTPUT_VARIABLE described RESULT_VARIABLE describeStatus
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(describeStatus EQUAL 0 AND described MATCHES "^[A-Za-z0-9._/+-]+$")
      set(revision "${described}")
    endif()
  endif()
endif()

set(text "// The programs' version and the source revision they were built from. Generated at every
// build by cmake/source_revision.cmake, which rewrites it only when this text changes.
#pragma once

constexpr const char* ProgramVersion = \"${VERSION}\";
constexpr const char* SourceRevision = \"${revision}\";
")

set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
