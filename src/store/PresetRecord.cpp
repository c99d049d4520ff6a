/*
 * Builds preset records from cells, validates records that come from the shared file, and unpacks
 * records into births and control values. presetVarFromCells writes a record out;
 * presetVarFromShared passes each element through presetCellFromShared and assembles a fresh
 * record from what survives. presetSpawnsFromVar and presetControlsFromVar do the unpacking and
 * check less: x, y and mass are taken as they stand, because their ranges are enforced in the
 * validation step.
 */
#include "store/PresetRecord.h"

#include "dish/Species.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace solvane
{

namespace
{
    const juce::Identifier cellsKey ("cells");
    const juce::Identifier fxControlsKey ("fxControls");
    const juce::Identifier xKey ("x");
    const juce::Identifier yKey ("y");
    const juce::Identifier massKey ("mass");
    const juce::Identifier idKey ("id");
    const juce::Identifier colorKey ("color");
    const juce::Identifier motifKey ("motif");

    bool isNumber (const juce::var& value) { return value.isInt() || value.isInt64() || value.isDouble(); }

    juce::var colourText (int colour)
    {
        const auto text = colourHexTexts[(std::size_t) colour];
        return juce::String (text.data(), text.size());
    }

    // A motif outside 0 to motifCount - 1 becomes void, the mark of a plain cell, and never
    // reaches the array index.
    juce::var motifText (int motif)
    {
        if (motif < 0 || motif >= motifCount)
            return {};

        const auto text = motifNames[(std::size_t) motif];
        return juce::String (text.data(), text.size());
    }

    juce::String textOf (const juce::var& value) { return value.isVoid() ? juce::String() : value.toString(); }

    // Non-numbers and non-finite values give 0 before the clamp, because std::clamp would let a
    // NaN through.
    double clampedControl (const juce::var& value)
    {
        double number = 0.0;
        return readFiniteNumber (value, number) ? std::clamp (number, 0.0, 1.0) : 0.0;
    }
}

bool readFiniteNumber (const juce::var& value, double& number)
{
    // The type is tested first because juce::var would also convert text and booleans to a double.
    if (! isNumber (value))
        return false;

    number = static_cast<double> (value);
    return std::isfinite (number);
}

bool readPresetCellId (const juce::var& value, std::uint32_t& id)
{
    if (! (value.isInt() || value.isInt64()))
        return false;

    // A negative id wraps to a huge unsigned value, so one comparison refuses both ends: -1
    // becomes 18446744073709551615, far above maxCellId.
    const auto raw = static_cast<std::uint64_t> (static_cast<juce::int64> (value));

    if (raw > maxCellId)
        return false;

    id = static_cast<std::uint32_t> (raw);
    return true;
}

juce::var presetVarFromCells (std::span<const Cell> cells, const std::array<double, presetControlCount>& controls)
{
    juce::Array<juce::var> cellList;

    for (const auto& cell : cells)
    {
        // The cap counts stored cells, so cells that are not live use up none of the 24 places.
        if (! cell.isLive() || cellList.size() >= presetMaxCells)
            continue;

        const auto family = std::min<std::uint32_t> (cell.colourFamily, 3);
        const auto shade = std::min<std::uint32_t> (cell.colourShade, 1);

        auto* object = new juce::DynamicObject();
        // The var takes over the reference-counted object at once, so it is freed even if a later
        // step throws.
        juce::var objectVar (object);
        object->setProperty (xKey, cell.x);
        object->setProperty (yKey, cell.y);
        object->setProperty (massKey, cell.mass);
        object->setProperty (idKey, static_cast<int> (cell.id));
        object->setProperty (colorKey, colourText (colourFromFamilyAndShade ((int) family, (int) shade)));
        object->setProperty (motifKey, motifText (cell.motif));
        cellList.add (objectVar);
    }

    juce::Array<juce::var> controlList;

    for (const double value : controls)
        controlList.add (value);

    auto* record = new juce::DynamicObject();
    juce::var recordVar (record);
    record->setProperty (cellsKey, cellList);
    record->setProperty (fxControlsKey, controlList);
    return recordVar;
}

juce::var presetCellFromShared (const juce::var& element)
{
    if (! element.isObject())
        return {};

    double x = 0.0, y = 0.0, mass = 0.0;

    if (! readFiniteNumber (element.getProperty (xKey, {}), x)
        || ! readFiniteNumber (element.getProperty (yKey, {}), y)
        || ! readFiniteNumber (element.getProperty (massKey, {}), mass))
        return {};

    const auto colour = colourIndexFromHex (textOf (element.getProperty (colorKey, {})).toStdString());
    const auto motif = motifIndexFromName (textOf (element.getProperty (motifKey, {})).toStdString());

    // A new object is filled instead of editing the element: vars share a DynamicObject by
    // reference, so an edit would change the caller's data. Properties not named here are left
    // behind.
    auto* cell = new juce::DynamicObject();
    juce::var cellVar (cell);
    cell->setProperty (xKey, std::clamp (x, -1.0, 1.0));
    cell->setProperty (yKey, std::clamp (y, -1.0, 1.0));
    cell->setProperty (massKey, std::clamp (mass, 1.0, 10.0));
    cell->setProperty (colorKey, colourText (colour < 0 ? 0 : colour));
    cell->setProperty (motifKey, motifText (motif));

    std::uint32_t id = 0;

    if (readPresetCellId (element.getProperty (idKey, {}), id))
        cell->setProperty (idKey, static_cast<int> (id));

    return cellVar;
}

juce::var presetVarFromShared (const juce::var& data)
{
    if (! data.isObject())
        return {};

    juce::Array<juce::var> accepted;
    std::set<int> usedIds;

    // The pointer outlives the temporary var because data still refers to the same array; it holds
    // only while data is unchanged.
    if (const auto* cells = data.getProperty (cellsKey, {}).getArray())
    {
        for (const auto& element : *cells)
        {
            if (accepted.size() >= presetMaxCells)
                break;

            auto cell = presetCellFromShared (element);

            if (cell.isVoid())
                continue;

            // The first cell to claim an id keeps it; a later one stays but loses the property.
            // Ids 7, 7, 9 become 7, none, 9.
            if (auto* object = cell.getDynamicObject(); object->hasProperty (idKey))
                if (! usedIds.insert (static_cast<int> (object->getProperty (idKey))).second)
                    object->removeProperty (idKey);

            accepted.add (cell);
        }
    }

    if (accepted.isEmpty())
        return {};

    juce::Array<juce::var> controls;
    const auto* given = data.getProperty (fxControlsKey, {}).getArray();
    // Controls are matched by position, so a list of any other length is replaced by 12 zeros as a
    // whole. A bad value in a full list costs only its own place.
    const bool useGiven = given != nullptr && given->size() == presetControlCount;

    for (int i = 0; i < presetControlCount; ++i)
        controls.add (useGiven ? clampedControl (given->getReference (i)) : 0.0);

    auto* record = new juce::DynamicObject();
    juce::var recordVar (record);
    record->setProperty (cellsKey, accepted);
    record->setProperty (fxControlsKey, controls);
    return recordVar;
}

PresetSpawns presetSpawnsFromVar (const juce::var& record)
{
    PresetSpawns result;
    const auto* cells = record.getProperty (cellsKey, {}).getArray();

    if (cells == nullptr)
        return result;

    for (const auto& element : *cells)
    {
        if (result.count >= presetMaxCells)
            break;

        // Each element takes a place even if properties are missing, so spawn n belongs to cell n.
        // Missing values give x 0, y 0 and mass 1, and an unusable id gives -1.
        auto& spawn = result.spawns[(std::size_t) result.count++];
        const auto colour = colourIndexFromHex (textOf (element.getProperty (colorKey, {})).toStdString());
        spawn.colour = colour < 0 ? 0 : colour;
        spawn.motif = motifIndexFromName (textOf (element.getProperty (motifKey, {})).toStdString());

        std::uint32_t id = 0;
        spawn.id = readPresetCellId (element.getProperty (idKey, {}), id) ? static_cast<std::int32_t> (id) : -1;

        spawn.x = static_cast<double> (element.getProperty (xKey, 0.0));
        spawn.y = static_cast<double> (element.getProperty (yKey, 0.0));
        spawn.mass = static_cast<double> (element.getProperty (massKey, 1.0));
        spawn.launched = false;
    }

    return result;
}

PresetControls presetControlsFromVar (const juce::var& record)
{
    PresetControls result;
    const auto* given = record.getProperty (fxControlsKey, {}).getArray();

    if (given == nullptr)
        return result;

    // A long list is cut to 12 and a short one is kept, unlike in presetVarFromShared: 5 entries
    // give count 5 and leave values 5 to 11 at 0.
    result.count = std::min (given->size(), presetControlCount);

    for (int i = 0; i < result.count; ++i)
    {
        const double value = static_cast<double> (given->getReference (i));
        result.values[(std::size_t) i] = std::isfinite (value) ? std::clamp (value, 0.0, 1.0) : 0.0;
    }

    return result;
}

} // namespace solvane
