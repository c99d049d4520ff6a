/*
 * Loads a VST3 plug-in, plays events through it offline, and measures or saves what comes out,
 * both as sound and as pixels on an X11 screen. Callers load an instance, prepare it, and pass it
 * to render, whose buffer then goes to measure and writeWav. For pictures, an EditorWindow
 * supplies the screen area that grabScreen copies into an image for writePng. Failures come back
 * as null instances, false, -1 or empty images, so each result has to be checked before it is
 * used.
 */
#include "HostKit.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>

namespace solvane::host
{
// Each failure leaves the instance null and puts the reason in error, so callers test the result
// before they touch the instance. The last failure's text is filled in by JUCE itself.
LoadedPlugin loadVst3 (const juce::File& bundle, double sampleRate, int blockSize)
{
    LoadedPlugin result;
    if (! bundle.exists())
    {
        result.error = "no plug-in at " + bundle.getFullPathName();
        return result;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
    {
        result.error = "no VST3 class found in " + bundle.getFullPathName();
        return result;
    }

    result.description = *found.getFirst();
    result.instance = format.createInstanceFromDescription (result.description, sampleRate, blockSize, result.error);
    return result;
}

// An unset variable and an empty one both select the fallback. The value should be an absolute
// path, since juce::File does not resolve relative ones.
juce::File bundleFromEnvironment (const juce::File& fallback)
{
    const auto fromEnv = juce::SystemStats::getEnvironmentVariable ("SOLVANE_VST3", {});
    return fromEnv.isNotEmpty() ? juce::File (fromEnv) : fallback;
}

// The event lists are taken by value because they are sorted here. One forward index per list then
// hands each event to the block that contains it, and events at or beyond numSamples are never
// sent.
juce::AudioBuffer<float> render (juce::AudioPluginInstance& instance,
                                 std::vector<TimedMidi> midi,
                                 std::vector<TimedParameter> parameterChanges,
                                 int numSamples,
                                 int blockSize,
                                 int numOutputChannels)
{
    // Stable sorting keeps the caller's order for events on the same sample, which matters when a
    // note-off and a note-on share a position.
    std::stable_sort (midi.begin(), midi.end(), [] (auto& a, auto& b) { return a.samplePosition < b.samplePosition; });
    std::stable_sort (parameterChanges.begin(), parameterChanges.end(),
                      [] (auto& a, auto& b) { return a.samplePosition < b.samplePosition; });

    juce::AudioBuffer<float> out (numOutputChannels, numSamples);
    out.clear();
    // The plug-in writes to all its output channels, so the block must hold them even when the
    // caller wants fewer.
    juce::AudioBuffer<float> block (std::max (numOutputChannels, instance.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midiBlock;
    const auto& parameters = instance.getParameters();

    std::size_t nextMidi = 0, nextParameter = 0;
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int length = std::min (blockSize, numSamples - start);
        // Only the last block can be shorter. The final argument keeps the memory already
        // allocated, so no block causes a new allocation.
        block.setSize (block.getNumChannels(), length, false, false, true);
        // The same buffer carries input and output, so clearing it gives the plug-in silence as
        // input instead of its previous output.
        block.clear();
        midiBlock.clear();

        // Parameter changes apply at the start of the block that contains them, as hosts do without
        // sample-accurate automation.
        for (; nextParameter < parameterChanges.size() && parameterChanges[nextParameter].samplePosition < start + length; ++nextParameter)
        {
            const auto& change = parameterChanges[nextParameter];
            // JUCE arrays return null for an index out of range, so such a change is skipped.
            if (auto* p = parameters[change.parameterIndex])
                p->setValueNotifyingHost (change.value);
        }
        // Position 700 in a block starting at 512 becomes offset 188. A negative position is
        // raised to the start of the first block.
        for (; nextMidi < midi.size() && midi[nextMidi].samplePosition < start + length; ++nextMidi)
            midiBlock.addEvent (midi[nextMidi].message, std::max (0, midi[nextMidi].samplePosition - start));

        {
            const juce::ScopedLock sl (instance.getCallbackLock());
            instance.processBlock (block, midiBlock);
        }

        for (int ch = 0; ch < numOutputChannels; ++ch)
            out.copyFrom (ch, start, block, std::min (ch, block.getNumChannels() - 1), 0, length);
    }
    return out;
}

// Non-finite samples set finite to false and are left out of both peak and sum, since one NaN
// would otherwise spoil the RMS. They still count in the divisor. An empty buffer gives zero for
// both levels.
Levels measure (const juce::AudioBuffer<float>& buffer)
{
    Levels levels;
    double sumSquares = 0.0;
    const auto total = static_cast<double> (buffer.getNumChannels()) * buffer.getNumSamples();
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float s = buffer.getSample (ch, i);
            if (! std::isfinite (s))
            {
                levels.finite = false;
                continue;
            }
            levels.peak = std::max (levels.peak, std::abs (s));
            sumSquares += static_cast<double> (s) * s;
        }
    levels.rms = total > 0 ? std::sqrt (sumSquares / total) : 0.0;
    return levels;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    file.getParentDirectory().createDirectory();
    // JUCE opens an existing file for appending, so the old one has to go first or the new data
    // would land behind it.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    // The writer takes over the stream only if it is created. Until the release below, the
    // unique_ptr still owns the stream and frees it on the failure path.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (buffer.getNumChannels()), 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

// The comparison is exact and case-sensitive, and the first match wins. The large length limit
// keeps long names from being cut before they are compared.
int findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    const auto& parameters = instance.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
        if (parameters[i]->getName (1024) == name)
            return i;
    return -1;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

namespace
{
    // Xlib's default handler ends the process on any protocol error, even a harmless one such as a
    // request on a window another process has just destroyed. Workstations install their own handler;
    // so does this host, before it embeds any plug-in window. The handler is the process's: it also
    // receives the errors of the plug-in's own connection.
    int ignoreXError (Display*, XErrorEvent*) { return 0; }

    void installXErrorHandler()
    {
        // The static initialiser runs once per process, so opening further windows does not
        // install the handler again.
        static const bool installed = [] {
            XSetErrorHandler (ignoreXError);
            return true;
        }();
        (void) installed;
    }
} // namespace

// A plug-in without an editor leaves the pointer null. Test the window before calling getEditor,
// which dereferences it unchecked.
EditorWindow::EditorWindow (juce::AudioPluginInstance& instance, juce::Point<int> position)
{
    installXErrorHandler();
    editor.reset (instance.createEditorIfNeeded());
    if (editor == nullptr)
        return;
    editor->setTopLeftPosition (position);
    editor->addToDesktop (0);
    editor->setVisible (true);
}

EditorWindow::~EditorWindow()
{
    // As workstations close a plug-in window: the plug-in's view goes first (the host's editor detaches
    // it and tells the plug-in it was removed), then the window that held it.
    editor.reset();
}

// The empty rectangle for a missing editor makes grabScreen return an invalid image.
juce::Rectangle<int> EditorWindow::screenBounds() const
{
    return editor != nullptr ? editor->getScreenBounds() : juce::Rectangle<int>();
}

void EditorWindow::requestSize (int width, int height)
{
    if (editor != nullptr)
        editor->setSize (width, height);
}

juce::Image grabScreen (juce::Rectangle<int> area)
{
    // A connection of its own, so the grab never disturbs the event handling of JUCE's connection.
    std::unique_ptr<Display, int (*) (Display*)> display (XOpenDisplay (nullptr), XCloseDisplay);
    if (display == nullptr || area.isEmpty())
        return {};

    const auto root = DefaultRootWindow (display.get());
    XWindowAttributes rootAttributes {};
    XGetWindowAttributes (display.get(), root, &rootAttributes);
    // The area must lie wholly on the root window. XGetImage answers a rectangle that sticks out
    // with a protocol error, and Xlib's default handler would end the process.
    if (area.getIntersection ({ 0, 0, rootAttributes.width, rootAttributes.height }) != area)
        return {};

    const auto destroyImage = [] (XImage* i) { XDestroyImage (i); }; // a macro, not a function
    std::unique_ptr<XImage, decltype (destroyImage)> pixels (XGetImage (display.get(), root, area.getX(), area.getY(),
                                                                        (unsigned int) area.getWidth(),
                                                                        (unsigned int) area.getHeight(), AllPlanes, ZPixmap),
                                                             destroyImage);
    if (pixels == nullptr)
        return {};

    // Scales one colour field to 0..255 whatever its width. With mask 0xF800 the shift is 11 and
    // the field's maximum 31, so a field value of 16 gives 16 * 255 / 31 = 131. A zero mask must
    // return early, because the shift loop would never find a set bit.
    const auto channel = [] (unsigned long pixel, unsigned long mask) {
        if (mask == 0)
            return (juce::uint8) 0;
        int shift = 0;
        while (((mask >> shift) & 1ul) == 0)
            ++shift;
        return (juce::uint8) (((pixel & mask) >> shift) * 255ul / (mask >> shift));
    };

    // The image is created uncleared because the loops below write every pixel.
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto p = XGetPixel (pixels.get(), x, y);
            image.setPixelAt (x, y, juce::Colour (channel (p, pixels->red_mask), channel (p, pixels->green_mask),
                                                  channel (p, pixels->blue_mask)));
        }
    return image;
}

bool writePng (const juce::File& file, const juce::Image& image)
{
    if (! image.isValid())
        return false;
    file.getParentDirectory().createDirectory();
    // As in writeWav, an existing file would be appended to.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    if (! stream.openedOk())
        return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream (image, stream);
}
} // namespace solvane::host
