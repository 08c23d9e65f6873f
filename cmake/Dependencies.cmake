# Every outside library of the tree, found once. Targets that Debian ships without
# a CMake config get an imported target here.

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Network Charts Test LinguistTools)

find_package(Boost 1.74 REQUIRED CONFIG
  COMPONENTS thread system filesystem regex program_options date_time chrono)
find_package(ZLIB REQUIRED)
find_package(LibLZMA REQUIRED)
find_package(KF5Archive 5.100 REQUIRED)
find_package(libssh 0.10 CONFIG REQUIRED)

find_package(Protobuf 3.21 REQUIRED)
find_package(gRPC 1.51 CONFIG REQUIRED)

pkg_check_modules(OMNIORB REQUIRED IMPORTED_TARGET omniORB4 omnithread4 omniDynamic4)
find_program(OMNIIDL omniidl REQUIRED)
pkg_check_modules(MODBUS REQUIRED IMPORTED_TARGET libmodbus)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)

# LLVM: the shared libLLVM-14.so behind an interface target.
find_package(LLVM 14 REQUIRED CONFIG PATHS /usr/lib/llvm-14/lib/cmake/llvm NO_DEFAULT_PATH)
if(NOT TARGET llvm14)
  add_library(llvm14 INTERFACE)
  target_include_directories(llvm14 SYSTEM INTERFACE ${LLVM_INCLUDE_DIRS})
  separate_arguments(_llvm_defs NATIVE_COMMAND "${LLVM_DEFINITIONS}")
  target_compile_definitions(llvm14 INTERFACE ${_llvm_defs})
  target_link_libraries(llvm14 INTERFACE LLVM)
endif()

find_library(QSCINTILLA_LIB qscintilla2_qt5 REQUIRED)
find_path(QSCINTILLA_INCLUDE Qsci/qsciscintilla.h HINTS ${Qt5Core_INCLUDE_DIRS} REQUIRED)
if(NOT TARGET QScintilla::QScintilla)
  add_library(QScintilla::QScintilla UNKNOWN IMPORTED)
  set_target_properties(QScintilla::QScintilla PROPERTIES
    IMPORTED_LOCATION ${QSCINTILLA_LIB}
    INTERFACE_INCLUDE_DIRECTORIES ${QSCINTILLA_INCLUDE}
    INTERFACE_LINK_LIBRARIES Qt5::Widgets)
endif()

find_library(CPPDB_LIB cppdb REQUIRED)
find_path(CPPDB_INCLUDE cppdb/frontend.h REQUIRED)
if(NOT TARGET cppdb::cppdb)
  add_library(cppdb::cppdb UNKNOWN IMPORTED)
  set_target_properties(cppdb::cppdb PROPERTIES
    IMPORTED_LOCATION ${CPPDB_LIB}
    INTERFACE_INCLUDE_DIRECTORIES ${CPPDB_INCLUDE}
    INTERFACE_LINK_LIBRARIES "${CMAKE_DL_LIBS}")
endif()

find_package(GTest 1.12 CONFIG REQUIRED)
find_package(benchmark QUIET)

set(SCADA_PYTHON /usr/bin/python3 CACHE FILEPATH "Python with Debian's modules (yaml, grpc, ubjson, pymodbus)")
