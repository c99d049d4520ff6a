#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace solvane::host
{
// A VST3 module loaded through JUCE's own hosting, as a digital audio workstation would load it.
struct LoadedPlugin
{
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;

    explicit operator bool() const noexcept { return instance != nullptr; }
};

// Scans the bundle and creates its first plug-in class. Call on the message thread.
LoadedPlugin loadVst3 (const juce::File& bundle, double sampleRate, int blockSize);

// The bundle named by the SOLVANE_VST3 environment variable, else the given fallback.
juce::File bundleFromEnvironment (const juce::File& fallback);

struct TimedMidi
{
    int samplePosition;
    juce::MidiMessage message;
};

struct TimedParameter
{
    int samplePosition;
    int parameterIndex; // index into the instance's parameter list
    float value;
};

// Renders numSamples through the instance in host blocks of blockSize, delivering the events at their
// positions inside the blocks. The instance must already be prepared.
juce::AudioBuffer<float> render (juce::AudioPluginInstance& instance,
                                 std::vector<TimedMidi> midi,
                                 std::vector<TimedParameter> parameterChanges,
                                 int numSamples,
                                 int blockSize,
                                 int numOutputChannels = 2);

struct Levels
{
    float peak = 0.0f;
    double rms = 0.0;
    bool finite = true;
};

Levels measure (const juce::AudioBuffer<float>& buffer);

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate);

// Parameter index by its name as the host shows it; -1 if none.
int findParameter (juce::AudioPluginInstance& instance, const juce::String& name);

// Runs the message loop for a while, so that calls the plug-in posts get delivered.
void pumpMessages (int milliseconds);

// The instance's editor in a top-level window of its own, as a workstation shows it: created, put on the
// screen at the given position and shown; closing (destruction) deletes the editor, then the window.
class EditorWindow
{
public:
    EditorWindow (juce::AudioPluginInstance& instance, juce::Point<int> position);
    ~EditorWindow();

    EditorWindow (const EditorWindow&) = delete;
    EditorWindow& operator= (const EditorWindow&) = delete;

    explicit operator bool() const noexcept { return editor != nullptr; }
    juce::AudioProcessorEditor& getEditor() noexcept { return *editor; }

    // The editor's area on the screen.
    juce::Rectangle<int> screenBounds() const;

    // Asks for a new size the way a host's window frame does; the plug-in's limits decide what it gets.
    void requestSize (int width, int height);

private:
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// The screen's pixels in an area, read from the X server's root window (what the user sees, embedded
// windows of other processes included). An invalid image when there is no display or the area is off it.
juce::Image grabScreen (juce::Rectangle<int> area);

bool writePng (const juce::File& file, const juce::Image& image);
} // namespace solvane::host
