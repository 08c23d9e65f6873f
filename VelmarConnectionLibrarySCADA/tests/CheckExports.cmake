# cmake -DLIBRARY=<.so> -DNM=<nm> "-DCLASSES=A;B" ["-DPLAIN_CLASSES=C"] -P CheckExports.cmake
# PLAIN_CLASSES have no virtual functions: members only, no vtable or typeinfo.
# The library's dynamic symbols: every class named exports its members, its
# vtable and its typeinfo; nothing else is exported but the weak instances of
# Boost and standard templates that those members use.
execute_process(COMMAND ${NM} -DC --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")

set(failures "")
foreach(class IN LISTS CLASSES)
  foreach(required "T ${class}::${class}()" "V vtable for ${class}" "V typeinfo for ${class}")
    string(FIND "${symbols}" "${required}" at)
    if(at EQUAL -1)
      list(APPEND failures "missing: ${required}")
    endif()
  endforeach()
endforeach()

foreach(class IN LISTS PLAIN_CLASSES)
  string(FIND "${symbols}" " T ${class}::${class}()" at)
  if(at EQUAL -1)
    list(APPEND failures "missing: ${class}::${class}()")
  endif()
endforeach()
set(all_classes ${CLASSES} ${PLAIN_CLASSES})

foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  # "<address> <type> <name>"
  string(REGEX REPLACE "^[0-9a-f]+ . " "" name "${line}")
  string(REGEX REPLACE "^(typeinfo name for |typeinfo for |vtable for |VTT for |virtual thunk to |non-virtual thunk to |guard variable for )" "" owner "${name}")
  set(allowed FALSE)
  foreach(class IN LISTS all_classes)
    if(owner MATCHES "^${class}(::|$)")
      set(allowed TRUE)
    endif()
  endforeach()
  if(NOT allowed AND line MATCHES "^[0-9a-f]+ [VWu] " AND owner MATCHES "^(boost|std)::")
    set(allowed TRUE)
  endif()
  if(NOT allowed)
    list(APPEND failures "exported: ${line}")
  endif()
endforeach()

if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "${LIBRARY}:\n  ${text}")
endif()
message(STATUS "${LIBRARY}: exports ${all_classes} only")
