# The Windows build made here: JUCE 8 refuses MinGW, so it is the platform layer and its tests alone,
# with GoogleTest and GoogleMock compiled by the cross compiler from the sources Debian's googletest
# package installs.

set(SOLVANE_GOOGLETEST_DIR /usr/src/googletest CACHE PATH "GoogleTest's source tree")
if(NOT EXISTS "${SOLVANE_GOOGLETEST_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "No GoogleTest sources in ${SOLVANE_GOOGLETEST_DIR} (Debian: apt-get install googletest)")
endif()

enable_testing()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory("${SOLVANE_GOOGLETEST_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

add_subdirectory(src/platform)
add_subdirectory(tests/platform)
