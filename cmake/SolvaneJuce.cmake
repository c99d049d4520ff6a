# Locates JUCE 8 and sets up the project's JUCE targets.
#
# Order: -DSOLVANE_JUCE_DIR=<source tree>, an installed JUCE 8 package, the tree that scripts/fetch-juce
# puts into .deps/juce (run from here when it is missing), and last, on machines without Debian's
# tools, FetchContent of JUCE's own tag.
#
# Targets:
#   solvane_juce_core_headers  juce_core's headers and settings, no sources: for plain libraries
#                              (the store) that link into either the plug-in or a test
#   solvane_juce_core          juce_core compiled once, for tests and tools that link such libraries
#                              without the plug-in

set(SOLVANE_JUCE_DIR "" CACHE PATH "A JUCE 8 source tree to use instead of fetching one")

# Settings that change what juce_core's headers declare must be the same in every target that
# includes them, so they live here once.
set(SOLVANE_JUCE_CORE_DEFINITIONS
    JUCE_USE_CURL=0
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1)

set(_solvane_juce_source "")
if(SOLVANE_JUCE_DIR)
    set(_solvane_juce_source "${SOLVANE_JUCE_DIR}")
else()
    find_package(JUCE 8 CONFIG QUIET)
    if(NOT JUCE_FOUND)
        set(_deps_juce "${PROJECT_SOURCE_DIR}/.deps/juce")
        if(NOT EXISTS "${_deps_juce}/.solvane-complete")
            find_program(_apt_get apt-get)
            find_program(_dpkg_source dpkg-source)
            if(_apt_get AND _dpkg_source)
                message(STATUS "Fetching JUCE 8.0.6 from Debian's source package")
                execute_process(COMMAND "${PROJECT_SOURCE_DIR}/scripts/fetch-juce"
                                RESULT_VARIABLE _fetch_result)
                if(NOT _fetch_result EQUAL 0)
                    message(FATAL_ERROR "scripts/fetch-juce failed")
                endif()
            endif()
        endif()
        if(EXISTS "${_deps_juce}/.solvane-complete")
            set(_solvane_juce_source "${_deps_juce}")
        else()
            include(FetchContent)
            FetchContent_Declare(juce GIT_REPOSITORY https://github.com/juce-framework/JUCE.git
                                      GIT_TAG 8.0.6 GIT_SHALLOW TRUE)
            FetchContent_MakeAvailable(juce)
        endif()
    endif()
endif()

if(_solvane_juce_source)
    # Without the plug-in only juce_core is needed: skip JUCE's tools (juceaide is built at configure time).
    if(NOT SOLVANE_BUILD_PLUGIN)
        set(JUCE_MODULES_ONLY ON CACHE BOOL "" FORCE)
    endif()
    add_subdirectory("${_solvane_juce_source}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL SYSTEM)
endif()

# Debian's JUCE uses the system's zlib, libpng and libjpeg instead of its bundled copies.
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)

add_library(solvane_juce_core_headers INTERFACE)
target_include_directories(solvane_juce_core_headers SYSTEM INTERFACE "${JUCE_MODULES_DIR}")
target_compile_definitions(solvane_juce_core_headers INTERFACE
    ${SOLVANE_JUCE_CORE_DEFINITIONS}
    JUCE_MODULE_AVAILABLE_juce_core=1
    # The same debug/release markers JUCE gives its own targets; JUCE checks at link time that they match.
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)

add_library(solvane_juce_core STATIC)
target_link_libraries(solvane_juce_core
    PRIVATE juce::juce_core
    PUBLIC solvane_juce_core_headers ZLIB::ZLIB ${CMAKE_DL_LIBS} pthread rt)
