# scada_add_translation(<target> <ts file> <resource path>)
# Compiles the Russian texts of a library and puts them into the library as
# the resource ":/<resource path>" (e.g. RemoteControl/RemoteControl.qm); the
# library registers the resource tree with qInitResources_<target>.
function(scada_add_translation target ts resource)
  get_filename_component(_ts ${ts} ABSOLUTE)
  get_filename_component(_prefix ${resource} DIRECTORY)
  get_filename_component(_alias ${resource} NAME)
  get_filename_component(_qm_name ${_ts} NAME_WE)
  qt5_add_translation(_qm ${_ts})
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${target}.qrc
    "<RCC><qresource prefix=\"/${_prefix}\">\n"
    "<file alias=\"${_alias}\">${CMAKE_CURRENT_BINARY_DIR}/${_qm_name}.qm</file>\n"
    "</qresource></RCC>\n")
  target_sources(${target} PRIVATE ${_ts} ${_qm} ${CMAKE_CURRENT_BINARY_DIR}/${target}.qrc)
endfunction()
