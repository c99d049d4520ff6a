/*
 * Plays fixed scripts through the voice engine and the effects chain and hands back each render as
 * a Record, and runs the dish alone into a text log. engineScenes only builds the list: each entry
 * holds a closure that makes its own engine or chain when called, so scenes share no state and can
 * run in whatever order. Both render loops cut a host block wherever something scripted falls due,
 * apply it, then render up to the next cut. Script times are in seconds and pass through one
 * conversion to frames, which the cutting relies on.
 */
#include "GoldenScenes.h"

#include "dish/CellDish.h"
#include "dish/TickClock.h"
#include "engine/fx/FxChain.h"
#include "engine/voices/SynthEngine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace solvane::golden
{
namespace
{
    // The processor renders with denormals flushed; so do the scenes.
    struct FlushDenormals
    {
#if defined(__SSE__) || defined(_M_X64)
        // Read before the constructor body runs, so it holds the caller's own floating-point mode.
        unsigned int saved = _mm_getcsr();
        FlushDenormals()
        {
            // Sets bit 15 (flush results to zero) and bit 6 (read denormal inputs as zero) and
            // keeps the caller's rounding and exception bits.
            _mm_setcsr (saved | 0x8040u);
        }
        ~FlushDenormals()
        {
            // Runs on every way out of the scope, so the mode does not leak into the code that
            // called the render.
            _mm_setcsr (saved);
        }
#endif
    };

    std::string rateName (double rate)
    {
        // The cast drops the fraction, giving 48000 and not 48000.000000; two rates that differ
        // only in their fraction would get the same name.
        return std::to_string (static_cast<int> (rate));
    }

    std::string sceneName (const char* kind, double rate, const char* controls, int blockSize)
    {
        return std::string (kind) + "_" + rateName (rate) + "_" + controls + "_block" + std::to_string (blockSize);
    }

    std::size_t sceneFrames (double rate)
    {
        return static_cast<std::size_t> (sceneSeconds * rate);
    }

    std::size_t at (double seconds, double rate)
    {
        // Used both to test whether an event is due and to cut the block before it, so the two
        // agree on the frame: 0.5 s at 48000 is frame 24000 in both. Rounding differently in one
        // place would move events off their cut.
        return static_cast<std::size_t> (std::floor (seconds * rate));
    }

    // ---- the voice engine ----

    // 24 cells of every motif and colour on a spiral, at rest; the dish moves, merges and splits them.
    void fillDish (CellDish& dish)
    {
        for (int i = 0; i < CellDish::slotCount; ++i)
        {
            // The golden angle in radians, about 137.5 degrees, so neighbouring indices land far
            // apart around the centre while the radius grows from 0.1 in steps of 0.032.
            const double angle = i * 2.399963229728653;
            const double radius = 0.1 + 0.032 * i;
            // The remainders cycle at different lengths to vary the mix: the third argument takes
            // 1 to 10, the fourth -1 to 14, the fifth 0 to 7. For i = 3 they are 2, 2 and 1.
            dish.addCell (radius * std::cos (angle), radius * std::sin (angle), 1.0 + (i * 7) % 10, (i % 16) - 1,
                          (i * 3) % 8);
        }
    }

    struct EngineEvent
    {
        double seconds;
        // A plain function pointer: the lambdas in the table capture nothing, so they convert to
        // it and the table can be constexpr.
        void (*apply) (SynthEngine&, CellDish&);
    };

    // Keep the entries in rising order of time. The render walks them with one index, so an entry
    // placed behind a later one would fire late, together with it.
    constexpr EngineEvent engineEvents[] = {
        {0.0, [] (SynthEngine& e, CellDish& d) { e.noteOn (d, 220.0, 0.9, false); }},
        {0.35, [] (SynthEngine& e, CellDish&) { e.triggerPing(); }},
        {0.37, [] (SynthEngine& e, CellDish&) { e.triggerPing(); }}, // within 60 ms: dropped
        {0.5, [] (SynthEngine& e, CellDish&) { e.auditionSpecies (motifBell, 3, -0.5); }},
        {0.8, [] (SynthEngine& e, CellDish& d) { e.noteOn (d, 330.0, 0.9, true); }},
        {1.1, [] (SynthEngine& e, CellDish&) { e.auditionSpecies (motifClover, 5, 0.4); }},
        {1.2, [] (SynthEngine& e, CellDish&) { e.setPitchBend (1.05); }},
        {1.4, [] (SynthEngine& e, CellDish&) { e.setModulation (0.2); }},
        {1.7, [] (SynthEngine& e, CellDish&) { e.releaseNote(); }},
        {1.75, [] (SynthEngine& e, CellDish&) { e.triggerPing(); }},
        {2.0, [] (SynthEngine& e, CellDish& d) { e.noteOn (d, 196.0, 0.5, false); }},
        {2.4,
         [] (SynthEngine& e, CellDish&)
         {
             // Both resets share one event, so no frame is rendered between them.
             e.setPitchBend (1.0);
             e.setModulation (0.0);
         }},
        {2.5, [] (SynthEngine& e, CellDish&) { e.quickRelease(); }},
        {2.6, [] (SynthEngine& e, CellDish& d) { e.noteOn (d, 261.63, 1.0, false); }},
        {2.9, [] (SynthEngine& e, CellDish&) { e.releaseNoteAfterAttack(); }},
    };

    // Rendered the way the processor renders: parts end at events and dish ticks, previews and pings
    // come once per block into the auxiliary pair, which is added to the voices here.
    Record renderVoices (const std::string& name, double rate, double control, int blockSize)
    {
        // Taken first, so that preparing the engine and filling the dish also run in the flushed
        // mode.
        const FlushDenormals flush;
        auto engine = std::make_unique<SynthEngine>();
        engine->prepare (rate);
        auto dish = std::make_unique<CellDish>();
        DiscoveryState discovery;
        dish->reset (&discovery);
        fillDish (*dish);

        std::array<double, SynthEngine::controlCount> controls{};
        controls.fill (control);
        TickClock clock;
        clock.retime (rate);
        engine->setControls (controls);
        // The engine has its controls and a first reading of the dish before the event at 0.0
        // starts a note.
        engine->updateFromDish (*dish, false);

        const auto m = static_cast<std::size_t> (blockSize);
        std::vector<double> left (m), right (m), auxLeft (m), auxRight (m);
        Recorder recorder (name, SampleFormat::float64);
        const std::size_t total = sceneFrames (rate);
        std::size_t nextEvent = 0;
        constexpr std::size_t eventCount = std::size (engineEvents);

        for (std::size_t s = 0; s < total; s += m)
        {
            // The last block is cut to what remains: with 1000 frames and blocks of 512, the
            // second has 488.
            const std::size_t n = std::min (m, total - s);
            engine->setControls (controls);
            for (std::size_t p = 0; p < n;)
            {
                const std::size_t t = s + p;
                // Applies everything due at frame t before rendering it, several events on one
                // frame included. Afterwards the next event lies strictly beyond t, which keeps
                // the unsigned subtraction below from wrapping and k at 1 or more.
                for (; nextEvent < eventCount && at (engineEvents[nextEvent].seconds, rate) <= t; ++nextEvent)
                    engineEvents[nextEvent].apply (*engine, *dish);
                std::size_t k = n - p;
                if (nextEvent < eventCount)
                    k = std::min (k, at (engineEvents[nextEvent].seconds, rate) - t);
                // The tick may fall between frames, so the distance is rounded up: 34.5 frames
                // left gives a part of 35. With nothing left the part is still one frame, because
                // a part of zero would never move p on.
                const double untilTick = clock.samplesPerTick - clock.phase;
                k = std::min (k, untilTick > 0.0 ? static_cast<std::size_t> (std::ceil (untilTick)) : std::size_t{1});

                engine->renderCellVoices (left.data() + p, right.data() + p, static_cast<int> (k));
                p += k;
                // The clock moves only after the part is rendered, so the voices play up to the
                // tick with the dish as it was.
                if (const auto ticks = clock.advance (k); ticks > 0)
                {
                    for (std::uint32_t i = 0; i < ticks; ++i)
                        dish->tick();
                    // Read once after all the ticks of this part, so the next part starts from the
                    // newest dish state.
                    engine->updateFromDish (*dish, false);
                    for (auto births = dish->takeAnnouncedBirths(); births > 0; --births)
                        engine->triggerPing();
                }
            }
            // By now every event and birth of this block has been applied, wherever in the block
            // it fell, and the whole block is rendered in one go. The output can therefore depend
            // on the block size, which is why each voice scene has a record of its own.
            if (engine->hasActivePreviewsOrPings())
            {
                engine->renderPreviewVoices (auxLeft.data(), auxRight.data(), static_cast<int> (n));
                engine->renderPings (auxLeft.data(), auxRight.data(), static_cast<int> (n));
                for (std::size_t i = 0; i < n; ++i)
                {
                    left[i] += auxLeft[i];
                    right[i] += auxRight[i];
                }
            }
            recorder.add (left.data(), right.data(), n);
        }
        return recorder.finish();
    }

    // ---- the effects chain ----

    // Two detuned naive saws and a little noise under a slow swell, with a stretch of exact silence;
    // the auxiliary pair carries short decaying blips.
    struct ChainInput
    {
        std::vector<double> left, right, auxLeft, auxRight;

        // Computes the whole signal up front from the rate alone, so every block size feeds the
        // chain identical samples.
        explicit ChainInput (double rate)
        {
            const std::size_t n = sceneFrames (rate);
            left.resize (n);
            right.resize (n);
            auxLeft.resize (n);
            auxRight.resize (n);
            double p1 = 0.0, p2 = 0.25, p3 = 0.5;
            // A fixed start makes the noise repeat from run to run; it must not be zero, since the
            // shifts and xors below would then stay at zero for good.
            std::uint64_t noise = 0x9E3779B97F4A7C15ULL;
            const std::size_t gapStart = at (2.0, rate), gapEnd = at (2.3, rate), blip = at (0.45, rate);
            for (std::size_t i = 0; i < n; ++i)
            {
                p1 += 110.0 / rate;
                p2 += 164.81 / rate;
                p3 += 110.0 * 1.003 / rate;
                // Phases count cycles and are wrapped to 0 up to but not including 1, so the saws
                // keep their precision over the whole scene.
                p1 -= std::floor (p1);
                p2 -= std::floor (p2);
                p3 -= std::floor (p3);
                noise ^= noise << 13;
                noise ^= noise >> 7;
                noise ^= noise << 17;
                // Keeps the top 53 bits, as many as a double holds exactly, and scales them to
                // -0.5 up to but not including 0.5.
                const double white = static_cast<double> (noise >> 11) * 0x1.0p-53 - 0.5;
                // Swings between 0.2 and 1.0 at 0.7 Hz, so the left input stays within 0.3 + 0.15
                // + 0.02 = 0.47.
                const double swell =
                    0.6 + 0.4 * std::sin (2.0 * 3.141592653589793 * 0.7 * static_cast<double> (i) / rate);
                // The phases and the noise run on through the gap, so the sound resumes mid-wave.
                // Only the main pair is silenced; the blips go on.
                const bool gap = i >= gapStart && i < gapEnd;
                left[i] = gap ? 0.0 : swell * (0.3 * (2.0 * p1 - 1.0) + 0.15 * (2.0 * p2 - 1.0) + 0.04 * white);
                // The first saw is 0.3 percent sharper here, and the second saw and the noise are
                // inverted, so the two channels differ.
                right[i] = gap ? 0.0 : swell * (0.3 * (2.0 * p3 - 1.0) - 0.12 * (2.0 * p2 - 1.0) - 0.04 * white);

                // Restarts every 0.45 s. By then the decay has reached exp (-13.5), about
                // 0.000001, and the sine starts from zero, so a blip begins without a noticeable
                // jump.
                const double since = static_cast<double> (i % blip) / rate;
                const double ping = 0.3 * std::exp (-30.0 * since) * std::sin (2.0 * 3.141592653589793 * 880.0 * since);
                auxLeft[i] = ping;
                auxRight[i] = 0.8 * ping;
            }
        }
    };

    FxControlValues uniform (double v)
    {
        FxControlValues c;
        c.fill (v);
        return c;
    }

    struct ControlStep
    {
        double seconds;
        FxControlValues values;
    };

    // Controls that move every half second: every stage switched on, off (through its tails) and back,
    // ramps gliding, the saturation curve rebuilt.
    std::vector<ControlStep> movingControls()
    {
        // Times must rise, and the first step supplies the starting values. The step at 2.0 s
        // lands on the very frame where the main input falls silent, so the chain changes over
        // while its tails ring into silence.
        return {
            {0.0, uniform (0.0)},
            {0.5, uniform (1.0)},
            {1.0, {0.3, 0.4, 0.6, 0.8, 0.0, 0.5, 0.0, 0.2, 0.0, 0.0, 0.7, 0.0}},
            {1.5, uniform (0.0)},
            {2.0, {0.1, 0.0, 0.0, 0.3, 1.0, 0.25, 0.6, 1.0, 0.0, 0.5, 0.0, 0.9}},
            {2.5, uniform (0.5)},
        };
    }

    // The chain's output does not depend on how its blocks are cut: every scene of one rate and set of
    // controls is held against one record. Control changes split the host block at their sample.
    Record renderChain (const std::string& name, double rate, const std::vector<ControlStep>& steps, int blockSize)
    {
        const FlushDenormals flush;
        const ChainInput input (rate);
        auto chain = std::make_unique<FxChain>();
        // The opening values are set before prepare, so the chain is prepared with them in place.
        chain->setControls (steps.front().values);
        chain->prepare (rate);

        const std::size_t total = input.left.size();
        // The chain works in place, so it gets copies of the main pair; the auxiliary pair is read
        // straight from the input.
        std::vector<double> left (input.left), right (input.right);
        // Step 0 is already in force. The list must therefore hold at least one step.
        std::size_t nextStep = 1;
        FxControlValues current = steps.front().values;
        for (std::size_t s = 0; s < total;)
        {
            const std::size_t blockEnd = std::min (total, s + static_cast<std::size_t> (blockSize));
            for (std::size_t p = s; p < blockEnd;)
            {
                // If several steps are due at once, only the last one's values reach the chain.
                for (; nextStep < steps.size() && at (steps[nextStep].seconds, rate) <= p; ++nextStep)
                    current = steps[nextStep].values;
                std::size_t end = blockEnd;
                // The next step lies beyond p here, so the piece is never empty. With blocks of
                // 512 at 48000, the step at 0.5 s splits the block from 23552 into 448 and 64
                // frames.
                if (nextStep < steps.size())
                    end = std::min (end, at (steps[nextStep].seconds, rate));
                chain->setControls (current);
                chain->process (left.data() + p, right.data() + p, end - p, input.auxLeft.data() + p,
                                input.auxRight.data() + p);
                p = end;
            }
            s = blockEnd;
        }
        Recorder recorder (name, SampleFormat::float64);
        recorder.add (left.data(), right.data(), total);
        return recorder.finish();
    }

    // ---- the dish ----

    std::string hex (double v)
    {
        char text[40];
        // Hexadecimal notation shows the exact value, so a change in the last bit shows up in the
        // text.
        std::snprintf (text, sizeof text, "%a", v);
        return text;
    }
} // namespace

std::vector<Scene> engineScenes()
{
    std::vector<Scene> scenes;
    for (double rate : sceneRates)
    {
        for (double control : {0.0, 1.0})
        {
            const char* controls = control == 0.0 ? "controls0" : "controls1";
            for (int block : sceneBlockSizes)
            {
                const std::string name = sceneName ("voices", rate, controls, block);
                // Captured by value, because the closure runs after these loop variables are gone.
                // The voice scene's name serves as its record's name too.
                scenes.push_back ({name, name, [=] { return renderVoices (name, rate, control, block); }});
            }
            // Leaves out the block size, as in chain_48000_controls0, so that all block sizes are
            // held to the same record.
            const std::string chainRecord = "chain_" + rateName (rate) + "_" + controls;
            for (int block : sceneBlockSizes)
                scenes.push_back ({sceneName ("chain", rate, controls, block), chainRecord, [=] {
                                       return renderChain (chainRecord, rate, {{0.0, uniform (control)}}, block);
                                   }});
        }
        const std::string movingRecord = "chain_" + rateName (rate) + "_moving";
        for (int block : sceneBlockSizes)
            scenes.push_back ({sceneName ("chain", rate, "moving", block), movingRecord,
                               [=] { return renderChain (movingRecord, rate, movingControls(), block); }});
    }
    return scenes;
}

std::string renderDishRecord()
{
    auto dish = std::make_unique<CellDish>();
    DiscoveryState discovery;
    dish->reset (&discovery);
    // Two species known, so merges and splits can draw discovered ones.
    discovery.markDiscovered (discoveryIndex (motifMoon, 2));
    discovery.markDiscovered (discoveryIndex (motifGear, 5));
    dish->seedInitialCells();

    std::ostringstream out;
    out << "solvane-dish-golden 1\n";
    auto snapshot = [&]
    {
        // Plain loads: the snapshot only looks, and leaves the exchange below to collect what was
        // found.
        const auto found0 = discovery.found[0].load();
        const auto found1 = discovery.found[1].load();
        out << "tick " << dish->tickCount << " random " << dish->random.state << " merges " << dish->mergeCount
            << " splits " << dish->splitCount << " spawns " << dish->spawnCount << " nextId " << dish->nextId
            << " live " << dish->countLiveCells() << " found " << found0 << ' ' << found1 << " requested "
            << discovery.requestedSpecies.load() << " grantPending " << discovery.grantPending.load() << " discovered "
            << discovery.discoveredCount.load() << " rim " << hex (dish->lastRimImpact) << '\n';
        // A sample of slots keeps the log short; a change in other cells can still show in the
        // random state and the counters on the line above.
        for (int slot : {0, 5, 11, 17, 23})
        {
            const Cell& c = dish->cell (slot);
            out << "  cell " << slot << " id " << c.id << " alive " << c.alive << " dying " << c.dying << " species "
                << c.motif << ' ' << c.colourFamily << ' ' << c.colourShade << " pos " << hex (c.x) << ' ' << hex (c.y)
                << " vel " << hex (c.vx) << ' ' << hex (c.vy) << " mass " << hex (c.mass) << " excitation "
                << hex (c.excitation) << " proximity " << hex (c.proximity) << '\n';
        }
    };

    for (int tick = 1; tick <= 4000; ++tick)
    {
        if (tick == 600)
            dish->setStirring (true);
        // A hundred calls, on ticks 600 to 699, follow a circle of radius 0.5 by 0.1 radians each,
        // about one and a half turns.
        if (tick >= 600 && tick < 700)
            dish->stir (0.5 * std::cos (tick * 0.1), 0.5 * std::sin (tick * 0.1), 0.02, -0.015);
        if (tick == 700)
            dish->setStirring (false);
        if (tick == 1000)
            discovery.postGrant ({motifStar, 4}); // the next merge or split takes it
        if (tick == 1500)
            dish->addSloshImpulse (0.02, -0.01);
        if (tick == 2000)
            dish->spawnAt (motifBell, 2, 0.3, -0.2, 0.01, 0.0);
        // Comes before this pass's tick, so what tick 250 itself finds waits until 500.
        if (tick % 250 == 0)
        {
            // The processor's side of the handshake: record what was found, answer a request.
            const auto found = discovery.takeFound();
            for (int word = 0; word < 2; ++word)
            {
                // Bit b of word w stands for index 64w + b: bit 3 of the second word is 67.
                const auto bits = found[static_cast<std::size_t> (word)];
                for (int b = 0; b < 64; ++b)
                    if ((bits >> b) & 1u)
                        discovery.markDiscovered (word * 64 + b);
            }
            // Zero means no request, so the value carries the index plus one. The exchange reads
            // and clears it in one step, so a request is answered once.
            if (const auto requested = discovery.requestedSpecies.exchange (0); requested != 0)
            {
                const int index = static_cast<int> (requested) - 1;
                discovery.markDiscovered (index);
                discovery.postGrant (speciesFromDiscoveryIndex (index));
            }
        }
        dish->tick();
        // After the tick, so each of the eight snapshots includes everything done in its own pass.
        if (tick % 500 == 0)
            snapshot();
    }
    return out.str();
}
} // namespace solvane::golden
