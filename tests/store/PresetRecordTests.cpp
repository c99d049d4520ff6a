/*
 * Checks the conversions between the live cells of a dish, the JSON record of a preset, and the
 * spawns and control values used to recall it. A record comes either from cells through
 * presetVarFromCells or from shared JSON through presetVarFromShared, and the tests fix how the
 * latter clamps, defaults or drops what it is given. The closing tests turn records into spawns
 * and control values, also from raw JSON that has skipped that validation. Small helpers convert
 * between JSON text and values, so many expectations are plain text comparisons.
 */
#include "store/PresetRecord.h"
#include "store/SharedData.h"

#include <gtest/gtest.h>

#include <cmath>

namespace solvane
{
namespace
{

// Number formats and property order become part of the comparison: a double prints as 1.0, an
// integer as 12.
juce::String compact (const juce::var& value)
{
    return juce::JSON::toString (value, juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::none)
                                                                     .withMaxDecimalPlaces (15));
}

juce::var json (const char* text) { return juce::JSON::parse (juce::String::fromUTF8 (text)); }

juce::String validCell (int id) { return R"({"x": 0.5, "y": 0.25, "mass": 2, "color": "#B8A1FB", "id": )" + juce::String (id) + "}"; }

juce::var recordOfElements (const juce::StringArray& elements, const char* controls = "[]")
{
    return json ((R"({"cells": [)" + elements.joinIntoString (",") + R"(], "fxControls": )" + controls + "}").toRawUTF8());
}

TEST (PresetRecord, BuiltFromTheLiveCellsOfADish)
{
    std::array<Cell, 24> cells {};
    auto& star = cells[2];
    star.alive = true;
    star.id = 12;
    star.x = 0.25;
    star.y = -0.5;
    star.mass = 3.5;
    star.motif = motifStar;
    star.colourFamily = 2;

    auto& plain = cells[7];
    plain.alive = true;
    plain.id = 40;
    plain.colourFamily = 9;   // out of range: clamped
    plain.colourShade = 5;

    cells[4].alive = true;
    cells[4].dying = true;    // fading cells are not saved

    std::array<double, presetControlCount> controls {};
    controls[0] = 0.25;
    controls[11] = 1.0;

    const auto record = presetVarFromCells (cells, controls);
    // Slots 2 and 7 come out in order, with dead and dying slots left out. Family 9 with shade 5
    // ends as #AFB5BE, the unset mass as 1.0 and the unset motif as null. Here id stands before
    // color, whereas presetVarFromShared writes it last.
    EXPECT_EQ (compact (record),
               R"({"cells":[{"x":0.25,"y":-0.5,"mass":3.5,"id":12,"color":"#FCDA6F","motif":"star"},)"
               R"({"x":0.0,"y":0.0,"mass":1.0,"id":40,"color":"#AFB5BE","motif":null}],)"
               R"("fxControls":[0.25,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,1.0]})");

    // A dish without live cells still gives an object with an empty list; it is
    // presetVarFromShared that turns an empty list into a void slot.
    const auto empty = presetVarFromCells (std::array<Cell, 24> {}, controls);
    EXPECT_EQ (empty["cells"].getArray()->size(), 0);
}

// x, y and mass are required numbers: they are clamped to -1..1 and 1..10, but a missing or
// mistyped one drops the whole cell. A bad color, motif or id costs only that field.
TEST (PresetRecord, CellsAreClampedOrDroppedFieldByField)
{
    struct Case
    {
        const char* element;
        const char* expected;   // empty: the cell is dropped
    };

    // Text, booleans and null do not pass as numbers, not even "0.5". Names match by case, so
    // "#fcda6f" and "Star" fall back to #A9D1FD and null, and the word "normal" also becomes null.
    // 16777215 is the largest id kept; 16777216, -1, 3.0 and "7" are left out while the cell
    // stays.
    const Case cases[] = {
        { R"({"x": 2.5, "y": -7, "mass": 0.2, "color": "#FCDA6F", "motif": "star", "id": 12})",
          R"({"x":1.0,"y":-1.0,"mass":1.0,"color":"#FCDA6F","motif":"star","id":12})" },
        { R"({"id": 3, "mass": 50, "y": 0, "x": 0})", R"({"x":0.0,"y":0.0,"mass":10.0,"color":"#A9D1FD","motif":null,"id":3})" },
        { R"({"x": "0.5", "y": 0, "mass": 2})", "" },
        { R"({"x": true, "y": 0, "mass": 2})", "" },
        { R"({"x": null, "y": 0, "mass": 2})", "" },
        { R"({"x": 0, "y": 0})", "" },
        { R"([0, 0, 2])", "" },
        { R"(7)", "" },
        { R"({"x": 0, "y": 0, "mass": 2, "color": "#fcda6f", "motif": "Star"})",
          R"({"x":0.0,"y":0.0,"mass":2.0,"color":"#A9D1FD","motif":null})" },
        { R"({"x": 0, "y": 0, "mass": 2, "color": 4, "motif": "normal"})",
          R"({"x":0.0,"y":0.0,"mass":2.0,"color":"#A9D1FD","motif":null})" },
        { R"({"x": 0, "y": 0, "mass": 2, "motif": "moon", "id": 16777215})",
          R"({"x":0.0,"y":0.0,"mass":2.0,"color":"#A9D1FD","motif":"moon","id":16777215})" },
        { R"({"x": 0, "y": 0, "mass": 2, "id": 16777216})", R"({"x":0.0,"y":0.0,"mass":2.0,"color":"#A9D1FD","motif":null})" },
        { R"({"x": 0, "y": 0, "mass": 2, "id": -1})", R"({"x":0.0,"y":0.0,"mass":2.0,"color":"#A9D1FD","motif":null})" },
        { R"({"x": 0, "y": 0, "mass": 2, "id": 3.0})", R"({"x":0.0,"y":0.0,"mass":2.0,"color":"#A9D1FD","motif":null})" },
        { R"({"x": 0, "y": 0, "mass": 2, "id": "7"})", R"({"x":0.0,"y":0.0,"mass":2.0,"color":"#A9D1FD","motif":null})" },
    };

    for (const auto& c : cases)
    {
        // JUCE's parser takes only an object or array at the top level, so the bare 7 parses to
        // void and is passed as a number instead.
        const auto cell = presetCellFromShared (json (c.element).isVoid() ? juce::var (7) : json (c.element));
        EXPECT_EQ (cell.isVoid() ? juce::String() : compact (cell), juce::String (c.expected)) << c.element;
    }

    // JSON text cannot hold NaN, so it is set on the object directly. NaN fails every ordered
    // comparison, so a plain clamp need not catch it; the cell has to be dropped.
    auto withNan = json (R"({"x": 0, "y": 0, "mass": 2})");
    withNan.getDynamicObject()->setProperty ("y", std::nan (""));
    EXPECT_TRUE (presetCellFromShared (withNan).isVoid());
}

TEST (PresetRecord, RecordsKeepAtMost24CellsAndUniqueIds)
{
    juce::StringArray thirty;

    for (int i = 0; i < 30; ++i)
        thirty.add (validCell (i));

    const auto kept = presetVarFromShared (recordOfElements (thirty));
    ASSERT_TRUE (kept.isObject());
    EXPECT_EQ (kept["cells"].getArray()->size(), 24);
    EXPECT_EQ ((int) kept["cells"][23]["id"], 23);

    juce::StringArray invalidFirst;

    // The limit of 24 counts kept cells, not elements looked at: after 24 invalid ones the valid
    // cell is still found.
    for (int i = 0; i < 24; ++i)
        invalidFirst.add ("{}");

    invalidFirst.add (validCell (9));
    const auto one = presetVarFromShared (recordOfElements (invalidFirst));
    ASSERT_TRUE (one.isObject());
    EXPECT_EQ (one["cells"].getArray()->size(), 1);

    // The first cell with an id keeps it; later ones lose the id but not their place, so 5, 5, 6,
    // 5 becomes 5, none, 6, none.
    const auto repeated = presetVarFromShared (recordOfElements ({ validCell (5), validCell (5), validCell (6), validCell (5) }));
    const auto& cells = *repeated["cells"].getArray();
    ASSERT_EQ (cells.size(), 4);
    EXPECT_EQ ((int) cells[0]["id"], 5);
    EXPECT_FALSE (cells[1].getDynamicObject()->hasProperty ("id"));
    EXPECT_EQ ((int) cells[2]["id"], 6);
    EXPECT_FALSE (cells[3].getDynamicObject()->hasProperty ("id"));
}

// Void is how an empty slot is told apart from a record, and it is the answer to an empty list, a
// wrong container and a value that is no object alike.
TEST (PresetRecord, EmptyOrMalformedRecordsAreEmptySlots)
{
    EXPECT_TRUE (presetVarFromShared (json (R"({"cells": [], "fxControls": []})")).isVoid());
    EXPECT_TRUE (presetVarFromShared (json (R"([{"x": 0, "y": 0, "mass": 2}])")).isVoid());
    EXPECT_TRUE (presetVarFromShared (json (R"({"cells": {"x": 0, "y": 0, "mass": 2}})")).isVoid());
    EXPECT_TRUE (presetVarFromShared (juce::var ("cells")).isVoid());
    EXPECT_TRUE (presetVarFromShared ({}).isVoid());
}

TEST (PresetRecord, ControlsAreTwelveValuesInRange)
{
    // Eleven values are not padded with one zero: the short list is replaced by twelve zeros.
    const auto eleven = presetVarFromShared (recordOfElements ({ validCell (1) }, "[1,1,1,1,1,1,1,1,1,1,1]"));
    EXPECT_EQ (compact (eleven["fxControls"]), "[0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0]");

    // With twelve entries each is judged alone: -0.3 becomes 0, 1.7 becomes 1, and text, booleans
    // and null become 0.
    const auto mixed = presetVarFromShared (recordOfElements ({ validCell (1) }, R"([0.5, "0.5", -0.3, 1.7, true, null, 1, 0, 0.25, 0, 0, 0])"));
    EXPECT_EQ (compact (mixed["fxControls"]), "[0.5,0.0,0.0,1.0,0.0,0.0,1.0,0.0,0.25,0.0,0.0,0.0]");

    // The record is rebuilt rather than passed on, so the unknown key vanishes, cells comes first
    // and the missing controls are filled in.
    const auto withExtras = presetVarFromShared (json (R"({"name": "mine", "cells": [{"x": 0, "y": 0, "mass": 2}]})"));
    EXPECT_FALSE (withExtras.getDynamicObject()->hasProperty ("name"));
    EXPECT_EQ (withExtras.getDynamicObject()->getProperties().getName (0).toString(), "cells");
    EXPECT_EQ (withExtras["fxControls"].getArray()->size(), 12);
}

TEST (PresetRecord, ARecordComesBackFromTheFileUnchanged)
{
    std::array<Cell, 24> cells {};

    // Five cells in slots 0, 3, 6, 9 and 12, with positions and masses inside their ranges, so
    // that clamping plays no part. The x values run from about -0.247 to 0.247 and need many
    // decimals.
    for (int i = 0; i < 5; ++i)
    {
        auto& cell = cells[(std::size_t) (i * 3)];
        cell.alive = true;
        cell.id = (std::uint32_t) (100 + i);
        cell.x = 0.123456789012345 * (i - 2);
        cell.y = -0.0625 * i;
        cell.mass = 1.0 + i * 1.7;
        cell.motif = i == 2 ? normalMotif : i;
        cell.colourFamily = (std::uint32_t) (i % 4);
        cell.colourShade = (std::uint32_t) (i % 2);
    }

    std::array<double, presetControlCount> controls {};

    for (std::size_t i = 0; i < controls.size(); ++i)
        controls[i] = (double) i / 11.0;

    const auto record = presetVarFromCells (cells, controls);
    SharedData data;
    data.presets[3] = { 1, record };
    SharedData back;
    ASSERT_TRUE (parseSharedData (sharedDataToJson (data), back));

    const auto restored = presetVarFromShared (back.presets[3].data);
    ASSERT_TRUE (restored.isObject());
    const auto& original = *record["cells"].getArray();
    const auto& again = *restored["cells"].getArray();
    ASSERT_EQ (again.size(), 5);

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_NEAR ((double) again[i]["x"], (double) original[i]["x"], 1e-15);
        EXPECT_NEAR ((double) again[i]["y"], (double) original[i]["y"], 1e-15);
        EXPECT_NEAR ((double) again[i]["mass"], (double) original[i]["mass"], 1e-15);
        EXPECT_EQ ((int) again[i]["id"], (int) original[i]["id"]);
        EXPECT_EQ (again[i]["color"].toString(), original[i]["color"].toString());
        EXPECT_EQ (again[i]["motif"], original[i]["motif"]);
        EXPECT_EQ (again[i].getDynamicObject()->getProperties().getName (5).toString(), "id") << "id moves to the end";
    }

    EXPECT_TRUE (again[2]["motif"].isVoid()) << "a plain cell stays plain";

    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR ((double) restored["fxControls"][i], controls[(std::size_t) i], 1e-15);
}

TEST (PresetRecord, SpawnsForRecallAndPreview)
{
    const auto record = presetVarFromShared (recordOfElements ({
        R"({"x": 0.5, "y": -0.25, "mass": 4, "color": "#A1F2BF", "motif": "moon", "id": 77})",
        R"({"x": 0.1, "y": 0.2, "mass": 2, "color": "#FDB8C0"})" }));

    const auto spawns = presetSpawnsFromVar (record);
    ASSERT_EQ (spawns.count, 2);

    const auto& moon = spawns.spawns[0];
    EXPECT_EQ (moon.motif, motifMoon);
    // Colours turn into indices: "#A1F2BF" is 6 and "#FDB8C0" is 3.
    EXPECT_EQ (moon.colour, 6);
    EXPECT_EQ (moon.id, 77);
    EXPECT_EQ (moon.x, 0.5);
    EXPECT_EQ (moon.y, -0.25);
    EXPECT_EQ (moon.mass, 4.0);
    EXPECT_FALSE (moon.launched);

    const auto& plain = spawns.spawns[1];
    EXPECT_EQ (plain.motif, normalMotif);
    EXPECT_EQ (plain.colour, 3);
    EXPECT_EQ (plain.id, -1) << "no id: the dish gives the next free one";

    // Unvalidated elements are taken as they come: defaults for what is missing, none skipped.
    const auto raw = presetSpawnsFromVar (json (R"({"cells": [{}, {"color": "nope", "motif": "normal", "id": 16777216}]})"));
    // The id 16777216 is past the limit and gives -1, as a missing id does; an unknown colour
    // gives 0.
    ASSERT_EQ (raw.count, 2);
    EXPECT_EQ (raw.spawns[0].x, 0.0);
    EXPECT_EQ (raw.spawns[0].mass, 1.0);
    EXPECT_EQ (raw.spawns[1].colour, 0);
    EXPECT_EQ (raw.spawns[1].motif, normalMotif);
    EXPECT_EQ (raw.spawns[1].id, -1);

    juce::StringArray thirty;

    for (int i = 0; i < 30; ++i)
        thirty.add (validCell (i));

    // These thirty cells have not been through presetVarFromShared, so the cap of 24 is this
    // function's own.
    EXPECT_EQ (presetSpawnsFromVar (recordOfElements (thirty)).count, 24);
    EXPECT_EQ (presetSpawnsFromVar ({}).count, 0);
}

TEST (PresetRecord, ControlValuesForRecallAndPreview)
{
    // The count is the number of values given, up to twelve. Unlike in presetVarFromShared, a
    // short list keeps its values: 0.5, 2, -1 gives 0.5, 1, 0 with zeros after them.
    const auto controls = presetControlsFromVar (json (R"({"fxControls": [0.5, 2, -1]})"));
    EXPECT_EQ (controls.count, 3);
    EXPECT_EQ (controls.values[0], 0.5);
    EXPECT_EQ (controls.values[1], 1.0);
    EXPECT_EQ (controls.values[2], 0.0);
    EXPECT_EQ (controls.values[3], 0.0);

    EXPECT_EQ (presetControlsFromVar (json (R"({"fxControls": {"0": 1}})")).count, 0);
    EXPECT_EQ (presetControlsFromVar (json (R"({"fxControls": [1,1,1,1,1,1,1,1,1,1,1,1,1,1]})")).count, 12);
}

} // namespace
} // namespace solvane
