include(GoogleTest)

option(SCADA_TEST_PCH "Precompile GoogleTest and the common Qt headers of the test executables" ON)
option(SCADA_TEST_UNITY "Compile the test sources of one executable in batches of several files" ON)
set(SCADA_TEST_UNITY_BATCH 8 CACHE STRING "Test sources per batch of SCADA_TEST_UNITY")

# The script compiler's headers undefine Qt's emit keyword (they have emit
# members); the next source of a unity batch gets it back.
set(SCADA_UNITY_AFTER_INCLUDE
  "#if defined(QT_VERSION) && !defined(emit) && !defined(QT_NO_EMIT)\n#define emit\n#endif")

# Most of a test source's compile time goes into templates and inline bodies
# every source of the executable instantiates again; a batch does them once.
# Sources whose helpers clash with another's, or that must see the headers in
# their own order, set SKIP_UNITY_BUILD_INCLUSION.
function(scada_test_unity target)
  if(SCADA_TEST_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${SCADA_TEST_UNITY_BATCH})
    set_property(TARGET ${target} PROPERTY UNITY_BUILD_CODE_AFTER_INCLUDE "${SCADA_UNITY_AFTER_INCLUDE}")
  endif()
endfunction()

# Headers precompiled for every test executable, and in addition for GUI tests.
set(SCADA_TEST_PCH_HEADERS
  <gtest/gtest.h>
  <QByteArray> <QDir> <QFile> <QObject> <QString> <QStringList> <QTemporaryDir> <QVariant>
  <functional> <memory> <string> <vector>)
set(SCADA_GUI_TEST_PCH_HEADERS <QApplication> <QSignalSpy> <QTest> <QWidget>)

function(_scada_test_pch_headers target gui)
  set(_pch ${SCADA_TEST_PCH_HEADERS})
  if(gui)
    list(APPEND _pch ${SCADA_GUI_TEST_PCH_HEADERS})
  endif()
  target_precompile_headers(${target} PRIVATE ${_pch})
endfunction()

# One precompiled header shared by the test executables of one kind: compiled
# with their flags, less their own definitions, which the headers don't read.
function(_scada_test_pch_donor donor)
  if(TARGET ${donor})
    return()
  endif()
  set(_src ${CMAKE_BINARY_DIR}/${donor}.cpp)
  file(GENERATE OUTPUT ${_src} CONTENT "")
  add_library(${donor} OBJECT ${_src})
  set_target_properties(${donor} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_link_libraries(${donor} PRIVATE ${ARGN} GTest::gtest)
  if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
    target_compile_options(${donor} PRIVATE -O1)
  endif()
  if(donor MATCHES "^scada_gui")
    _scada_test_pch_headers(${donor} ON)
  else()
    _scada_test_pch_headers(${donor} OFF)
  endif()
  _scada_test_pch_ccache(${donor})
endfunction()

# ccache caches a precompiled header and the objects that use it only with
# these settings.
function(_scada_test_pch_ccache target)
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
endfunction()

# scada_add_gtest(<name> SOURCES ... [LIBS ...] [GUI [NETWORK]] [ENV k=v ...] [TIMEOUT s]
#                 [OWN_PCH] [PCH_HEADERS ...])
# One GoogleTest executable of a library. GUI tests get a QApplication on the
# offscreen platform; the others a QCoreApplication. The executables share the
# precompiled GoogleTest and Qt headers of their kind; GUI tests that link Qt
# Network say NETWORK (QT_NETWORK_LIB changes what QtTest's headers declare).
# OWN_PCH gives one its own, for targets with other definitions that the
# headers read (LLVM's __STDC_* macros, _REENTRANT), which GCC rejects a
# shared one for (-Winvalid-pch says so). PCH_HEADERS (implies OWN_PCH) adds
# headers that most of the executable's sources read to its own.
function(scada_add_gtest name)
  if(NOT SCADA_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "GUI;NETWORK;OWN_PCH" "TIMEOUT" "SOURCES;LIBS;ENV;PCH_HEADERS" ${ARGN})
  if(T_PCH_HEADERS)
    set(T_OWN_PCH ON)
  endif()
  add_executable(${name} ${T_SOURCES})
  scada_test_unity(${name})
  if(T_GUI)
    target_link_libraries(${name} PRIVATE scada_gui_test_main)
  else()
    target_link_libraries(${name} PRIVATE scada_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  # Test code compiles at -O1: about a third faster to build, and the code
  # under test keeps the build type's optimisation.
  if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
    target_compile_options(${name} PRIVATE -O1)
  endif()
  if(SCADA_TEST_PCH)
    if(T_OWN_PCH)
      _scada_test_pch_headers(${name} "${T_GUI}")
      if(T_PCH_HEADERS)
        target_precompile_headers(${name} PRIVATE ${T_PCH_HEADERS})
      endif()
    elseif(T_GUI AND T_NETWORK)
      _scada_test_pch_donor(scada_gui_network_test_pch Qt5::Widgets Qt5::Test Qt5::Network)
      target_precompile_headers(${name} REUSE_FROM scada_gui_network_test_pch)
    elseif(T_GUI)
      _scada_test_pch_donor(scada_gui_test_pch Qt5::Widgets Qt5::Test)
      target_precompile_headers(${name} REUSE_FROM scada_gui_test_pch)
    else()
      _scada_test_pch_donor(scada_test_pch Qt5::Core)
      target_precompile_headers(${name} REUSE_FROM scada_test_pch)
    endif()
    _scada_test_pch_ccache(${name})
  endif()
  target_compile_definitions(${name} PRIVATE
    SCADA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    SCADA_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    SCADA_PYTHON="${SCADA_PYTHON}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # The discovered tests' properties pass through flat lists, where a second
  # ENVIRONMENT entry falls off; the extra variables come through env(1) as
  # the tests' launcher instead (discovery runs through it too).
  if(T_ENV)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "/usr/bin/env;${T_ENV}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${T_TIMEOUT})
endfunction()

# scada_add_fuzzer(<name> SOURCES ... LIBS ...): a libFuzzer target (SCADA_FUZZ builds only).
function(scada_add_fuzzer name)
  if(NOT SCADA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
