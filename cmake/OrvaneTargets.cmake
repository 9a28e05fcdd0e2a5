# Every folder of a layer is its own static library, built from all sources in the folder, so
# one unfinished area does not stop the others from building and testing.
#   orvane_library(NAME <target> DIR <folder> [DEPS <targets...>])
function(orvane_library)
  cmake_parse_arguments(ARG "" "NAME;DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h ${ARG_DIR}/*.qrc)
  list(FILTER sources INCLUDE REGEX "\\.(cpp|qrc)$")
  if(sources)
    add_library(${ARG_NAME} STATIC ${sources})
    # Batches of sources share the parsing of Qt's and the standard headers.
    set_target_properties(${ARG_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
  else()
    # An area with headers only (or none yet) still gives dependants its include path.
    add_library(${ARG_NAME} INTERFACE)
    target_include_directories(${ARG_NAME} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${ARG_NAME} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Tests of one folder become one gtest executable, registered with ctest.
#   orvane_test(NAME <target> DIR <folder> [DEPS <targets...>] [GUI])
function(orvane_test)
  cmake_parse_arguments(ARG "GUI" "NAME;DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
  if(NOT sources)
    return()
  endif()
  if(ARG_GUI)
    set(main ${PROJECT_SOURCE_DIR}/tests/support/GuiTestMain.cpp)
  else()
    set(main ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
  endif()
  add_executable(${ARG_NAME} ${sources} ${main})
  # Test files share most of their headers (gtest, Qt, the controller); compiled in batches they
  # build several times faster.
  set_target_properties(${ARG_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${ARG_NAME} PRIVATE
    ORVANE_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock Qt6::Test)
  gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# One benchmark executable per source file in benchmarks/: bench-<name>.
#   orvane_benchmark(NAME <name> SOURCE <file> [DEPS <targets...>])
function(orvane_benchmark)
  cmake_parse_arguments(ARG "" "NAME;SOURCE" "DEPS" ${ARGN})
  add_executable(bench-${ARG_NAME} ${ARG_SOURCE})
  target_compile_definitions(bench-${ARG_NAME} PRIVATE
    ORVANE_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  target_link_libraries(bench-${ARG_NAME} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
