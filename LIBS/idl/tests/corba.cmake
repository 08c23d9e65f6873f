# Test peers and tests of the VELMAR_ORB library.
if(NOT TARGET velmar_corba_idl)
  return()
endif()

# The fake runtime server that every CORBA test talks to.
add_executable(velmar_fake_runtime_server ${CMAKE_CURRENT_LIST_DIR}/peers/FakeRuntimeServer.cpp ${CMAKE_CURRENT_LIST_DIR}/peers/corba_peer_common.h)
set_target_properties(velmar_fake_runtime_server PROPERTIES AUTOMOC OFF OUTPUT_NAME FakeRuntimeServer)
target_link_libraries(velmar_fake_runtime_server PRIVATE velmar_corba_idl Threads::Threads)

# Starts the fake server from a test and reads its report lines.
add_library(velmar_fake_runtime_server_driver STATIC
  ${CMAKE_CURRENT_LIST_DIR}/peers/FakeRuntimeServerProcess.cpp ${CMAKE_CURRENT_LIST_DIR}/peers/FakeRuntimeServerProcess.h
  ${CMAKE_CURRENT_LIST_DIR}/peers/corba_peer_process.cpp ${CMAKE_CURRENT_LIST_DIR}/peers/corba_peer_process.h)
target_include_directories(velmar_fake_runtime_server_driver PUBLIC ${CMAKE_CURRENT_LIST_DIR}/peers)
target_link_libraries(velmar_fake_runtime_server_driver PUBLIC Qt5::Core Qt5::Network)
target_compile_definitions(velmar_fake_runtime_server_driver PUBLIC
  VELMAR_FAKE_RUNTIME_SERVER="$<TARGET_FILE:velmar_fake_runtime_server>")
add_dependencies(velmar_fake_runtime_server_driver velmar_fake_runtime_server)

# A peer that sends and serves what a correct peer never would, from its own
# loosened twin of the declarations.
set(_corba_twin_gen ${CMAKE_CURRENT_BINARY_DIR}/corba_twin)
file(MAKE_DIRECTORY ${_corba_twin_gen})
add_custom_command(
  OUTPUT ${_corba_twin_gen}/corba_wire_twin.hh ${_corba_twin_gen}/corba_wire_twinSK.cc
         ${_corba_twin_gen}/corba_wire_twinDynSK.cc
  COMMAND ${OMNIIDL} -bcxx -Wba -C ${_corba_twin_gen} ${CMAKE_CURRENT_LIST_DIR}/peers/corba_wire_twin.idl
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/peers/corba_wire_twin.idl
  COMMENT "omniidl corba_wire_twin.idl"
  VERBATIM)
set_source_files_properties(${_corba_twin_gen}/corba_wire_twinSK.cc ${_corba_twin_gen}/corba_wire_twinDynSK.cc
  PROPERTIES COMPILE_OPTIONS "-w")
add_executable(velmar_corba_wire_twin_peer
  ${CMAKE_CURRENT_LIST_DIR}/peers/corba_wire_twin_peer.cpp
  ${_corba_twin_gen}/corba_wire_twinSK.cc ${_corba_twin_gen}/corba_wire_twinDynSK.cc)
set_target_properties(velmar_corba_wire_twin_peer PROPERTIES AUTOMOC OFF OUTPUT_NAME corba_wire_twin_peer)
target_include_directories(velmar_corba_wire_twin_peer PRIVATE ${_corba_twin_gen})
target_link_libraries(velmar_corba_wire_twin_peer PRIVATE PkgConfig::OMNIORB Threads::Threads)

scada_add_gtest(idl_corba_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CorbaTestOrb.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CorbaTestOrb.h
    ${CMAKE_CURRENT_LIST_DIR}/CorbaModuleTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CorbaFakeServerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CorbaDispatchTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WireTwinCall.h
    ${CMAKE_CURRENT_LIST_DIR}/CorbaCollectors.h
  LIBS velmar_corba_idl velmar_fake_runtime_server_driver Threads::Threads
  ENV OMNIORB_CONFIG=${CMAKE_CURRENT_LIST_DIR}/data/omniORB.cfg
  TIMEOUT 120)
if(TARGET idl_corba_tests)
  set_target_properties(idl_corba_tests PROPERTIES AUTOMOC OFF)
  target_include_directories(idl_corba_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(idl_corba_tests PRIVATE CORBA_TEST_DATA_DIR="${CMAKE_CURRENT_LIST_DIR}/data"
    VELMAR_CORBA_WIRE_TWIN_PEER="$<TARGET_FILE:velmar_corba_wire_twin_peer>")
  add_dependencies(idl_corba_tests velmar_corba_wire_twin_peer)
endif()

# Under the sanitizers gcc's bounds analysis misreads the virtual bases of
# generated servant classes.
if(SCADA_SANITIZE)
  foreach(_t velmar_fake_runtime_server velmar_corba_wire_twin_peer idl_corba_tests)
    if(TARGET ${_t})
      target_compile_options(${_t} PRIVATE -Wno-array-bounds)
    endif()
  endforeach()
endif()
