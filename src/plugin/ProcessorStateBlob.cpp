/*
 * Turns the plugin's state into the bytes a host stores and back again. Saving packs clock, page,
 * theme and dish into one record, puts it as text on the tree's root and wraps the XML in binary
 * form. Reading undoes these layers in the opposite order, with a guard before the XML parser and
 * another before the base-64 decoder, and returns what it has at the first layer that fails.
 */
#include "plugin/ProcessorStateBlob.h"

#include "plugin/ProcessorStateGuards.h"

#include <cmath>

namespace solvane
{
void writeStateBlob (const juce::ValueTree& tree, const TickClock& clock, const CellDish& dish, std::int32_t page,
                     double theme, juce::MemoryBlock& destination)
{
    std::vector<std::uint8_t> record;
    writeProcessorStateRecord ({ page, theme, clock.phase, clock.tickCount }, dish, record);

    auto copy = tree;
    copy.setProperty (dishPropertyName, juce::MemoryBlock (record.data(), record.size()).toBase64Encoding(), nullptr);

    const auto xml = copy.createXml();
    if (xml == nullptr)
        return;
    // Built aside and swapped in last, so a throw while encoding leaves destination untouched.
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    destination.swapWith (blob);
}

ParsedState parseStateBlob (const void* data, int size, const TickClock& current, DiscoveryState* discovery)
{
    ParsedState result;
    if (! isValidStateSize (data, size) || ! isSafeStateBlob (data, size))
        return result;

    const auto* bytes = static_cast<const char*> (data);
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    const auto xml = juce::parseXML (
        juce::String::fromUTF8 (bytes + 8, (int) std::min<std::uint32_t> (length, (std::uint32_t) size - 8)));
    if (xml == nullptr)
        return result;

    // Only our own tree: a foreign root would become the root of every later save.
    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid() || ! tree.hasType (stateTreeType))
        return result;
    result.tree = tree;

    const auto text = tree.getProperty (dishPropertyName).toString();
    if (text.isEmpty())
        return result;
    // Set before decoding, so a caller can tell a rejected record (true, no dish) from an absent
    // one (false).
    result.hadDishText = true;

    if (! isDecodableDishText ({ text.toRawUTF8(), text.getNumBytesAsUTF8() }))
        return result;
    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (text))
        return result;
    if (! (std::isfinite (current.samplesPerTick) && current.samplesPerTick > 0.0))
        return result;

    auto dish = std::make_unique<CellDish>();
    ProcessorStateRecord record;
    if (! readProcessorStateRecord ({ static_cast<const std::uint8_t*> (block.getData()), block.getSize() }, discovery,
                                    record, *dish))
        return result;

    // Reached only once the whole record has been read, since a failed read can leave record and
    // dish half filled. With 480 samples per tick a saved phase of 479 is kept, while 500 becomes
    // 0.
    result.record = record;
    result.clock = { current.samplesPerTick, restoredTickPhase (record.phase, current.samplesPerTick),
                     record.tickCount };
    result.dish = std::move (dish);
    return result;
}
} // namespace solvane
