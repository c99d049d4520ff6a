/*
 * Answers page requests from data compiled into the binary by stripping the path, finding its row
 * in a fixed table and copying the bytes of the named resource into a new one that carries that
 * row's MIME type.
 */
#include "webui/ResourceProvider.h"

#include "SolvaneWebUiData.h"

#include <array>
#include <cstring>

namespace solvane
{
namespace
{
    struct ResourceRow
    {
        const char* path;
        const char* resourceName;
        const char* mimeType;
    };

    constexpr std::array<ResourceRow, 9> resourceTable{{
        {"/", "index_html", "text/html"},
        {"/index.html", "index_html", "text/html"},
        {"/style.css", "style_css", "text/css"},
        {"/ui.js", "ui_js", "text/javascript"},
        {"/OutfitLatin.woff2", "OutfitLatin_woff2", "font/woff2"},
        {"/anodizeGrain.png", "anodizeGrain_png", "image/png"},
        {"/anodizeGrainDark.png", "anodizeGrainDark_png", "image/png"},
        {"/anodizeGrainRecess.png", "anodizeGrainRecess_png", "image/png"},
        {"/anodizeGrainRecessDark.png", "anodizeGrainRecessDark_png", "image/png"},
    }};
} // namespace

std::optional<juce::WebBrowserComponent::Resource> provideResource (const juce::String& path)
{
    // Each cut leaves a path without its mark unchanged, so "/ui.js?v=2#top" becomes "/ui.js" and
    // then matches its row.
    auto key = path.upToFirstOccurrenceOf ("?", false, false);
    key = key.upToFirstOccurrenceOf ("#", false, false);

    for (const auto& row : resourceTable)
    {
        if (key != row.path)
            continue;

        int size = 0;
        const auto* bytes = BinaryData::getNamedResource (row.resourceName, size);
        if (bytes == nullptr || size < 0)
            return std::nullopt;

        juce::WebBrowserComponent::Resource resource;
        resource.data.resize (static_cast<std::size_t> (size));
        // An empty file still counts as found and is served with no bytes. The copy is skipped for
        // it because an empty vector's data pointer may be null.
        if (size > 0)
            std::memcpy (resource.data.data(), bytes, static_cast<std::size_t> (size));
        resource.mimeType = row.mimeType;
        return resource;
    }
    return std::nullopt;
}
} // namespace solvane
