#pragma once

// Reading and crafting host state blobs for tests: the XML text inside, the state record on "dish",
// and poking values into that record at their byte offsets.

#include "dish/DishRecord.h"
#include "plugin/Processor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace solvane::test
{
using Bytes = std::vector<std::uint8_t>;

// Offsets in the processor's state record; the dish record follows its 36-byte head.
inline constexpr std::size_t recordPageAt = 4, recordThemeAt = 8, recordPhaseAt = 20, recordTickCountAt = 28;
inline constexpr std::size_t recordDishAt = 36;

inline juce::MemoryBlock saveState (juce::AudioProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}

inline void loadState (juce::AudioProcessor& p, const juce::MemoryBlock& b)
{
    p.setStateInformation (b.getData(), (int) b.getSize());
}

inline std::uint32_t lengthField (const juce::MemoryBlock& blob)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (blob.getData()) + 4);
}

// The XML text inside an XML-in-binary blob, and such a blob around a text.
inline std::string blobText (const juce::MemoryBlock& blob)
{
    return { static_cast<const char*> (blob.getData()) + 8, lengthField (blob) };
}

inline juce::MemoryBlock blobOfText (const std::string& text)
{
    juce::MemoryBlock b;
    b.append ("VC2!", 4);
    const auto length = juce::ByteOrder::swapIfBigEndian ((std::uint32_t) text.size());
    b.append (&length, 4);
    b.append (text.data(), text.size());
    b.append ("", 1);
    return b;
}

inline std::unique_ptr<juce::XmlElement> blobXml (const juce::MemoryBlock& blob)
{
    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
}

inline juce::MemoryBlock blobOfXml (const juce::XmlElement& xml)
{
    juce::MemoryBlock b;
    juce::AudioProcessor::copyXmlToBinary (xml, b);
    return b;
}

inline juce::MemoryBlock withDishText (const juce::MemoryBlock& blob, const juce::String& text)
{
    auto xml = blobXml (blob);
    xml->setAttribute ("dish", text);
    return blobOfXml (*xml);
}

inline Bytes stateRecord (const juce::MemoryBlock& blob)
{
    juce::MemoryBlock m;
    if (! m.fromBase64Encoding (blobXml (blob)->getStringAttribute ("dish")))
        return {};
    const auto* p = static_cast<const std::uint8_t*> (m.getData());
    return { p, p + m.getSize() };
}

inline juce::MemoryBlock withStateRecord (const juce::MemoryBlock& blob, const Bytes& record)
{
    return withDishText (blob, juce::MemoryBlock (record.data(), record.size()).toBase64Encoding());
}

inline void putBytes (Bytes& b, std::size_t at, std::uint64_t value, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        b[at + i] = (std::uint8_t) (value >> (8 * i));
}
inline void putU32 (Bytes& b, std::size_t at, std::uint32_t v)
{
    putBytes (b, at, v, 4);
}
inline void putI32 (Bytes& b, std::size_t at, std::int32_t v)
{
    putBytes (b, at, (std::uint32_t) v, 4);
}
inline void putU64 (Bytes& b, std::size_t at, std::uint64_t v)
{
    putBytes (b, at, v, 8);
}
inline void putF64 (Bytes& b, std::size_t at, double v)
{
    putBytes (b, at, std::bit_cast<std::uint64_t> (v), 8);
}

// The live dish's own record, read under the callback lock.
inline Bytes liveDishRecord (SolvaneAudioProcessor& p)
{
    Bytes b;
    const juce::ScopedLock sl (p.getCallbackLock());
    writeDishRecord (p.getLiveDish(), b);
    return b;
}

inline Bytes dishPartOf (const Bytes& stateRecordBytes)
{
    return { stateRecordBytes.begin() + (std::ptrdiff_t) recordDishAt, stateRecordBytes.end() };
}

// The process's peak of mapped memory, which any large allocation raises even when it is never touched.
inline long long peakVirtualKilobytes()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmPeak:", 0) == 0)
            return std::stoll (line.substr (7));
    return -1;
}
} // namespace solvane::test
