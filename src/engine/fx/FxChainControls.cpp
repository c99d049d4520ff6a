/*
 * Turns the twelve control values into stage settings. They are sanitised, compared with the
 * stored set, mapped once at the chain's sample rate and handed out: filters take coefficients
 * directly, gains become ramp targets, and on/off decisions reach the stage switches last. The
 * mapping depends on the rate, so stored controls need applying again after a rate change.
 */
#include "engine/fx/FxChain.h"
#include "engine/fx/MacroMapping.h"

namespace solvane
{
namespace
{
    void apply (Biquad& section, const BiquadCoefficients& c) noexcept
    {
        section.setCoefficients (c.b0, c.b1, c.b2, c.a1, c.a2);
    }
} // namespace

void FxChain::setControls (const FxControlValues& values) noexcept
{
    const FxControlValues sanitised = sanitiseFxControls (values);
    // controlsApplied lets the first call through even if its values equal the zero-initialised
    // controls. Sanitised values are compared, so 1.5 after 1.0 counts as no change.
    if (controlsApplied && sanitised == controls)
        return;
    controls = sanitised;
    controlsApplied = true;

    const MacroSettings settings = mapMacroControls (controls, sampleRate);

    // Filter coefficients change at once; the sections keep their state.
    for (auto& channel : lowpass)
        for (auto& section : channel)
            apply (section, settings.lowpass);

    for (auto& saturator : saturators)
    {
        saturator.wet.setTarget (settings.saturatorWet);
        saturator.setCurveAmount (settings.saturatorCurveAmount);
    }

    chorusWet.setTarget (settings.chorusWet);
    phaserStage.depth.setTarget (settings.phaserDepth);
    for (auto& line : echoLines)
    {
        line.send.setTarget (settings.echoSend);
        line.feedback.setTarget (settings.echoFeedback);
    }

    // Both channels share each stage's coefficients; this array is indexed by stage first, unlike
    // lowpass.
    for (std::size_t ch = 0; ch < 2; ++ch)
        for (std::size_t stage = 0; stage < formantFilters.size(); ++stage)
            apply (formantFilters[stage][ch], settings.formant[stage]);

    stereoWidth.setTarget (settings.stereoWidth);
    reverbSend.setTarget (settings.reverbSend);
    subAmount.setTarget (settings.subAmount);
    shimmerAmount.setTarget (settings.shimmerAmount);
    outputGain.setTarget (settings.outputGain);

    // Switching on an inactive stage clears its memory; switching off starts its tail.
    if (subSwitch.set (settings.subOn))
        clearSub();
    if (shimmerSwitch.set (settings.shimmerOn))
        clearShimmer();
    if (echoSwitch.set (settings.echoOn))
        clearEcho();
    if (phaserSwitch.set (settings.phaserOn))
        phaserStage.clear();
}
} // namespace solvane
