# Run as: cmake -DMODULE=path/to/libvtlqro.so -P module_exports.cmake
# The module exports its four entry points and nothing else: in particular
# not the libpng or libjpeg API it is linked with, which would clash with a
# host's own copy of those libraries.
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(names "")
foreach(line ${lines})
  if(line MATCHES "^[0-9a-f]+ [A-Za-z] ([^ @]+)")
    list(APPEND names ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT names)
set(want DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer)
if(NOT names STREQUAL want)
  message(FATAL_ERROR "exported: ${names}\nwanted: ${want}")
endif()
