/*
 * Drives the state readers with one input and aborts when something they accepted breaks a
 * promise. The first byte picks the entry point, and the paths nest: a blob yields "dish" text,
 * which yields record bytes. Rejected input simply returns. Discovery state and dishes are built
 * anew for each record, so a crash depends on its own input alone.
 */
#include "StateFuzzTarget.h"

#include "dish/DishRecord.h"
#include "plugin/ProcessorStateGuards.h"
#include "plugin/ProcessorStateRecord.h"

#include <juce_core/juce_core.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

namespace solvane::fuzz
{
namespace
{
    // A broken promise is a crash the fuzzer keeps.
    void require (bool condition)
    {
        // An explicit abort still fires in builds where NDEBUG removes assert.
        if (! condition)
            std::abort();
    }

    // What an accepted dish record promises the simulation and the next save.
    void checkAcceptedDish (CellDish& dish, DiscoveryState& discovery)
    {
        const auto found = discovery.takeFound();
        require ((found[0] | found[1]) == 0);
        for (const auto& c : dish.cells)
            if (c.alive)
                require (c.mass >= 1.0 && c.mass <= maxCellMass && c.colourFamily <= 3 && c.colourShade <= 1
                         && isValidMotif (c.motif));
        // nextQueued may equal queuedCount but not pass it.
        require (dish.queuedCount >= 0 && dish.queuedCount <= CellDish::slotCount && dish.nextQueued >= 0
                 && dish.nextQueued <= dish.queuedCount);
        require (dish.discoveredListLength == dish.discoveredBag.size);

        // Written again it reads back to the same bytes.
        std::vector<std::uint8_t> first, second;
        // The comparison is between two writes, not with the input, so an accepted record need not
        // be byte for byte what the writer produces.
        writeDishRecord (dish, first);
        auto again = std::make_unique<CellDish>();
        again->reset (&discovery);
        RecordReader reader { first };
        require (readDishRecord (*again, reader));
        writeDishRecord (*again, second);
        require (first == second);

        // And the dish lives on from it: whatever the record held, ticking it is well defined.
        for (int t = 0; t < 40; ++t)
            dish.tick();
    }

    // Tries the same bytes as a state record and as a bare dish, each into its own dish so that a
    // failed first read cannot affect the second.
    void runRecord (std::span<const std::uint8_t> bytes)
    {
        DiscoveryState discovery;
        discovery.markDiscovered (5);
        discovery.markDiscovered (77);

        ProcessorStateRecord head;
        auto dish = std::make_unique<CellDish>();
        if (readProcessorStateRecord (bytes, &discovery, head, *dish))
        {
            require (std::isfinite (head.phase) && head.phase >= 0.0 && std::isfinite (head.theme));
            checkAcceptedDish (*dish, discovery);
        }

        auto bare = std::make_unique<CellDish>();
        // The bare reader is not handed the discovery state, so the reset has to supply it first.
        bare->reset (&discovery);
        RecordReader reader { bytes };
        if (readDishRecord (*bare, reader))
            checkAcceptedDish (*bare, discovery);
    }

    void runDishText (const juce::String& text)
    {
        if (! isDecodableDishText ({ text.toRawUTF8(), text.getNumBytesAsUTF8() }))
            return;
        juce::MemoryBlock block;
        // Once the check has passed, a failed decode is a crash, not a rejection.
        require (block.fromBase64Encoding (text));
        // The text starts with its decoded size in decimal: "12." must give 12 bytes.
        require (block.getSize() == (std::size_t) text.upToFirstOccurrenceOf (".", false, false).getLargeIntValue());
        runRecord ({ static_cast<const std::uint8_t*> (block.getData()), block.getSize() });
    }

    void runBlob (const std::uint8_t* data, std::size_t size)
    {
        const int n = (int) std::min<std::size_t> (size, INT_MAX);
        if (! isValidStateSize (data, n) || ! isSafeStateBlob (data, n))
            return;
        // The XML follows an 8-byte header whose last four bytes hold its length. A length of 500
        // in a 100-byte blob is cut to 92. The subtraction relies on the guards above, as n below
        // 8 would wrap.
        const auto length = juce::ByteOrder::littleEndianInt (data + 4);
        const auto xml = juce::parseXML (juce::String::fromUTF8 (
            reinterpret_cast<const char*> (data) + 8, (int) std::min<std::uint32_t> (length, (std::uint32_t) n - 8)));
        if (xml != nullptr && xml->hasTagName ("solvane"))
            runDishText (xml->getStringAttribute ("dish"));
    }
} // namespace

void runOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return;
    // The remainder gives every byte value a kind: 7 becomes 1, a "dish" text.
    const auto kind = data[0] % inputKinds;
    ++data;
    --size;

    if (kind == blobInput)
        runBlob (data, size);
    else if (kind == dishTextInput)
    {
        // Only text the check lets through goes on, and that is plain ASCII.
        const std::string_view text (reinterpret_cast<const char*> (data), size);
        if (isDecodableDishText (text))
            runDishText (juce::String (text.data(), text.size()));
    }
    else
        runRecord ({ data, size });
}
} // namespace solvane::fuzz
