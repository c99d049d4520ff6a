/*
 * Checks the array of effect control values that the processor builds from its parameters:
 * unusable input is replaced or clamped to 0..1, and the entries keep a fixed order. Both tests
 * write through the host's parameter interface and read the snapshot back.
 */
#include "plugin/Processor.h"

#include <gtest/gtest.h>

#include <limits>

using solvane::SolvaneAudioProcessor;

TEST (ParameterSnapshot, NonFiniteReadsAsZeroAndRangeIsClamped)
{
    SolvaneAudioProcessor processor;
    auto snapshotOf = [&] (float value) {
        // A faulty host can push anything through the parameter's normalised setter.
        processor.getParameters().getParameter ("reverb")->setValue (value);
        return processor.getParameterSnapshot()[solvane::index (solvane::FxControl::reverb)];
    };

    struct Case
    {
        float in;
        double out;
    };
    const Case cases[] = {
        { std::numeric_limits<float>::quiet_NaN(), 0.0 },
        { 1.5f, 1.0 },
        { -1.0f, 0.0 },
        { 0.25f, 0.25 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (snapshotOf (c.in), c.out) << c.in;
}

TEST (ParameterSnapshot, FollowsFxControlOrder)
{
    SolvaneAudioProcessor processor;
    const char* ids[] = { "filter", "attack", "chorus", "reverb", "sub", "sat",
                          "delay", "width", "detune", "shimmer", "formant", "phaser" };
    // Each control gets a value of its own, 1/16 to 12/16, so two swapped entries would show.
    // Sixteenths are exact in float, which leaves the tolerance to cover conversions on the way.
    for (int i = 0; i < 12; ++i)
        processor.getParameters().getParameter (ids[i])->setValueNotifyingHost (static_cast<float> (i + 1) / 16.0f);

    const auto snapshot = processor.getParameterSnapshot();
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR (snapshot[static_cast<std::size_t> (i)], (i + 1) / 16.0, 1e-7) << ids[i];
}
