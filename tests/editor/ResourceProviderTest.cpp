// The page's files served from memory: which paths find what, with which type.

#include "webui/ResourceProvider.h"

#include <gtest/gtest.h>

namespace
{
// Converts at most the first n bytes to text, which is enough to recognise a file by its opening.
juce::String head (const juce::WebBrowserComponent::Resource& r, std::size_t n)
{
    // Without this clamp a short file would be read past its end: asking for 200 bytes of a
    // 150-byte file converts 150.
    n = std::min (n, r.data.size());
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (r.data.data()), (int)n);
}
} // namespace

TEST (ResourceProvider, ServesTheNineFilesByPath)
{
    const juce::uint8 pngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    struct Case
    {
        const char* path;
        const char* mimeType;
        const char* begins; // nullptr: a PNG
    };
    // The query or fragment is dropped at whichever mark comes first, so "/index.html#a?b" still
    // finds the page.
    const Case cases[] = {
        {"/", "text/html", "<!DOCTYPE html"},
        {"/index.html", "text/html", "<!DOCTYPE html"},
        {"/index.html?x=1#top", "text/html", "<!DOCTYPE html"},
        {"/index.html#a?b", "text/html", "<!DOCTYPE html"},
        {"/style.css?v=3", "text/css", ""},
        {"/ui.js?v=3", "text/javascript", ""},
        {"/OutfitLatin.woff2", "font/woff2", "wOF2"},
        {"/anodizeGrain.png", "image/png", nullptr},
        {"/anodizeGrainDark.png", "image/png", nullptr},
        {"/anodizeGrainRecess.png", "image/png", nullptr},
        {"/anodizeGrainRecessDark.png", "image/png", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto r = solvane::provideResource (c.path);
        // A fatal check, because the lines below dereference the result.
        ASSERT_TRUE (r.has_value());
        EXPECT_EQ (r->mimeType, c.mimeType);
        // More than 8 bytes also keeps the 8-byte signature comparison inside the data.
        ASSERT_GT (r->data.size(), 8u);
        if (c.begins == nullptr)
            EXPECT_EQ (std::memcmp (r->data.data(), pngSignature, sizeof (pngSignature)), 0);
        else
            EXPECT_TRUE (head (*r, 64).trimStart().startsWithIgnoreCase (c.begins));
    }

    EXPECT_TRUE (head (*solvane::provideResource ("/ui.js"), 200).contains ("use strict"));
    EXPECT_EQ (solvane::provideResource ("/")->data, solvane::provideResource ("/index.html")->data);
}

TEST (ResourceProvider, AnythingElseIsNotFound)
{
    // Names match exactly: case, a doubled or missing leading slash and a trailing slash all
    // count. An empty path, or one with nothing before its "?" or "#", does not fall back to the
    // index page.
    for (const auto* path :
         {"/Index.html", "/index.htm", "/index.html/", "index.html", "", "?", "#", "/ui.js.map", "/../index.html",
          "//index.html", "/STYLE.CSS", "/anodizeGrain.PNG", "/BinaryData.h", "/index_html", "/favicon.ico"})
        EXPECT_FALSE (solvane::provideResource (path).has_value()) << path;
}
