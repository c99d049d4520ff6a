#pragma once

#include "engine/voices/CellVoice.h"

namespace solvane
{
// A cell voice that auditions a species: the voice's generators, vibrato and filter with a fixed
// envelope and pan of its own.
struct PreviewVoice : CellVoice
{
    double previewTime = 0.0;        // s since the preview started
    double previewAttack = 0.0;      // s
    double previewReleaseStart = -1; // s; -1 while not released
    double previewReleaseLevel = 1.0;
    double previewPanLeft = 0.70710678, previewPanRight = 0.70710678;
    bool isString = false;
    bool playing = false;
};

// Holds -6.6 dB: strings for 3.6 s then a 0.4 s fade; other kinds rise over their attack and fall
// to silence at 1.5 s. A replaced preview fades out over 80 ms. 0 means the preview is over.
inline double previewLevel (const PreviewVoice& voice) noexcept
{
    constexpr double floor = 1e-5;
    constexpr double hold = 0.4677351412871982; // 10^-0.33, -6.6 dB
    const double t = voice.previewTime;

    if (voice.previewReleaseStart >= 0.0)
    {
        const double d = t - voice.previewReleaseStart;
        return d < 0.08 ? voice.previewReleaseLevel + (floor - voice.previewReleaseLevel) * d / 0.08 : 0.0;
    }
    if (voice.isString)
    {
        if (t < 3.6)
            return hold;
        return t - 3.6 < 0.4 ? hold + (floor - hold) * (t - 3.6) / 0.4 : 0.0;
    }
    if (t < voice.previewAttack)
        return floor + (hold - floor) * t / voice.previewAttack;
    if (t < 1.5)
        return hold + (floor - hold) * (t - voice.previewAttack) / (1.5 - voice.previewAttack);
    return 0.0;
}
} // namespace solvane
