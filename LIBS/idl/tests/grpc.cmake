# Wire form of the runtime server packages, and the generated stubs against the Python fake server.
scada_add_gtest(idl_grpc_tests
  SOURCES GrpcWireTests.cpp GrpcSchemaTests.cpp GrpcServiceTests.cpp GrpcFakeServer.cpp GrpcFakeServer.h
  LIBS velmar_grpc_proto Qt5::Core
  TIMEOUT 120)
if(TARGET idl_grpc_tests)
  target_compile_definitions(idl_grpc_tests PRIVATE
    GRPC_FAKE_SERVER="${CMAKE_CURRENT_SOURCE_DIR}/peers/grpc_fake_server.py"
    VELMAR_PROTO_PY_DIR="${VELMAR_PROTO_PY_OUT}")
  if(TARGET velmar_proto_python)
    add_dependencies(idl_grpc_tests velmar_proto_python)
  endif()
endif()
