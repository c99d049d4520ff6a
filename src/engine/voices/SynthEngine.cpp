/*
 * Keeps each voice matched to the cell in the same slot and mixes the voices to stereo. prepare
 * comes first; then noteOnCells sets pitch, velocity and gate and triggers voices, while
 * updateFromCells advances the glide, binds, retunes and places voices, and lets go of those whose
 * cells are gone. Both rely on tuningFor and levelForMass, which read the shared note state, so
 * that state must be set before they are called. The release calls drop the gate, which stops
 * later updates from triggering newly bound cells. renderCellVoices works through the block in
 * chunks.
 */
#include "engine/voices/SynthEngine.h"

#include "dish/CellDish.h"
#include "dish/Hash01.h"
#include "engine/voices/PinkNoise.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace solvane
{
namespace
{
    // A cell's numbers come from a simulation; a non-finite one must not reach the voices and poison
    // the mix. Finite values pass unchanged.
    double finiteOr (double value, double fallback) noexcept { return std::isfinite (value) ? value : fallback; }

    double cellMass (const Cell& cell) noexcept { return finiteOr (cell.mass, 1.0); }

    bool isBoundTo (const CellVoice& voice, const Cell& cell) noexcept
    {
        // Widened to signed 64 bits so that a difference in signedness cannot make unequal ids
        // match.
        return static_cast<std::int64_t> (voice.cellId) == static_cast<std::int64_t> (cell.id);
    }

    bool speciesDiffers (const CellVoice& voice, const Cell& cell) noexcept
    {
        return voice.motif != cell.motif || voice.colourFamily != static_cast<std::int32_t> (cell.colourFamily)
               || voice.colourShade != static_cast<std::int32_t> (cell.colourShade);
    }

    std::uint64_t countLive (SynthEngine::Cells cells) noexcept
    {
        return static_cast<std::uint64_t> (std::count_if (cells.begin(), cells.end(), [] (const Cell& c) { return c.isLive(); }));
    }
} // namespace

void SynthEngine::prepare (double rate)
{
    // Everything that can throw comes first; the engine's tables change only once every voice
    // has been prepared, so a failure leaves no voice pointing into tables nobody holds.
    auto newBundle = getWaveTableBundle (rate);

    std::uint64_t noiseState = 1; // the same noise in every instance and every run
    // Five seconds of noise: 220500 samples at 44100 Hz.
    const auto noiseLength = static_cast<std::size_t> (std::floor (rate * 5.0));
    NoiseBuffers newNoise;
    newNoise[0] = makePinkNoise (noiseLength, noiseState);
    newNoise[1] = makePinkNoise (noiseLength, noiseState);

    const WaveTableBundle* oldTables = bundle.get();
    try
    {
        // The voices get the address of the noise member, not of newNoise; that address stays good
        // when the new buffers are moved in below.
        for (auto& voice : cellVoices)
            voice.prepare (rate, newBundle.get(), &noise);
        for (auto& voice : previewVoices)
        {
            voice.prepare (rate, newBundle.get(), &noise);
            voice.playing = false;
        }
    }
    catch (...)
    {
        // Some voices may already point into the new tables, which this engine lets go of as the
        // exception leaves, so every voice is pointed back at the old ones.
        for (auto& voice : cellVoices)
            voice.bundle = oldTables;
        for (auto& voice : previewVoices)
            voice.bundle = oldTables;
        throw;
    }

    noise = std::move (newNoise);
    bundle = std::move (newBundle); // the old tables go here, on the preparing thread
    sampleRate = rate;

    previewSampleRate = rate;
    nextPreview = 0;

    pingSampleRate = rate;
    pingRandomState = 1;
    // Reseeding with a fixed state makes the ping intervals repeat after each prepare.
    pingRandom.seed (pingRandomState);
    for (auto& ping : pings)
        ping.active = false;
    nextPing = 0;
    timeSinceLastPing = 0.06;

    reset();
    liveCells = 0;
    // Makes the next setControls apply its values even if they equal the stored ones.
    controlsSet = false;
}

void SynthEngine::setControls (Controls values) noexcept
{
    // Values are cleaned before the comparison: a NaN left in place would never compare equal and
    // would defeat the early return.
    std::array<double, controlCount> accepted {};
    for (std::size_t i = 0; i < accepted.size(); ++i)
        accepted[i] = std::isfinite (values[i]) ? std::clamp (values[i], 0.0, 1.0) : 0.0;

    if (controlsSet && accepted == controls)
        return;

    controls = accepted;
    controlsSet = true;
    // Only later triggers read these envelope parameters, while the new detune and pan spread
    // reach the voices at the next update. A width control of 0, 0.5 or 1 gives a spread of 1,
    // 2.25 or 3.5.
    envelopeParams = envelopeParamsFromAttack (accepted[1]);
    detune = accepted[8];
    panSpread = 1.0 + 2.5 * accepted[7];
}

double SynthEngine::tuningFor (std::int32_t cellId) const noexcept
{
    // The offset depends on the id alone, so a cell keeps its detuning from tick to tick. With h =
    // 0.75 and full detune it is +12.5 cents, which turns 261.63 Hz into about 263.53 Hz. The
    // multiplication is unsigned, so large ids wrap without undefined behaviour.
    const double h = hash01 (static_cast<std::uint32_t> (cellId) * 7u + 11u);
    return std::pow (2.0, 25.0 * (2.0 * h - 1.0) * detune / 1200.0) * currentFrequency * pitchBend;
}

double SynthEngine::levelForMass (double mass) const noexcept
{
    const double m = finiteOr (mass, 1.0);
    // At least 1, because the count is zero after prepare and unassignAllVoices and the logarithm
    // needs a positive number.
    const double n = static_cast<double> (std::max<std::uint64_t> (liveCells, 1));
    // Heavier cells are quieter, by at most 8 dB, and the count term keeps the summed power of
    // unrelated voices roughly steady. Mass 4 among 4 live cells gives -10 - 2 - 6.02 = -18.02 dB.
    double level = -10.0 - std::min (m / 2.0, 8.0) - 10.0 * std::log10 (n);
    if (level < -40.0)
        level = -40.0;
    // Velocity is applied after the floor, so it can take the level below -40 dB. A velocity of
    // 0.5 takes off 12.04 dB; the cut stops at 30 dB, and the 0.001 keeps the logarithm finite at
    // zero.
    if (velocity < 1.0)
        level += std::max (40.0 * std::log10 (std::max (velocity, 0.001)), -30.0);
    return level;
}

void SynthEngine::updateFromDish (const CellDish& dish, bool snap) noexcept
{
    updateFromCells (dish.cells, snap);
}

void SynthEngine::noteOn (const CellDish& dish, double frequency, double noteVelocity, bool legato) noexcept
{
    noteOnCells (dish.cells, frequency, noteVelocity, legato);
}

void SynthEngine::updateFromCells (Cells cells, bool snap) noexcept
{
    // Exponential in frequency; 0.05 s takes three ticks.
    if (glideRemaining > 0.0)
    {
        const double dt = std::min (glideRemaining, 1.0 / 60.0);
        // The step is a share of what remains, so it must use glideRemaining before the
        // subtraction. From 220 to 440 Hz the shares are 1/3, 1/2 and 1, giving about 277.2, 349.2
        // and 440 Hz.
        currentFrequency *= std::pow (targetFrequency / currentFrequency, dt / glideRemaining);
        glideRemaining -= dt;
        // The tolerance absorbs rounding left by the subtractions, so the glide ends exactly on
        // the target.
        if (glideRemaining <= 1e-9)
        {
            currentFrequency = targetFrequency;
            glideRemaining = 0.0;
        }
    }

    // Counted before the loop because levelForMass reads it for every voice triggered there.
    liveCells = countLive (cells);

    for (std::size_t i = 0; i < cellVoices.size(); ++i)
    {
        const Cell& cell = cells[i];
        CellVoice& voice = cellVoices[i];

        if (cell.alive)
        {
            const double tuning = tuningFor (static_cast<std::int32_t> (cell.id));
            if (! isBoundTo (voice, cell))
            {
                // A new cell in the slot waits until the old sound has faded to -60 dB.
                if (! voice.isSilent())
                {
                    voice.releaseQuick();
                    // Skips the tuning and placement below, so the fading sound is not moved to
                    // the new cell's pitch and position. Later ticks try again until the voice is
                    // silent.
                    continue;
                }
                voice.startFromCell (cell, tuning);
                // A cell bound during a held note starts sounding now; without a gate the voice is
                // only bound and waits for the next note.
                if (gate)
                {
                    const double mass = cellMass (cell);
                    voice.trigger (envelopeParams, levelForMass (mass), mass, false);
                }
            }
            else if (speciesDiffers (voice, cell) && voice.isSilent())
            {
                // A changed species is taken up only in silence, so a sounding voice is not
                // rebuilt mid-note. Nothing is triggered here: the new sound is heard from the
                // next note.
                voice.startFromCell (cell, tuning);
            }
            // Runs on every tick because the glide and the detune control change the pitch between
            // notes.
            voice.setFrequency (tuning);
            placeVoice (voice, cell, snap);
        }
        else if (voice.recipe != nullptr)
        {
            // The cell is gone, so a release waiting for the end of the attack is replaced by one
            // that starts now. The voice stays bound until its envelope has finished, which keeps
            // the tail audible.
            voice.envelope.releaseAfterAttack = false;
            if (voice.envelope.gated)
                voice.release();
            if (voice.envelope.releaseFinished())
                voice.unbind();
        }
    }
}

void SynthEngine::placeVoice (CellVoice& voice, const Cell& cell, bool snap) noexcept
{
    const double mass = cellMass (cell);
    const double x = finiteOr (cell.x, 0.0);
    const double y = finiteOr (cell.y, 0.0);

    const double p = std::clamp (x * panSpread, -1.0, 1.0);
    // Equal-power pan: the squares of the two gains add up to 1. The centre gives 0.707 on both
    // sides and p = -1 gives left only.
    voice.panLeft = std::cos ((p + 1.0) * std::numbers::pi / 4.0);
    voice.panRight = std::sin ((p + 1.0) * std::numbers::pi / 4.0);

    // Height sets brightness, measured over the room the cell really has inside the rim, so a cell
    // pressed against the top or bottom reaches the ends of the range.
    const double radius = cellRadiusPixels (mass);
    const double room = (dishRimPixels - radius) / dishPixelsPerUnit;
    // The bracket equals the rim radius divided by the room, so a cell touching the rim at y =
    // room is measured as if its centre lay on the rim. The guard avoids dividing by a tiny or
    // negative room when the cell nearly fills the dish.
    const double yy = room > 0.01 ? y * (radius / dishPixelsPerUnit / room + 1.0) : y;
    const double t = std::clamp ((1.0 - yy) / 2.0, 0.0, 1.0);
    // Smaller y is brighter: yy = 1 gives 400 Hz, 0 gives about 2530 Hz and -1 gives 16000 Hz.
    voice.outputFilter.setLowpass (400.0 * std::pow (40.0, t), 0.7, voice.sampleRate);

    voice.setVibrato (modulation);

    // Cells near a neighbour fold (grow harsher) and are turned down by their species' compensation.
    const double target = cell.dying ? 0.0 : finiteOr (cell.proximity, 0.0);
    auto& folder = voice.folder;
    if (snap)
    {
        folder.foldAmount = std::clamp (target, 0.0, 1.0);
    }
    else
    {
        // Each update closes 12% of the gap, so a jump from 0 to 1 is about 90% done after 18
        // updates. The cutoff below ends the slow decay at exactly zero.
        folder.foldAmount += (target - folder.foldAmount) * 0.12;
        if (folder.foldAmount < 0.0001)
            folder.foldAmount = 0.0;
    }
    // Compensation grows with the fold: 6 dB at a fold of 0.5 turns the voice down by 3 dB, a gain
    // of about 0.708.
    folder.foldGain = std::pow (10.0, -folder.compensationDb * folder.foldAmount / 20.0);
}

void SynthEngine::noteOnCells (Cells cells, double frequency, double noteVelocity, bool legato) noexcept
{
    targetFrequency = frequency;
    if (legato && currentFrequency > 0.0)
    {
        // currentFrequency stays where it is and updateFromCells moves it. A legato note during a
        // glide starts a full 0.05 s again from the pitch reached so far.
        glideRemaining = glideSeconds;
    }
    else
    {
        currentFrequency = frequency;
        glideRemaining = 0.0;
    }

    // Velocity and the live count must be set before the loop, since levelForMass uses both.
    velocity = noteVelocity;
    gate = true;
    liveCells = countLive (cells);

    for (std::size_t i = 0; i < cellVoices.size(); ++i)
    {
        const Cell& cell = cells[i];
        if (! cell.isLive())
            continue;
        CellVoice& voice = cellVoices[i];
        const double tuning = tuningFor (static_cast<std::int32_t> (cell.id));
        if (! isBoundTo (voice, cell))
        {
            if (! voice.isSilent())
            {
                // This cell misses the trigger here; updateFromCells binds and triggers it once
                // the old sound is silent, provided the gate is still open.
                voice.releaseQuick();
                continue;
            }
            voice.startFromCell (cell, tuning);
        }
        voice.setFrequency (tuning);
        const double mass = cellMass (cell);
        voice.trigger (envelopeParams, levelForMass (mass), mass, legato);
    }
}

void SynthEngine::releaseNote() noexcept
{
    gate = false;
    for (auto& voice : cellVoices)
    {
        // Cancels a release still waiting for the end of the attack, as every voice is released
        // now.
        voice.envelope.releaseAfterAttack = false;
        voice.release();
    }
}

void SynthEngine::releaseNoteAfterAttack() noexcept
{
    gate = false;
    for (auto& voice : cellVoices)
    {
        // Voices already releasing are left alone, so their fade carries on undisturbed.
        if (! voice.envelope.gated)
            continue;
        if (voice.envelope.time >= voice.envelope.attack)
        {
            voice.envelope.releaseAfterAttack = false;
            voice.release();
        }
        else
        {
            voice.envelope.releaseAfterAttack = true;
        }
    }
}

void SynthEngine::quickRelease() noexcept
{
    gate = false;
    for (auto& voice : cellVoices)
        voice.releaseQuick();
}

void SynthEngine::reset() noexcept
{
    // Pitch bend and frequency go back to rest before the voices are reset, because tuningFor
    // reads both.
    pitchBend = 1.0;
    velocity = 1.0;
    gate = false;
    targetFrequency = currentFrequency = restFrequency;
    glideRemaining = 0.0;
    modulation = 0.0;

    for (auto& voice : cellVoices)
        voice.reset (tuningFor (voice.cellId), 0.0);
    stopPreviewsAndPings();
}

void SynthEngine::stopPreviewsAndPings() noexcept
{
    for (auto& voice : previewVoices)
    {
        voice.resetKeepingTuning (0.0);
        voice.playing = false;
    }
    nextPreview = 0;
    for (auto& ping : pings)
        ping.active = false;
    nextPing = 0;
    timeSinceLastPing = 0.06;
}

void SynthEngine::unassignAllVoices() noexcept
{
    // The gate is left as it was, so during a held note the next updateFromCells can bind and
    // trigger the cells afresh.
    for (auto& voice : cellVoices)
    {
        voice.resetKeepingTuning (modulation); // a freed voice must not keep sounding, nor block its slot
        voice.unbind();
    }
    liveCells = 0;
}

void SynthEngine::setPitchBend (double ratio) noexcept
{
    pitchBend = ratio;
    // Bound voices are retuned at once instead of at the next tick; later updates keep the bend
    // because tuningFor includes it.
    for (auto& voice : cellVoices)
        if (voice.recipe != nullptr)
            voice.setFrequency (tuningFor (voice.cellId));
}

void SynthEngine::setModulation (double amount) noexcept
{
    // NaN and negative amounts become 0.
    modulation = amount > 0.0 ? std::min (amount, 1.0) : 0.0;
    for (auto& voice : cellVoices)
        voice.setVibrato (modulation);
}

bool SynthEngine::hasActiveVoices() const noexcept
{
    return std::any_of (cellVoices.begin(), cellVoices.end(), [] (const CellVoice& v) { return v.isSounding(); });
}

void SynthEngine::renderCellVoices (double* left, double* right, int numSamples) noexcept
{
    const auto n = static_cast<std::size_t> (std::max (numSamples, 0));
    // Cleared first because the voices are added into these buffers.
    std::fill (left, left + n, 0.0);
    std::fill (right, right + n, 0.0);

    static_assert (sizeof (Biquad) == 9 * sizeof (double), "the filter kernels read a Biquad as nine doubles");
    const VoiceKernels& kernels = cellVoices[0].vectorKernels();
    constexpr std::size_t run = CellVoice::chunkSamples;
    std::array<CellVoice*, cellVoiceCount> sounding {};
    std::array<std::size_t, cellVoiceCount> lengths {};

    for (std::size_t start = 0; start < n; start += run)
    {
        const std::size_t c = std::min (run, n - start);
        std::size_t count = 0;
        for (auto& voice : cellVoices)
        {
            if (voice.recipe == nullptr || ! voice.active)
                continue;
            // Buffers are filled by count, not by voice index, so the voices to be filtered sit
            // next to each other. A voice that yields nothing leaves its row for the next one.
            const std::size_t m = voice.renderChunkUntilFilter (chunk.level[count], chunk.x[count], c);
            if (m == 0)
                continue;
            sounding[count] = &voice;
            lengths[count] = m;
            ++count;
        }

        // Filters four voices at a time; a voice that ended within the run, or a group of fewer than
        // four, is filtered on its own.
        std::size_t k = 0;
        for (; k + 4 <= count; k += 4)
        {
            // The kernel runs all four lanes for the full run, so one short voice ends the
            // grouping for the rest of the run. With ten voices and the sixth ending early, the
            // first four are filtered together and the other six singly.
            if (lengths[k] != c || lengths[k + 1] != c || lengths[k + 2] != c || lengths[k + 3] != c)
                break;
            double* sections[4];
            double* signals[4];
            for (std::size_t lane = 0; lane < 4; ++lane)
            {
                // The kernel reaches the rest of the filter through the address of its first
                // coefficient, which is why the size is asserted above.
                sections[lane] = &sounding[k + lane]->outputFilter.b0;
                signals[lane] = chunk.x[k + lane];
            }
            kernels.biquads4 (sections, signals, c);
        }
        for (; k < count; ++k)
        {
            auto& filter = sounding[k]->outputFilter;
            for (std::size_t j = 0; j < lengths[k]; ++j)
                chunk.x[k][j] = filter.process (chunk.x[k][j]);
        }

        // Summed in voice order, as sample-by-sample rendering sums them.
        for (std::size_t v = 0; v < count; ++v)
            sounding[v]->addChunk (left + start, right + start, chunk.level[v], chunk.x[v], lengths[v]);
    }
}
} // namespace solvane
