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
