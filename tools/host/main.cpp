// solvane-host: loads Solvane.vst3 the way a host does, plays a short phrase into it and writes the
// result to a WAV file, printing what the host sees of the plug-in.

#include "HostKit.h"

#include <iostream>

namespace
{
struct Options
{
    juce::File bundle = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/Solvane.vst3");
    juce::File output = juce::File::getCurrentWorkingDirectory().getChildFile ("solvane-demo.wav");
    double sampleRate = 48000.0;
    int blockSize = 512;
    double seconds = 8.0;
};

// Returns false for an unknown argument, an option without its value, or a rate, block size or
// length that is not positive. Text that is not a number reads as 0 and so fails the last check.
// Options already read stay changed in either case.
bool parse (int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const bool hasValue = i + 1 < argc;
        // An option given last has no value, so it falls through to the usage message.
        // getChildFile takes an absolute path as it is and resolves a relative one against the
        // working directory.
        if (arg == "--plugin" && hasValue)
            options.bundle = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "--out" && hasValue)
            options.output = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "--rate" && hasValue)
            options.sampleRate = juce::String (argv[++i]).getDoubleValue();
        else if (arg == "--block" && hasValue)
            options.blockSize = juce::String (argv[++i]).getIntValue();
        else if (arg == "--seconds" && hasValue)
            options.seconds = juce::String (argv[++i]).getDoubleValue();
        else
        {
            std::cerr << "usage: solvane-host [--plugin Solvane.vst3] [--out file.wav] [--rate Hz] [--block n] [--seconds s]\n";
            return false;
        }
    }
    return options.sampleRate > 0 && options.blockSize > 0 && options.seconds > 0;
}

// A slow phrase: the instrument is monophonic (the last note wins) and every live cell sings it.
std::vector<solvane::host::TimedMidi> phrase (double rate, double seconds)
{
    const int notes[] = { 57, 60, 64, 62, 67, 64, 60, 55 };
    // One step more than there are notes leaves the end free for the sound to die away. With 8 s
    // the step is 8 / 9, about 0.89 s, and the last note ends near 7.02 s.
    const double step = seconds / (std::size (notes) + 1);
    std::vector<solvane::host::TimedMidi> midi;
    for (std::size_t i = 0; i < std::size (notes); ++i)
    {
        const auto on = static_cast<int> (rate * step * static_cast<double> (i));
        // Each note is held for nine tenths of its step, so it ends before the next begins and no
        // two notes overlap.
        const auto off = static_cast<int> (rate * step * (static_cast<double> (i) + 0.9));
        midi.push_back ({ on, juce::MidiMessage::noteOn (1, notes[i], 0.8f) });
        midi.push_back ({ off, juce::MidiMessage::noteOff (1, notes[i]) });
    }
    return midi;
}

// Turns a few controls up along the way, so the effects are heard too.
std::vector<solvane::host::TimedParameter> controlChanges (juce::AudioPluginInstance& instance, double rate, double seconds)
{
    struct Setting
    {
        // A fraction of the whole length, not seconds: 0.25 of 8 s is 2 s, or sample 96000 at 48
        // kHz. With blocks of 512, render applies it at 95744, the start of the block that holds
        // it.
        double at;
        const char* name;
        float value;
    };
    const Setting settings[] = {
        { 0.0, "Reverb", 0.35f }, { 0.0, "Chorus", 0.3f },  { 0.25, "Delay", 0.4f },
        { 0.5, "Filter", 0.3f },  { 0.5, "Shimmer", 0.3f }, { 0.75, "Saturation", 0.4f },
        { 0.75, "Stereo Width", 0.6f },
    };
    std::vector<solvane::host::TimedParameter> changes;
    // A control the plug-in does not have is skipped, so a renamed parameter leaves its effect
    // unchanged without stopping the run. Values are on the host's normalised 0..1 scale.
    for (const auto& s : settings)
        if (const int index = solvane::host::findParameter (instance, s.name); index >= 0)
            changes.push_back ({ static_cast<int> (s.at * seconds * rate), index, s.value });
    return changes;
}

// Returns the exit code: 0 when the file is written and finite, 1 when loading or writing fails or
// a sample is not finite. The plug-in is a local, so it is destroyed before main shuts JUCE down.
int run (const Options& options)
{
    auto plugin = solvane::host::loadVst3 (options.bundle, options.sampleRate, options.blockSize);
    if (! plugin)
    {
        std::cerr << "solvane-host: " << plugin.error << "\n";
        return 1;
    }
    auto& instance = *plugin.instance;
    const auto& d = plugin.description;

    std::cout << "Plug-in  " << d.name << " by " << d.manufacturerName << ", version " << d.version << "\n"
              << "Format   " << d.pluginFormatName << ", category " << d.category
              << (d.isInstrument ? ", instrument" : "") << "\n"
              << "Bundle   " << d.fileOrIdentifier << "\n"
              << "Parameters:\n";
    const auto& parameters = instance.getParameters();
    // These are only counted, to keep the listing readable. The printed numbers remain indexes
    // into the full parameter list.
    int controllerStandIns = 0;
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto name = parameters[i]->getName (64);
        if (name.startsWith ("MIDI CC "))
            ++controllerStandIns;
        else
            std::cout << "  " << i << "  " << name << " = " << parameters[i]->getValue() << "\n";
    }
    if (controllerStandIns > 0)
        std::cout << "  (and " << controllerStandIns << " MIDI controller stand-ins of the VST3 wrapper)\n";

    // The instance must be prepared before render, with a block size no smaller than any block it
    // will get. Pumping messages afterwards lets calls the plug-in posted run before the first
    // block.
    instance.prepareToPlay (options.sampleRate, options.blockSize);
    solvane::host::pumpMessages (50);

    // The fraction of a sample is dropped. The defaults give 384000 samples, which is 750 full
    // blocks of 512.
    const int numSamples = static_cast<int> (options.seconds * options.sampleRate);
    auto audio = solvane::host::render (instance, phrase (options.sampleRate, options.seconds),
                                        controlChanges (instance, options.sampleRate, options.seconds),
                                        numSamples, options.blockSize);
    instance.releaseResources();

    const auto levels = solvane::host::measure (audio);
    // The file is written before the finite check below, so a bad render can still be examined.
    if (! solvane::host::writeWav (options.output, audio, options.sampleRate))
    {
        std::cerr << "solvane-host: could not write " << options.output.getFullPathName() << "\n";
        return 1;
    }

    // The -200 dB floor gives silence a finite figure to print, since a gain of 0 has no finite
    // decibel value.
    std::cout << "Rendered " << options.seconds << " s at " << options.sampleRate << " Hz in blocks of "
              << options.blockSize << " to " << options.output.getFullPathName() << "\n"
              << "Peak " << juce::Decibels::gainToDecibels (levels.peak, -200.0f) << " dBFS (" << levels.peak
              << "), RMS " << juce::Decibels::gainToDecibels (static_cast<float> (levels.rms), -200.0f) << " dBFS ("
              << levels.rms << ")\n";
    if (! levels.finite)
    {
        std::cerr << "solvane-host: the output contains non-finite samples\n";
        return 1;
    }
    // Silence is reported but does not count as a failure.
    if (levels.peak == 0.0f)
        std::cout << "The output is silent.\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    // Exit code 2 marks bad arguments, apart from the 1 that run returns. This is settled before
    // JUCE's message system starts.
    if (! parse (argc, argv, options))
        return 2;

    // Sets up the message thread that plug-in loading and pumpMessages rely on, and must outlive
    // everything run creates.
    juce::ScopedJuceInitialiser_GUI juce;
    const int result = run (options);
    return result;
}
