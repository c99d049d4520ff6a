# Compiler settings for the project's own code: warnings (errors by default) and sanitizers.

add_library(solvane_warnings INTERFACE)
target_compile_options(solvane_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(SOLVANE_WERROR)
    target_compile_options(solvane_warnings INTERFACE -Werror)
endif()

if(SOLVANE_SANITIZE)
    add_compile_options(-fsanitize=${SOLVANE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${SOLVANE_SANITIZE})
endif()

# A plain library of the project: its headers are its interface, the folder above is the include root,
# so code includes "dish/CellDish.h", "engine/fx/FxChain.h" and so on.
function(solvane_add_library name)
    add_library(${name} STATIC ${ARGN})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} PRIVATE solvane_warnings)
endfunction()

# A GoogleTest executable registered with CTest. NO_MAIN: the test brings its own main().
function(solvane_add_test name)
    cmake_parse_arguments(arg "NO_MAIN" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gtest GTest::gmock solvane_warnings)
    if(NOT arg_NO_MAIN)
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${arg_PROPERTIES})
endfunction()

# A Google Benchmark executable (built, not run by the test script).
function(solvane_add_bench name)
    cmake_parse_arguments(arg "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBS} benchmark::benchmark solvane_warnings)
endfunction()

# For targets that also compile JUCE's module sources: warnings as errors on our files only.
function(solvane_warn_sources)
    set(opts -Wall -Wextra -Wpedantic)
    if(SOLVANE_WERROR)
        list(APPEND opts -Werror)
    endif()
    foreach(file IN LISTS ARGN)
        get_filename_component(path "${file}" ABSOLUTE)
        set_property(SOURCE "${path}" APPEND PROPERTY COMPILE_OPTIONS ${opts})
    endforeach()
endfunction()

# Sources of the AVX2 path: built for AVX2 without FMA and without contraction, so they give the same
# bits as the SSE2 path. They include no header with inline or template code of external linkage (the
# linker could keep their copy of it for everyone; dsp/Avx2Transpose.h is static for that reason) and
# are called only through their kernel tables.
function(solvane_avx2_sources)
    foreach(file IN LISTS ARGN)
        get_filename_component(path "${file}" ABSOLUTE)
        set_property(SOURCE "${path}" APPEND PROPERTY COMPILE_OPTIONS -mavx2 -mno-fma -ffp-contract=off)
    endforeach()
endfunction()
