include(GoogleTest)

# scada_add_gtest(<name> SOURCES ... [LIBS ...] [GUI] [ENV k=v ...] [TIMEOUT s])
# One GoogleTest executable of a library. GUI tests get a QApplication on the
# offscreen platform; the others a QCoreApplication.
function(scada_add_gtest name)
  if(NOT SCADA_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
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
  target_compile_definitions(${name} PRIVATE
    SCADA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    SCADA_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    SCADA_PYTHON="${SCADA_PYTHON}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(_env "QT_QPA_PLATFORM=offscreen" ${T_ENV})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${_env}" TIMEOUT ${T_TIMEOUT})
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
