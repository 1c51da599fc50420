# One helper registers every test executable, so that all of them get the same
# environment: offscreen Qt, a private settings and cache folder, and the
# sanitizer options of the build.
include_guard(GLOBAL)

if(ZELVORA_BUILD_TESTS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()

set(ZELVORA_TEST_ENV
    "QT_QPA_PLATFORM=offscreen"
    "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-home/config"
    "XDG_CACHE_HOME=${CMAKE_BINARY_DIR}/test-home/cache"
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:suppressions=${CMAKE_SOURCE_DIR}/tests/asan.supp"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "ZELVORA_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    "ZELVORA_BINARY_DIR=${CMAKE_BINARY_DIR}")

# zelvora_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>]
#                  [PROPERTIES <property> <value> ...])
# Builds a GoogleTest executable and registers each of its tests with CTest.
# PROPERTIES are further CTest properties with single values for every test,
# for example FIXTURES_REQUIRED zelvora_real_db.
function(zelvora_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    gtest_discover_tests(${name}
        TEST_LIST ${name}_TESTS
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${ARG_TIMEOUT} ${ARG_PROPERTIES})
    # gtest_discover_tests flattens list values in PROPERTIES, which would keep
    # only the first variable of the environment. CTest runs this script after
    # the discovered tests are added, and sets the lists whole.
    set(env "${ZELVORA_TEST_ENV}")
    set(labels "${ARG_LABELS}")
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
    file(CONFIGURE OUTPUT "${script}" @ONLY CONTENT [[
if(DEFINED @name@_TESTS)
    set_tests_properties(${@name@_TESTS} PROPERTIES ENVIRONMENT [==[@env@]==] LABELS [==[@labels@]==])
endif()
]])
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
