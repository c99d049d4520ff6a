// Previews and pings: the two small sound sources beside the cell voices.
#include "engine/voices/SynthEngine.h"

#include "engine/wavetables/SpeciesTables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace solvane
{
void SynthEngine::auditionSpecies (std::int32_t motif, std::int32_t colour, double pan) noexcept
{
    // The sounding preview fades out while the new one starts on the other voice.
    for (auto& voice : previewVoices)
    {
        if (voice.playing && voice.previewReleaseStart < 0.0)
        {
            // The level must be read before the release start is set, because previewLevel
            // switches to the release ramp as soon as the start is not negative. The ramp then
            // begins at the level just heard, without a jump.
            voice.previewReleaseLevel = previewLevel (voice);
            voice.previewReleaseStart = voice.previewTime;
        }
    }

    const auto k = static_cast<std::size_t> (nextPreview);
    // Alternates between 0 and 1, so a new preview does not take the voice that was started just
    // before it.
    nextPreview = 1 - nextPreview;
    PreviewVoice& voice = previewVoices[k];

    const std::int32_t c = std::clamp (colour, 0, 7);
    Cell cell;
    cell.id = previewCellId;
    // Splits the colour into a pair and a member of it: 5 becomes family 2, shade 1. The attack
    // lookup below joins them again as shade + 2 * family.
    cell.colourFamily = static_cast<std::uint32_t> (c / 2);
    cell.colourShade = static_cast<std::uint32_t> (c % 2);
    cell.motif = motif;

    voice.startFromCell (cell, restFrequency);
    voice.setFrequency (restFrequency);
    // The voice may have no recipe after startFromCell, so the recipe is checked before it is
    // read.
    if (voice.recipe != nullptr)
    {
        voice.setPhase (0.0);
        if (voice.recipe->kind == RecipeKind::string)
            voice.string.restartBurst();
    }

    const double p = std::clamp (pan, -1.0, 1.0);
    voice.previewPanLeft = std::cos ((p + 1.0) * std::numbers::pi / 4.0);
    voice.previewPanRight = std::sin ((p + 1.0) * std::numbers::pi / 4.0);

    voice.isString = voice.recipe != nullptr && voice.recipe->kind == RecipeKind::string;
    voice.previewTime = 0.0;
    voice.previewReleaseStart = -1.0;
    voice.playing = true;
    const int family = std::clamp (voice.colourFamily, 0, 3);
    const int shade = std::clamp (voice.colourShade, 0, 1);
    // The 0.5 s cap keeps the attack well short of the 1.5 s end, so the fall in previewLevel
    // divides by at least 1.0 s.
    voice.previewAttack = std::min (0.05 * colourAttackFactor (shade + 2 * family) * motifAttackFactor (motif), 0.5);
}

void SynthEngine::renderPreviewVoices (double* left, double* right, int numSamples) noexcept
{
    const auto n = static_cast<std::size_t> (std::max (numSamples, 0));
    std::fill (left, left + n, 0.0);
    std::fill (right, right + n, 0.0);

    const double dt = 1.0 / previewSampleRate;
    for (auto& voice : previewVoices)
    {
        if (! voice.playing)
            continue;
        for (std::size_t i = 0; i < n; ++i)
        {
            const double e = previewLevel (voice);
            // The ramps head for 1e-5 and not for zero, so a level of 0 appears only once the
            // preview is over. The voice then stops and the rest of the buffer keeps what is
            // already there.
            if (e <= 0.0)
            {
                voice.playing = false;
                break;
            }
            const double x = voice.nextSample() * e;
            left[i] += x * voice.previewPanLeft;
            right[i] += x * voice.previewPanRight;
            // Time moves on by one sample after use, so the envelope is evaluated afresh for each
            // sample and carries on across blocks.
            voice.previewTime += dt;
        }
    }
}

double SynthEngine::nextPingRandom() noexcept
{
    return pingRandom.next (pingRandomState);
}

void SynthEngine::triggerPing() noexcept
{
    // Births closer than 60 ms of rendered time share one ping.
    if (timeSinceLastPing < 0.06)
        return;
    timeSinceLastPing = 0.0;

    static constexpr std::array<int, 5> intervals { 0, 7, 12, 19, 24 };
    const double draw = std::floor (5.0 * nextPingRandom());
    // A draw of 0.5 gives index 2, an octave up, which doubles the held frequency. The clamp keeps
    // the index inside the table even if the random number were exactly 1.
    const auto r = static_cast<std::size_t> (std::clamp (draw, 0.0, 4.0));

    Ping& ping = pings[static_cast<std::size_t> (nextPing)];
    // Slots are taken in a ring, so with all 32 in use the ping started longest ago is replaced.
    nextPing = (nextPing + 1) % pingCount;
    ping.phase = ping.modPhase = ping.age = ping.amplitude = 0.0;
    ping.released = false;
    ping.active = true;
    // The modulation swings the carrier up to 3.5 times its frequency; keep that below 0.45 fs.
    ping.frequency = std::min (targetFrequency * std::pow (2.0, intervals[r] / 12.0), pingSampleRate * 0.45 / 3.5);
}

void SynthEngine::renderPings (double* left, double* right, int numSamples) noexcept
{
    const auto n = static_cast<std::size_t> (std::max (numSamples, 0));
    // Advances once per call by the whole block, with or without active pings, so the 60 ms gap in
    // triggerPing is measured in steps of a block.
    timeSinceLastPing += static_cast<double> (n) / pingSampleRate;

    constexpr double level = 0.31622776601683794; // 10^-0.5
    constexpr double centre = 0.5011872336272722;
    const double fs = pingSampleRate;

    for (auto& ping : pings)
    {
        if (! ping.active)
            continue;
        for (std::size_t i = 0; i < n; ++i)
        {
            const double e = pingPitchEnvelope (ping);
            const double x = ping.modPhase - std::floor (ping.modPhase);
            // A triangle wave made from the phase: 0 at x = 0, 1 at 0.25, 0 at 0.5 and -1 at 0.75.
            const double m = x < 0.25 ? 4.0 * x : (x < 0.75 ? 2.0 - 4.0 * x : 4.0 * x - 4.0);

            const double s = std::sin (2.0 * std::numbers::pi * ping.phase) * ping.amplitude * level;
            left[i] += s * centre;
            right[i] += s * centre;

            // With m * e at -1 the factor is -1.5 and the carrier runs backwards, which is why the
            // phase is wrapped at both ends.
            ping.phase += ping.frequency * (1.0 + 2.5 * m * e) / fs;
            if (ping.phase >= 1.0 || ping.phase < 0.0)
                ping.phase -= std::floor (ping.phase);
            // The modulator runs at three times the ping's base frequency, unaffected by the pitch
            // envelope, and only moves forward, so one wrap test is enough.
            ping.modPhase += 3.0 * ping.frequency / fs;
            if (ping.modPhase >= 1.0)
                ping.modPhase -= std::floor (ping.modPhase);

            ping.age += 1.0 / fs;
            // The release begins once, 0.2 s in, and stores the age and amplitude at that moment
            // as its starting point.
            if (! ping.released && ping.age >= 0.2)
            {
                ping.released = true;
                ping.releaseAge = ping.age;
                ping.releaseLevel = ping.amplitude;
            }

            // The amplitude trails the envelope by one sample, so the first sample is silent.
            ping.amplitude = pingAmplitude (ping);
            // Low amplitude counts as the end only from the release onwards; otherwise the ping
            // would stop at its start, where the amplitude is still near zero.
            if ((ping.released || ping.age >= 0.2) && ping.amplitude < 0.0001)
            {
                ping.active = false;
                break;
            }
        }
    }
}

bool SynthEngine::hasActivePreviewsOrPings() const noexcept
{
    return std::any_of (previewVoices.begin(), previewVoices.end(), [] (const PreviewVoice& v) { return v.playing; })
           || std::any_of (pings.begin(), pings.end(), [] (const Ping& p) { return p.active; });
}
} // namespace solvane
