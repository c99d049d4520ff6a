/*
 * Describes every mix of sample rate, control value and block size as a scene and renders it only
 * when the scene's function is called. A render builds its own processor, prepares it, sets theme
 * and parameters, and then drops the cells, so each one starts from the same setup. A block loop
 * then feeds in the timed messages and one preview, and passes both output channels to a Recorder,
 * whose finished Record is the result.
 */
#include "ProcessorScenes.h"

#include "dish/Species.h"
#include "plugin/Processor.h"

#include <cmath>
#include <memory>

namespace solvane::golden
{
namespace
{
    struct TimedMessage
    {
        double seconds;
        juce::MidiMessage message;
    };

    // Keep the entries in ascending time: renderProcessor walks them with one index that never
    // goes back, so an entry placed too late in the list would get a negative offset in its block.
    std::vector<TimedMessage> sceneMidi()
    {
        return {
            {0.0, juce::MidiMessage::noteOn (1, 57, 0.9f)},
            {0.9, juce::MidiMessage::noteOn (1, 64, 0.7f)}, // legato: glides
            {1.3, juce::MidiMessage::pitchWheel (1, 10000)},
            {1.6, juce::MidiMessage::controllerEvent (1, 1, 80)},
            {2.0, juce::MidiMessage::noteOff (1, 64)}, // back to 57
            {2.2, juce::MidiMessage::pitchWheel (1, 8192)},
            {2.4, juce::MidiMessage::noteOff (1, 57)},
            {2.6, juce::MidiMessage::noteOn (1, 60, 0.5f)},
            {2.75, juce::MidiMessage::controllerEvent (1, 64, 127)},
            {2.85, juce::MidiMessage::noteOff (1, 60)}, // held by the pedal
        };
    }

    Record renderProcessor (const std::string& name, double rate, float control, int blockSize)
    {
        auto processor = std::make_unique<SolvaneAudioProcessor>();
        processor->prepareToPlay (rate, blockSize);
        processor->setThemeValue (0.0); // a still dish keeps every cell alive
        for (auto* parameter : processor->getParameters().processor.getParameters())
            parameter->setValueNotifyingHost (control);
        for (int i = 0; i < 13; ++i)
        {
            // Gives -1, 3, 7, 11 and then repeats, so every fourth cell is "normal" and the index
            // never goes below 0 where it is used.
            const int motif = (i * 4) % 16 - 1;
            const auto shape =
                motif < 0 ? juce::String ("normal") : juce::String (motifNames[(std::size_t)motif].data());
            // Each drop turns about 137.5 degrees further while the radius grows from 0.2 to 0.8,
            // which keeps the cells apart.
            const double angle = i * 2.399963229728653 + 0.5;
            const double radius = 0.2 + 0.05 * i;
            processor->dropPipetteCell (shape, juce::String (colourHexTexts[(std::size_t) ((i * 5) % 8)].data()),
                                        radius * std::cos (angle), radius * std::sin (angle), 0.0, 0.0);
        }

        const auto total = static_cast<int> (sceneSeconds * rate);
        const auto midi = sceneMidi();
        const int previewAt = static_cast<int> (1.0 * rate);
        std::size_t nextMessage = 0;
        Recorder recorder (name, SampleFormat::float32);
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int s = 0; s < total; s += blockSize)
        {
            const int n = std::min (blockSize, total - s);
            // The half-open range matches exactly one block. The call comes before that block is
            // processed: at 44100 Hz with blocks of 64, ahead of the one starting at sample 44096.
            if (previewAt >= s && previewAt < s + n)
                processor->previewPipetteSpecies ("bell", juce::String (colourHexTexts[4].data()), 0.3);

            juce::MidiBuffer events;
            for (; nextMessage < midi.size(); ++nextMessage)
            {
                // The offset is relative to the block: 2.75 s at 44100 Hz is sample 121275, which
                // is offset 59 in the 64-sample block starting at 121216.
                const auto position = static_cast<int> (std::floor (midi[nextMessage].seconds * rate));
                if (position >= s + n)
                    break;
                events.addEvent (midi[nextMessage].message, position - s);
            }
            buffer.setSize (2, n, false, false, true);
            {
                const juce::ScopedLock sl (processor->getCallbackLock());
                processor->processBlock (buffer, events);
            }
            recorder.add (buffer.getReadPointer (0), buffer.getReadPointer (1), static_cast<std::size_t> (n));
        }
        return recorder.finish();
    }
} // namespace

std::vector<Scene> processorScenes()
{
    std::vector<Scene> scenes;
    for (double rate : sceneRates)
        for (float control : {0.0f, 1.0f})
            for (int block : sceneBlockSizes)
            {
                const std::string name = "processor_" + std::to_string (static_cast<int> (rate)) + "_controls" +
                                         (control == 0.0f ? "0" : "1") + "_block" + std::to_string (block);
                // The captures are copies because the loop variables are gone by the time the
                // scene renders. Name and record name are equal, so block sizes are not required
                // to agree.
                scenes.push_back ({name, name, [=] { return renderProcessor (name, rate, control, block); }});
            }
    return scenes;
}
} // namespace solvane::golden
