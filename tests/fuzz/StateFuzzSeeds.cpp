// Writes the state fuzzer's starting corpus into a folder: a lived-in dish as a bare record, as a
// state record, as its "dish" text and inside a whole blob, so mutations start deep in every path.
// Each seed is also run once here, so a seed that breaks a promise fails the build's fuzz step early.

#include "StateFuzzTarget.h"

#include "dish/DishRecord.h"
#include "plugin/ProcessorStateRecord.h"

#include <juce_core/juce_core.h>

#include <iostream>

using namespace solvane;

namespace
{
std::vector<std::uint8_t> withKind (fuzz::InputKind kind, const void* data, std::size_t size)
{
    std::vector<std::uint8_t> input { kind };
    const auto* p = static_cast<const std::uint8_t*> (data);
    input.insert (input.end(), p, p + size);
    return input;
}

bool writeSeed (const juce::File& folder, const char* name, const std::vector<std::uint8_t>& input)
{
    fuzz::runOneInput (input.data(), input.size());
    return folder.getChildFile (name).replaceWithData (input.data(), input.size());
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " <corpus folder>\n";
        return 2;
    }
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (! folder.createDirectory())
        return 1;

    DiscoveryState discovery;
    for (const int k : { 5, 12, 77 })
        discovery.markDiscovered (k);
    CellDish dish;
    dish.reset (&discovery);
    dish.seedInitialCells();
    for (int t = 1; t <= 3000; ++t)
    {
        dish.tick();
        if (t == 1500)
            dish.addSloshImpulse (0.2, -0.1);
    }

    std::vector<std::uint8_t> bare, record;
    writeDishRecord (dish, bare);
    writeProcessorStateRecord ({ 1, 0.6, 321.5, dish.tickCount }, dish, record);
    const auto text = juce::MemoryBlock (record.data(), record.size()).toBase64Encoding();

    juce::XmlElement root ("solvane");
    root.setAttribute ("dish", text);
    for (const char* id : { "filter", "attack", "chorus", "reverb", "sub", "sat", "delay", "width", "detune", "shimmer",
                            "formant", "phaser" })
    {
        auto* p = root.createNewChildElement ("PARAM");
        p->setAttribute ("id", id);
        p->setAttribute ("value", 0.5);
    }
    const auto xml = root.toString (juce::XmlElement::TextFormat().singleLine());
    juce::MemoryBlock blob;
    blob.append ("VC2!", 4);
    const auto length = juce::ByteOrder::swapIfBigEndian ((std::uint32_t) xml.getNumBytesAsUTF8());
    blob.append (&length, 4);
    blob.append (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    blob.append ("", 1);

    const bool written =
        writeSeed (folder, "bare-dish-record", withKind (fuzz::recordInput, bare.data(), bare.size()))
        && writeSeed (folder, "state-record", withKind (fuzz::recordInput, record.data(), record.size()))
        && writeSeed (folder, "dish-text", withKind (fuzz::dishTextInput, text.toRawUTF8(), text.getNumBytesAsUTF8()))
        && writeSeed (folder, "blob", withKind (fuzz::blobInput, blob.getData(), blob.getSize()));
    return written ? 0 : 1;
}
