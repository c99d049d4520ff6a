/*
 * Drives a SynthEngine with hand-built dishes and checks the numbers that reach its voices. A cell
 * in a dish slot belongs to the voice with the same index: updateFromDish binds it and moves
 * pitch, pan, filter and fold on by one tick, noteOn and the release calls open and close
 * envelopes, and rendering lets sample time pass. Since bindings change in a tick but envelopes
 * move with samples, many tests alternate the two, and the order matters. Expected values are
 * written out as formulas so that each term can be followed.
 */
#include "VoiceTestSupport.h"

#include "dish/DishGeometry.h"
#include "dish/Hash01.h"
#include "engine/wavetables/SpeciesTables.h"

#include <gtest/gtest.h>

#include <numbers>

namespace solvane
{
using test::makeCell;

namespace
{
    // Each test gets its own prepared engine, running at 44100 Hz in the sums below, and an empty
    // dish. Changes made with place reach the engine only at the next tick or noteOn.
    struct EngineFixture : ::testing::Test
    {
        std::unique_ptr<SynthEngine> engine = test::preparedEngine();
        CellDish dish;

        void place (int slot, const Cell& cell) { dish.cells[static_cast<std::size_t> (slot)] = cell; }
        CellVoice& voice (int slot) { return engine->cellVoices[static_cast<std::size_t> (slot)]; }
        // Passes false for snapping, so smoothed values such as the fold move one step per tick
        // instead of jumping to their target.
        void tick (int n = 1)
        {
            for (int i = 0; i < n; ++i)
                engine->updateFromDish (dish, false);
        }
        // Renders until the voice has fallen to -60 dB.
        void renderUntilSilent (int slot)
        {
            // The bound, about 22 seconds of sound at 44100 Hz, turns a voice that never fades
            // into a failed check instead of an endless loop.
            for (int i = 0; i < 1'000'000 && ! voice (slot).isSilent(); ++i)
                test::renderCells (*engine, 1);
        }
    };
} // namespace

TEST_F (EngineFixture, LevelFollowsMassCellCountAndVelocity)
{
    struct Case
    {
        std::uint64_t liveCells;
        double mass, velocity, db;
    };
    // The level is -10 dB, less half a dB per unit of mass, less 10 log10 of the cell count, plus
    // 40 log10 of the velocity. The other rows probe the limits: no cells count as one, mass 20
    // costs 8 dB and not 10, and 1000 cells at mass 10 stop at -40 where the sum gives -45.
    // Velocity 0 costs 30 dB, taken after that limit, hence -70.
    for (const Case c : { Case { 24, 10.0, 1.0, -15.0 - 10.0 * std::log10 (24.0) }, Case { 1, 1.0, 1.0, -10.5 },
                          Case { 0, 1.0, 1.0, -10.5 }, Case { 1, 1.0, 0.5, -10.5 + 40.0 * std::log10 (0.5) },
                          Case { 6, 20.0, 1.0, -18.0 - 10.0 * std::log10 (6.0) }, Case { 1000, 10.0, 1.0, -40.0 },
                          Case { 1, 1.0, 0.0, -40.5 }, Case { 1000, 10.0, 0.0, -70.0 } })
    {
        engine->liveCells = c.liveCells;
        engine->velocity = c.velocity;
        EXPECT_NEAR (engine->levelForMass (c.mass), c.db, 1e-9) << c.liveCells << " cells, mass " << c.mass;
    }
    // The first row again as a plain figure: -15 - 13.80 = -28.80. This guards against an error
    // shared by the engine and the table's formula.
    engine->liveCells = 24;
    engine->velocity = 1.0;
    EXPECT_NEAR (engine->levelForMass (10.0), -28.8, 0.01);
}

TEST_F (EngineFixture, NoteOnTriggersEveryLiveCellAtItsLevel)
{
    place (0, makeCell (10, normalMotif, 0, 2.0));
    place (5, makeCell (11, motifBell, 3, 6.0));
    // A dying cell still gets a voice, but it is left out of the live count, so the levels below
    // divide by two cells and not three.
    Cell dying = makeCell (12, motifStar, 1, 1.0);
    dying.dying = true;
    place (9, dying);
    engine->updateFromDish (dish, false);
    engine->noteOn (dish, 220.0, 1.0, false);

    EXPECT_EQ (engine->liveCells, 2u);
    EXPECT_TRUE (engine->gate);
    EXPECT_TRUE (voice (0).envelope.gated);
    EXPECT_TRUE (voice (5).envelope.gated);
    EXPECT_FALSE (voice (9).envelope.gated); // bound (alive) but not triggered
    EXPECT_EQ (voice (9).cellId, 12);
    // Mass 2 gives -10 - 1 - 3.01 = -14.01 dB, and mass 6 in slot 5 gives -16.01 dB.
    EXPECT_NEAR (test::toDb (voice (0).envelope.peakLevel), -10.0 - 1.0 - 10.0 * std::log10 (2.0), 1e-9);
    EXPECT_NEAR (test::toDb (voice (5).envelope.peakLevel), -10.0 - 3.0 - 10.0 * std::log10 (2.0), 1e-9);
    EXPECT_GT (test::renderCells (*engine, 2000), 0.0);

    // With no live cell a note sounds nothing.
    auto quiet = test::preparedEngine();
    CellDish empty;
    quiet->noteOn (empty, 220.0, 1.0, false);
    EXPECT_EQ (test::renderCells (*quiet, 2000), 0.0);
}

TEST_F (EngineFixture, CellBornDuringANoteStartsAtTheNextTick)
{
    place (0, makeCell (10, normalMotif, 0, 2.0));
    tick();
    engine->noteOn (dish, 220.0, 1.0, false);
    // Placed after noteOn, so only the tick can start it. That tick must also raise the live count
    // to 2 before setting the level: -10 - 2.5 - 3.01 = -15.51 dB.
    place (3, makeCell (20, motifGear, 2, 5.0));
    tick();
    auto& v = voice (3);
    EXPECT_EQ (v.cellId, 20);
    EXPECT_TRUE (v.envelope.gated);
    // Comes to 0.001155 + 0.05 = 0.051155 s; the second term grows with the cell's mass of 5.
    EXPECT_NEAR (v.envelope.attack, 0.35 * 1.65 * 0.002 + 0.01 * 5.0, 1e-12) << "non-legato attack";
    EXPECT_NEAR (test::toDb (v.envelope.peakLevel), -10.0 - 2.5 - 10.0 * std::log10 (2.0), 1e-9);
}

TEST_F (EngineFixture, GlideTakesThreeTicksExponentially)
{
    place (0, makeCell (10, normalMotif, 0));
    tick();
    engine->noteOn (dish, 220.0, 1.0, false);
    EXPECT_EQ (engine->currentFrequency, 220.0);
    // A legato note only sets the target. The pitch stays at 220 until a tick moves it, whereas
    // the note before it took effect at once.
    engine->noteOn (dish, 440.0, 1.0, true);
    EXPECT_EQ (engine->currentFrequency, 220.0);
    EXPECT_DOUBLE_EQ (voice (0).envelope.attack, 0.05 + 0.005 * 3.0); // legato retrigger

    // Equal ratios and not equal steps: each tick multiplies by the cube root of 2, giving 277.18,
    // 349.23 and 440. The fourth entry checks that the pitch then stays put.
    const double expected[] = { 220.0 * std::pow (2.0, 1.0 / 3.0), 220.0 * std::pow (2.0, 2.0 / 3.0), 440.0, 440.0 };
    for (const double f : expected)
    {
        tick();
        EXPECT_NEAR (engine->currentFrequency, f, 1e-9);
        EXPECT_NEAR (voice (0).unison.oscillators[0].frequency, engine->tuningFor (10), 1e-9);
    }
    // Exact on purpose: the glide has to land on the target itself, without a rounding error left
    // over from the multiplications.
    EXPECT_EQ (engine->currentFrequency, 440.0);
    EXPECT_EQ (engine->glideRemaining, 0.0);
}

TEST_F (EngineFixture, PanIsEqualPowerAndSpreadByWidth)
{
    struct Case
    {
        double x, width, p;
    };
    // The position is x * (1 + 2.5 * width), held to -1..1. So 0.2 at full width becomes 0.2 * 3.5
    // = 0.7, while 0.5 would reach 1.75 and stops at 1.
    for (const Case c : { Case { -1.0, 0.0, -1.0 }, Case { 0.0, 0.0, 0.0 }, Case { 0.2, 0.0, 0.2 }, Case { 0.2, 1.0, 0.7 },
                          Case { 0.5, 1.0, 1.0 }, Case { -0.8, 0.4, -1.0 } })
    {
        std::array<double, 12> controls {};
        controls[7] = c.width;
        engine->setControls (controls);
        place (2, makeCell (7, normalMotif, 3, 3.0, c.x, 0.0));
        tick();
        const auto& v = voice (2);
        // Equal power means the squared gains add up to 1 wherever the cell sits. At p = 0.7 the
        // gains are about 0.233 left and 0.972 right.
        EXPECT_NEAR (v.panLeft * v.panLeft + v.panRight * v.panRight, 1.0, 1e-12);
        EXPECT_NEAR (v.panLeft, std::cos ((c.p + 1.0) * std::numbers::pi / 4.0), 1e-12) << c.x << " " << c.width;
        EXPECT_NEAR (v.panRight, std::sin ((c.p + 1.0) * std::numbers::pi / 4.0), 1e-12);
    }
}

TEST_F (EngineFixture, BrightnessFollowsHeight)
{
    // Finds the cutoff by trial: b1 rises with frequency, so the first probe to reach the voice's
    // b1 is at most one step of 0.01 % too high. The tolerance of 0.02 % below leaves room for
    // that step. The match holds only while the probe uses the same Q and sample rate as the
    // voice.
    const auto cutoffOf = [] (const Biquad& b, double rate) {
        // b1 = (1 - cos w) / a0 and b0 = b1 / 2; recover w from the pole-free relation of the cookbook.
        for (double f = 100.0; f < 20000.0; f *= 1.0001)
        {
            Biquad probe;
            probe.setLowpass (f, 0.7, rate);
            if (probe.b1 >= b.b1)
                return f;
        }
        return 20000.0;
    };
    struct Case
    {
        double y, mass, cutoff;
    };
    // Mass 3: radius 14.5 px, room (134 - 14.5) / 150, so y is stretched by 1 + 14.5 / 119.5.
    const double stretch = 1.0 + 14.5 / 119.5;
    // Height runs from 16000 Hz at y = -1 down to 400 Hz at y = 1, evenly in octaves. The stretch
    // carries both ends past the range, so they are held at the limits. For y = 0.5 the stretched
    // height is 0.561, the exponent 0.220 and the cutoff about 899 Hz.
    for (const Case c : { Case { 0.0, 3.0, 400.0 * std::sqrt (40.0) }, Case { -1.0, 3.0, 16000.0 },
                          Case { 1.0, 3.0, 400.0 }, Case { 0.5, 3.0, 400.0 * std::pow (40.0, (1.0 - 0.5 * stretch) / 2.0) },
                          Case { -0.3, 3.0, 400.0 * std::pow (40.0, (1.0 + 0.3 * stretch) / 2.0) } })
    {
        place (4, makeCell (8, normalMotif, 6, c.mass, 0.0, c.y));
        tick();
        EXPECT_NEAR (cutoffOf (voice (4).outputFilter, 44100.0), c.cutoff, c.cutoff * 2e-4) << c.y;
    }
}

TEST_F (EngineFixture, NewCellWaitsUntilTheOldSoundIsBelowMinus60Db)
{
    place (1, makeCell (30, normalMotif, 4, 2.0));
    tick();
    engine->noteOn (dish, 330.0, 1.0, false);
    test::renderCells (*engine, 4410);

    // The slot now holds another cell (a merge): the old voice fades quickly, the new cell waits.
    place (1, makeCell (31, motifBell, 0, 4.0));
    tick();
    EXPECT_EQ (voice (1).cellId, 30);
    EXPECT_FALSE (voice (1).envelope.gated);
    EXPECT_DOUBLE_EQ (voice (1).envelope.release, 0.008);
    // 100 samples are 2.3 ms, well short of the 8 ms release, so the tick that follows must not
    // hand the slot over yet.
    test::renderCells (*engine, 100);
    tick();
    EXPECT_EQ (voice (1).cellId, 30) << "still above -60 dB after 100 samples";

    renderUntilSilent (1);
    // -60 dB is a gain of 0.001. Rendering alone does not rebind the voice; the next tick does.
    EXPECT_LE (voice (1).envelope.currentLevel(), 1e-3);
    tick();
    EXPECT_EQ (voice (1).cellId, 31);
    EXPECT_TRUE (voice (1).envelope.gated); // the held note starts on the new cell at once
}

TEST_F (EngineFixture, DyingCellFadesItsFoldThenReleasesAndFrees)
{
    Cell cell = makeCell (40, motifStar, 2, 3.0);
    // Stays at 1 through the whole test, so the later fall of the fold can come only from the
    // dying flag.
    cell.proximity = 1.0;
    place (6, cell);
    tick();
    engine->noteOn (dish, 220.0, 1.0, false);

    // Touching a neighbour: 95 % of the fold after about 24 ticks, turned down by the species.
    tick (23);
    // A reference into the voice, so the checks further down see its current values without
    // fetching it again.
    const auto& folder = voice (6).folder;
    EXPECT_GT (folder.foldAmount, 0.95);
    const double compensation = foldCompensationDb (speciesIndex (motifStar, 2));
    // The species' compensation is scaled by the fold amount while still in decibels. A
    // compensation of 6 dB at half fold would turn the voice down by 3 dB, a gain of about 0.708.
    EXPECT_NEAR (folder.foldGain, std::pow (10.0, -compensation * folder.foldAmount / 20.0), 1e-12);

    // Snapping sets it at once.
    engine->updateFromDish (dish, true);
    EXPECT_EQ (folder.foldAmount, 1.0);

    // A dying cell keeps its voice while its fold falls back to 0 and snaps below 0.0001.
    dish.cells[6].dying = true;
    tick (80);
    EXPECT_EQ (folder.foldAmount, 0.0);
    EXPECT_EQ (voice (6).cellId, 40);
    EXPECT_TRUE (voice (6).envelope.gated);

    // Once removed, the voice releases with its own time and is freed after it.
    dish.cells[6] = Cell {};
    tick();
    EXPECT_FALSE (voice (6).envelope.gated);
    EXPECT_NE (voice (6).recipe, nullptr);
    // The release time in samples, plus ten to cover rounding. The voice is silent after this but
    // stays bound until the next tick frees it.
    test::renderCells (*engine, static_cast<int> (voice (6).envelope.release * 44100.0) + 10);
    tick();
    EXPECT_EQ (voice (6).recipe, nullptr);
    EXPECT_EQ (voice (6).cellId, -1);
}

TEST_F (EngineFixture, SpeciesChangeRebindsOnlyWhenSilent)
{
    place (2, makeCell (50, normalMotif, 0));
    tick();
    engine->noteOn (dish, 220.0, 1.0, false);
    test::renderCells (*engine, 2000);
    // Only the motif changes; the id stays 50. The engine therefore has to compare the species
    // too, or it would take this for the cell it already plays.
    dish.cells[2].motif = motifMoon;
    tick();
    EXPECT_EQ (voice (2).motif, normalMotif);
    engine->quickRelease();
    renderUntilSilent (2);
    tick();
    EXPECT_EQ (voice (2).motif, motifMoon);
    // Compares addresses: the voice points at the shared recipe and holds no copy of it.
    EXPECT_EQ (voice (2).recipe, &recipeForSpecies (motifMoon, 0, 0));
}

TEST_F (EngineFixture, NonFiniteCellNumbersDoNotReachTheMix)
{
    // A broken cell renders exactly like one with the fallback values (mass 1, centre, no fold).
    Cell broken = makeCell (60, motifDiamond, 1, std::nan (""), std::nan (""), INFINITY);
    broken.proximity = std::nan ("");
    // Same id, motif and second species number as the broken cell, so that tuning and recipe agree
    // and only the replaced values could make a difference.
    Cell sane = makeCell (60, motifDiamond, 1, 1.0, 0.0, 0.0);

    auto other = test::preparedEngine();
    CellDish saneDish;
    place (0, broken);
    saneDish.cells[0] = sane;
    for (auto* e : { engine.get(), other.get() })
    {
        auto& d = e == engine.get() ? dish : saneDish;
        e->updateFromDish (d, false);
        e->noteOn (d, 261.63, 1.0, false);
        e->updateFromDish (d, false);
    }
    // Compared sample by sample and bit for bit over 100 ms, since a replaced value that was
    // merely close would still differ here.
    for (int i = 0; i < 4410; ++i)
    {
        double l1 = 0.0, r1 = 0.0, l2 = 0.0, r2 = 0.0;
        voice (0).renderSample (l1, r1);
        other->cellVoices[0].renderSample (l2, r2);
        ASSERT_TRUE (std::isfinite (l1) && std::isfinite (r1));
        ASSERT_EQ (l1, l2);
        ASSERT_EQ (r1, r2);
    }
    // Two silent voices would pass the loop as well, so this proves that there was sound to
    // compare.
    EXPECT_GT (voice (0).peak, 0.0);
}

TEST_F (EngineFixture, ControlsApplyOnlyWhenTheyChange)
{
    std::array<double, 12> controls {};
    controls[1] = 0.4;
    controls[7] = 0.5;
    controls[8] = 0.8;
    engine->setControls (controls);
    EXPECT_NEAR (engine->envelopeParams.sustainDropDb, 70.0, 1e-12);
    EXPECT_DOUBLE_EQ (engine->panSpread, 2.25);
    EXPECT_DOUBLE_EQ (engine->detune, 0.8);

    // Unchanged values leave the engine alone, even fields changed behind its back.
    engine->detune = 0.123;
    engine->setControls (controls);
    EXPECT_DOUBLE_EQ (engine->detune, 0.123);

    // Not-a-number falls back to 0, and values outside 0..1 are held to the nearer end. The stored
    // controls are the corrected ones, and the derived fields follow from them.
    controls[8] = std::nan ("");
    controls[1] = 7.0;
    controls[7] = -INFINITY;
    engine->setControls (controls);
    EXPECT_EQ (engine->controls[8], 0.0);
    EXPECT_EQ (engine->controls[1], 1.0);
    EXPECT_EQ (engine->controls[7], 0.0);
    EXPECT_DOUBLE_EQ (engine->envelopeParams.attackTime, 0.6);
    EXPECT_DOUBLE_EQ (engine->detune, 0.0);
    EXPECT_DOUBLE_EQ (engine->panSpread, 1.0);

    // Detune offsets each cell by its own fixed amount, at most 25 cents.
    controls[8] = 1.0;
    engine->setControls (controls);
    for (std::int32_t id = 0; id < 200; ++id)
    {
        const double cents = 1200.0 * std::log2 (engine->tuningFor (id) / engine->currentFrequency);
        EXPECT_LE (std::abs (cents), 25.0);
        // The hash depends on the id alone, so a cell keeps its offset from note to note. A hash
        // of 0.5 gives no detune, and 0.9 gives 25 * 0.8 = 20 cents.
        EXPECT_NEAR (cents, 25.0 * (2.0 * hash01 (static_cast<std::uint32_t> (id) * 7u + 11u) - 1.0), 1e-9);
    }
}

TEST_F (EngineFixture, ReleasesAndTheirTiming)
{
    std::array<double, 12> controls {};
    controls[1] = 1.0; // 0.6 s attack
    engine->setControls (controls);
    place (0, makeCell (70, normalMotif, 5, 1.0));
    place (1, makeCell (71, motifClover, 0, 1.0)); // strings attack in 6 ms
    tick();
    engine->noteOn (dish, 220.0, 1.0, false);
    // 10 ms lies between the two attacks: the string voice has finished its 6 ms and can release
    // at once, while the other is still early in its 0.6 s.
    test::renderCells (*engine, 441); // 10 ms

    engine->releaseNoteAfterAttack();
    EXPECT_FALSE (engine->gate);
    EXPECT_TRUE (voice (0).envelope.gated); // still rising: released when its attack ends
    EXPECT_TRUE (voice (0).envelope.releaseAfterAttack);
    EXPECT_FALSE (voice (1).envelope.gated);
    while (voice (0).envelope.time < voice (0).envelope.attack)
        test::renderCells (*engine, 1);
    // The loop stops once the attack time is reached; one further sample lets the envelope act on
    // the pending release.
    test::renderCells (*engine, 1);
    EXPECT_FALSE (voice (0).envelope.gated);
    EXPECT_TRUE (engine->hasActiveVoices());

    engine->noteOn (dish, 220.0, 1.0, false);
    engine->quickRelease();
    // 400 samples are 9.07 ms, just past the 8 ms of a quick release, which cuts even a slow
    // attack short.
    test::renderCells (*engine, 400); // 9 ms
    EXPECT_FALSE (engine->hasActiveVoices());

    // Reset: silent and resting, bindings kept.
    engine->noteOn (dish, 220.0, 1.0, false);
    engine->setPitchBend (1.1);
    engine->setModulation (0.2);
    engine->reset();
    EXPECT_FALSE (engine->hasActiveVoices());
    EXPECT_EQ (engine->pitchBend, 1.0);
    EXPECT_EQ (engine->modulation, 0.0);
    EXPECT_EQ (engine->currentFrequency, 261.63);
    EXPECT_EQ (voice (0).cellId, 70);
    EXPECT_TRUE (voice (0).isSilent());
}

TEST_F (EngineFixture, PitchBendAndModulationReachEveryBoundVoice)
{
    place (0, makeCell (80, normalMotif, 0));
    place (1, makeCell (81, motifCrown, 2));
    tick();
    // Two semitones up: 261.63 * 1.12246 = 293.67 Hz. No tick follows, so setPitchBend itself has
    // to reach the bound voices, and no note is needed either.
    engine->setPitchBend (std::pow (2.0, 2.0 / 12.0));
    EXPECT_NEAR (voice (0).unison.oscillators[0].frequency, 261.63 * std::pow (2.0, 2.0 / 12.0), 1e-9);
    EXPECT_NEAR (voice (1).fm.baseFrequency, 261.63 * std::pow (2.0, 2.0 / 12.0), 1e-9);

    struct Case
    {
        double amount, modulation;
    };
    // The amount is held to 0..1, with not-a-number as 0, and then added to this voice's own depth
    // of 0.02. So 0.25 gives 0.27, and 3.0 becomes 1.0, whose sum of 1.02 is cut to 1.
    for (const Case c : { Case { 0.25, 0.25 }, Case { -1.0, 0.0 }, Case { 3.0, 1.0 }, Case { std::nan (""), 0.0 } })
    {
        engine->setModulation (c.amount);
        EXPECT_EQ (engine->modulation, c.modulation);
        EXPECT_DOUBLE_EQ (voice (1).vibrato.depth, std::min (0.02 + c.modulation, 1.0));
        EXPECT_DOUBLE_EQ (voice (1).vibrato.rate, 5.0);
    }
}

TEST (SynthEngine, RenderingVoiceByVoiceGivesTheSameSums)
{
    auto a = test::preparedEngine();
    auto b = test::preparedEngine();
    CellDish dish;
    const Motif motifs[] = { normalMotif, motifSpade, motifClover, motifDiamond, motifGear };
    // Ten cells take each of the five motifs twice, with masses from 1 to 10 and positions from
    // -0.5 to 0.4, so the two ways of rendering are compared over varied voices.
    for (int i = 0; i < 10; ++i)
        dish.cells[static_cast<std::size_t> (i)] = makeCell (static_cast<std::uint32_t> (i + 1), motifs[i % 5], i % 8, 1.0 + i, 0.1 * i - 0.5, 0.3);
    for (auto* e : { a.get(), b.get() })
    {
        e->updateFromDish (dish, false);
        e->noteOn (dish, 196.0, 0.7, false);
        e->quickRelease(); // voices end part-way through the block
        e->noteOn (dish, 196.0, 0.7, false);
    }
    // Makes one voice stop inside the 1000 samples, so renderBlock must end it at the same sample
    // as the single calls do.
    a->cellVoices[3].releaseQuick();
    b->cellVoices[3].releaseQuick();

    constexpr int n = 1000;
    std::vector<double> l1 (n), r1 (n), l2 (n, 0.0), r2 (n, 0.0);
    for (int i = 0; i < n; ++i)
    {
        double l = 0.0, r = 0.0;
        for (auto& voice : a->cellVoices)
            voice.renderSample (l, r);
        l1[static_cast<std::size_t> (i)] = l;
        r1[static_cast<std::size_t> (i)] = r;
    }
    for (auto& voice : b->cellVoices)
        voice.renderBlock (l2.data(), r2.data(), n);
    // Exact equality is possible because both ways add the voices to each sample in the same
    // order, starting from 0. Another order could round differently.
    EXPECT_EQ (l1, l2);
    EXPECT_EQ (r1, r2);
    EXPECT_FALSE (b->cellVoices[3].active);
}

TEST (SynthEngine, PrepareMakesTheSameNoiseEverywhere)
{
    auto a = test::preparedEngine (48000.0);
    auto b = test::preparedEngine (48000.0);
    // Five seconds per channel: 5 * 48000 = 240000, and 220500 after the change to 44100 Hz.
    ASSERT_EQ (a->noise[0].size(), 240000u);
    // The noise must repeat from one engine to the next, yet differ between the two channels.
    EXPECT_EQ (a->noise, b->noise);
    EXPECT_NE (a->noise[0], a->noise[1]);
    EXPECT_EQ (a->tables(), b->tables());
    EXPECT_EQ (a->tables(), test::bundleAt (48000.0));

    // Preparing again at another rate swaps the tables and leaves the engine at rest.
    a->prepare (44100.0);
    EXPECT_EQ (a->tables(), test::bundleAt (44100.0));
    EXPECT_EQ (a->noise[0].size(), 220500u);
    EXPECT_FALSE (a->controlsSet);
    // Each voice keeps its own bundle pointer and rate, so prepare has to renew both, or a voice
    // would go on reading tables made for 48000 Hz. The cleared recipe shows that bindings do not
    // survive, unlike after reset.
    for (const auto& voice : a->cellVoices)
    {
        EXPECT_EQ (voice.bundle, a->tables());
        EXPECT_EQ (voice.recipe, nullptr);
        EXPECT_EQ (voice.sampleRate, 44100.0);
    }
}
} // namespace solvane
