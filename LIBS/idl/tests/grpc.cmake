# Wire form of the runtime server packages, and the generated stubs against the Python fake server.

# Starts and stops the fake server; for the tests of every gRPC client.
add_library(velmar_grpc_fake_server STATIC GrpcFakeServer.cpp GrpcFakeServer.h)
target_include_directories(velmar_grpc_fake_server PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(velmar_grpc_fake_server PUBLIC Qt5::Core)
target_compile_definitions(velmar_grpc_fake_server PRIVATE
  GRPC_FAKE_PYTHON="${SCADA_PYTHON}"
  GRPC_FAKE_SERVER="${CMAKE_CURRENT_SOURCE_DIR}/peers/grpc_fake_server.py"
  GRPC_FAKE_FIXTURE="${CMAKE_CURRENT_SOURCE_DIR}/data/grpc_runtime.yaml"
  VELMAR_PROTO_PY_DIR="${VELMAR_PROTO_PY_OUT}")
if(TARGET velmar_proto_python)
  add_dependencies(velmar_grpc_fake_server velmar_proto_python)
endif()

scada_add_gtest(idl_grpc_tests OWN_PCH
  SOURCES GrpcWireTests.cpp GrpcSchemaTests.cpp GrpcServiceTests.cpp
  LIBS velmar_grpc_proto velmar_grpc_fake_server
  TIMEOUT 120)
