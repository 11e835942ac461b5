# Run as: cmake -DSRC=path/to/src -P engine_includes.cmake
# The engine is built without the media objects' library, so no file built
# into it (src/engine/ and the disc objects of src/media/disc/) includes a
# header of that library. Of media/ only two kinds of header are allowed:
# the disc objects' (media/disc/) and the audio parsers' directly in
# media/audio/ (vtlqro_audio, which the engine links).
file(GLOB_RECURSE files ${SRC}/engine/*)
if(NOT files)
  message(FATAL_ERROR "no engine sources under ${SRC}")
endif()
set(bad "")
foreach(f ${files})
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${lines})
    if(NOT line MATCHES "#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
      list(APPEND bad "${f}: ${line}")
      continue()
    endif()
    set(path ${CMAKE_MATCH_1})
    if(path MATCHES "(^|/)media/" AND NOT path MATCHES "^media/(disc|audio)/[^/]+$")
      list(APPEND bad "${f}: ${line}")
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n" text)
  message(FATAL_ERROR "engine files include headers of the media objects' library:\n${text}")
endif()
