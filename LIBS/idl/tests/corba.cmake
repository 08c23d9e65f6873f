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
  ${CMAKE_CURRENT_LIST_DIR}/peers/FakeRuntimeServerProcess.cpp ${CMAKE_CURRENT_LIST_DIR}/peers/FakeRuntimeServerProcess.h)
target_include_directories(velmar_fake_runtime_server_driver PUBLIC ${CMAKE_CURRENT_LIST_DIR}/peers)
target_link_libraries(velmar_fake_runtime_server_driver PUBLIC Qt5::Core Qt5::Network)
target_compile_definitions(velmar_fake_runtime_server_driver PUBLIC
  VELMAR_FAKE_RUNTIME_SERVER="$<TARGET_FILE:velmar_fake_runtime_server>")
add_dependencies(velmar_fake_runtime_server_driver velmar_fake_runtime_server)

scada_add_gtest(idl_corba_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CorbaTestOrb.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CorbaTestOrb.h
    ${CMAKE_CURRENT_LIST_DIR}/CorbaModuleTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CorbaFakeServerTest.cpp
  LIBS velmar_corba_idl velmar_fake_runtime_server_driver Threads::Threads
  ENV OMNIORB_CONFIG=${CMAKE_CURRENT_LIST_DIR}/data/omniORB.cfg
  TIMEOUT 120)
if(TARGET idl_corba_tests)
  set_target_properties(idl_corba_tests PROPERTIES AUTOMOC OFF)
  target_include_directories(idl_corba_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(idl_corba_tests PRIVATE CORBA_TEST_DATA_DIR="${CMAKE_CURRENT_LIST_DIR}/data")
endif()
