# The runtime server's protobuf packages and gRPC services, generated at build time.
# Include as "LIBS/idl/Generated/Velmar.pb.h", "LIBS/idl/Generated/Velmar.grpc.pb.h" and so on.
set(VELMAR_PROTO_FILES Velmar velmar_base protocol_mgmt messages)
set(VELMAR_PROTO_ROOT ${CMAKE_CURRENT_BINARY_DIR}/grpc_gen)
set(VELMAR_PROTO_OUT ${VELMAR_PROTO_ROOT}/LIBS/idl/Generated)
set(VELMAR_PROTO_PY_OUT ${CMAKE_CURRENT_BINARY_DIR}/grpc_py)
file(MAKE_DIRECTORY ${VELMAR_PROTO_OUT} ${VELMAR_PROTO_PY_OUT})

set(_proto_sources)
set(_proto_pb_cc)
set(_proto_grpc_cc)
set(_proto_py)
foreach(_p IN LISTS VELMAR_PROTO_FILES)
  list(APPEND _proto_sources ${CMAKE_CURRENT_SOURCE_DIR}/${_p}.proto)
  list(APPEND _proto_pb_cc ${VELMAR_PROTO_OUT}/${_p}.pb.cc)
  list(APPEND _proto_grpc_cc ${VELMAR_PROTO_OUT}/${_p}.grpc.pb.cc)
  list(APPEND _proto_outputs
    ${VELMAR_PROTO_OUT}/${_p}.pb.cc ${VELMAR_PROTO_OUT}/${_p}.pb.h
    ${VELMAR_PROTO_OUT}/${_p}.grpc.pb.cc ${VELMAR_PROTO_OUT}/${_p}.grpc.pb.h)
  list(APPEND _proto_py ${VELMAR_PROTO_PY_OUT}/${_p}_pb2.py ${VELMAR_PROTO_PY_OUT}/${_p}_pb2_grpc.py)
endforeach()

# The files are compiled by their bare names: messages.proto imports "Velmar.proto",
# and the descriptor pool knows them under those names.
add_custom_command(OUTPUT ${_proto_outputs}
  COMMAND protobuf::protoc --cpp_out=${VELMAR_PROTO_OUT} --grpc_out=${VELMAR_PROTO_OUT}
          --plugin=protoc-gen-grpc=$<TARGET_FILE:gRPC::grpc_cpp_plugin>
          -I ${CMAKE_CURRENT_SOURCE_DIR} ${_proto_sources}
  DEPENDS ${_proto_sources}
  COMMENT "Generating C++ code of the runtime server packages"
  VERBATIM)

# Message classes alone: readers of the wire form that need no gRPC runtime.
add_library(velmar_proto_messages STATIC ${_proto_pb_cc})
target_include_directories(velmar_proto_messages SYSTEM PUBLIC ${VELMAR_PROTO_ROOT} ${VELMAR_PROTO_OUT})
target_link_libraries(velmar_proto_messages PUBLIC protobuf::libprotobuf)
# Generated code is not ours to warn about.
target_compile_options(velmar_proto_messages PRIVATE -w)

add_library(velmar_grpc_proto STATIC ${_proto_grpc_cc})
target_link_libraries(velmar_grpc_proto PUBLIC velmar_proto_messages gRPC::grpc++)
target_compile_options(velmar_grpc_proto PRIVATE -w)

# Python modules for the test peers, with the system protoc (grpc_tools bundles an old one).
find_program(GRPC_PYTHON_PLUGIN grpc_python_plugin)
if(GRPC_PYTHON_PLUGIN)
  add_custom_command(OUTPUT ${_proto_py}
    COMMAND protobuf::protoc --python_out=${VELMAR_PROTO_PY_OUT} --grpc_out=${VELMAR_PROTO_PY_OUT}
            --plugin=protoc-gen-grpc=${GRPC_PYTHON_PLUGIN}
            -I ${CMAKE_CURRENT_SOURCE_DIR} ${_proto_sources}
    DEPENDS ${_proto_sources}
    COMMENT "Generating Python modules of the runtime server packages"
    VERBATIM)
  add_custom_target(velmar_proto_python ALL DEPENDS ${_proto_py})
endif()
