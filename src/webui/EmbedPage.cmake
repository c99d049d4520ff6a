# The page inside the plug-in: the files of SOLVANE_WEBUI_FILES compiled in with juce_add_binary_data
# (resource names from the file names: index_html, style_css, ui_js, OutfitLatin_woff2, ...) and the
# provider that serves them from memory. Included once the plug-in's target exists.

juce_add_binary_data(SolvaneWebUiData
    HEADER_NAME SolvaneWebUiData.h
    NAMESPACE BinaryData
    SOURCES ${SOLVANE_WEBUI_FILES})
add_dependencies(SolvaneWebUiData solvane_webui_page)

target_sources(Solvane PRIVATE "${CMAKE_CURRENT_LIST_DIR}/ResourceProvider.cpp")
solvane_warn_sources("${CMAKE_CURRENT_LIST_DIR}/ResourceProvider.cpp")
target_link_libraries(Solvane PRIVATE SolvaneWebUiData)
