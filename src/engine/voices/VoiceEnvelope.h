#pragma once

#include "engine/voices/AttackHump.h"

#include <algorithm>
#include <cmath>

namespace solvane
{
// What the attack control makes of a voice's envelope; one set per engine.
struct EnvelopeParams
{
    double attackTime = 0.002;  // s
    double releaseTime = 1.6;   // s
    double decayTime = 2.8;     // s
    double sustainDropDb = 7.0; // sustain below the peak
};

// The middle of the control (0.4) plucks (deep fast fall, short release); both ends hold a tone 7 dB
// below the peak, and the upper half lengthens the attack.
inline EnvelopeParams envelopeParamsFromAttack (double attack) noexcept
{
    auto smoothstep = [] (double t) { return (3.0 - 2.0 * t) * t * t; };
    const double u = smoothstep (std::clamp ((attack - 0.4) / 0.6, 0.0, 1.0));
    const double h = attackHump (attack);
    return { 0.002 * std::pow (300.0, u), 0.06 * std::pow (26.666666666666668, 1.0 - h),
             2.8 * std::pow (0.16071428571428573, h), 7.0 + 63.0 * h };
}

// A linear attack-decay-sustain-release envelope on amplitude, clocked by `time`.
struct VoiceEnvelope
{
    double sampleRate = 44100.0;
    double attack = 0.01;  // s
    double release = 0.1;  // s
    double decay = 1.0;    // s
    double endLevel = 1e-5;
    double peakLevel = 1.0;
    double sustainLevel = 1.0;
    double startLevel = 1e-5;
    double time = 0.0;         // s since the last trigger
    double releaseStart = 0.0; // s
    double releaseLevel = 0.0;
    bool gated = false;
    bool releaseAfterAttack = false;

    double levelAt (double t) const noexcept
    {
        if (t <= 0.0)
            return startLevel;
        if (t < attack)
            return startLevel + (peakLevel - startLevel) * t / attack;
        if (t < attack + decay)
            return peakLevel + (t - attack) / decay * (sustainLevel - peakLevel);
        return sustainLevel;
    }

    double currentLevel() const noexcept
    {
        if (gated)
            return levelAt (time);
        const double d = time - releaseStart;
        if (d < release)
            return releaseLevel + (endLevel - releaseLevel) * d / release;
        return endLevel;
    }

    // jitter is the cell's mass: heavier cells attack a little slower and release longer.
    void trigger (const EnvelopeParams& params, double levelDb, double attackFactor, double jitter, bool legato) noexcept
    {
        // A retrigger starts from where the sound is, so it never clicks.
        const double start = std::max (1e-5, currentLevel());
        attack = legato ? 0.05 + 0.005 * jitter : attackFactor * params.attackTime + 0.01 * jitter;
        release = std::max (0.01, params.releaseTime + 0.05 * jitter);
        decay = params.decayTime;
        endLevel = 1e-5;
        peakLevel = std::pow (10.0, levelDb / 20.0);
        sustainLevel = legato && params.sustainDropDb < 24.0
                           ? peakLevel
                           : std::pow (10.0, std::max (levelDb - params.sustainDropDb, -90.0) / 20.0);
        startLevel = start;
        time = 0.0;
        gated = true;
    }

    // Let go from wherever the envelope stands; the release time set at the trigger applies.
    void noteOff() noexcept
    {
        if (! gated)
            return;
        releaseLevel = levelAt (time);
        releaseStart = time;
        gated = false;
    }

    bool releaseFinished() const noexcept { return ! gated && time - releaseStart >= release; }
};
} // namespace solvane
