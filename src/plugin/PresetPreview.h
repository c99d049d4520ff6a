#pragma once

#include "engine/fx/FxControl.h"

#include <cstdint>

namespace solvane
{
// A preset auditioned on the second dish and engine. Changed under the processor's callback lock only:
// by the page's preview commands on the message thread and by block rendering on the audio thread.
struct PresetPreview
{
    FxControlValues activeControls {};    // the playing preview's controls
    FxControlValues requestedControls {}; // the requested preview's controls
    std::int32_t note = 60;
    std::int32_t pendingToken = 0;
    std::int32_t playingToken = 0;
    bool startRequested = false;
    bool stopRequested = false;
    bool playing = false;

    // Drops any request and forgets what plays; controls and note stay.
    void clearRequestAndPlayState() noexcept
    {
        pendingToken = 0;
        playingToken = 0;
        startRequested = false;
        stopRequested = false;
        playing = false;
    }
};
} // namespace solvane
