option(SCADA_PCH "Precompile the Qt headers and the stable own headers of the widget libraries" ON)

# scada_precompile_headers(<target> <header>...)
# A precompiled header of a library's sources, with ccache's settings for
# it. Sources that expand __DATE__ or __TIME__ must not be in such a target:
# those settings let them hit the cache (the build stamps have targets of
# their own).
function(scada_precompile_headers target)
  if(NOT SCADA_PCH)
    return()
  endif()
  target_precompile_headers(${target} PRIVATE ${ARGN})
  _scada_test_pch_ccache(${target})
endfunction()

option(SCADA_UNITY "Compile the sources of the product libraries in batches of several files" ON)
set(SCADA_UNITY_BATCH 8 CACHE STRING "Sources per batch of SCADA_UNITY")

# scada_unity(<target>)
# A library's sources in batches: the Qt and own headers they share are
# parsed and their inline bodies compiled once a batch instead of once a
# source. Sources that must stay alone set SKIP_UNITY_BUILD_INCLUSION.
function(scada_unity target)
  if(NOT SCADA_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${SCADA_UNITY_BATCH})
  set_property(TARGET ${target} PROPERTY UNITY_BUILD_CODE_AFTER_INCLUDE "${SCADA_UNITY_AFTER_INCLUDE}")
endfunction()
