// How often WebKitGTK paints the dish: the built bundle in the VST3 host, its editor on the X server,
// the dish filled toward 24 cells (species dropped from the pipette in the dark theme, where cells
// neither merge nor split; this needs species in the pipette's list), and the dish's region grabbed
// 120 times a second for ten seconds. A grab that differs from the one before is a painted frame; the
// last grab is written beside it (page-frame-rate-dish.png) to count the cells by eye. Run by hand
// under Xvfb (the canvas is drawn in software there):
//   xvfb-run -a -s "-screen 0 1280x1024x24" env SOLVANE_VST3=build/.../Solvane.vst3
//   build/bench/host/solvane_page_frame_rate_bench

#include "HostKit.h"
#include "PagePointer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

namespace
{
using namespace solvane::host;
using namespace solvane::host::page;

constexpr double rate = 48000.0;
constexpr int block = 512;

// Keeps the host rendering in real time and the message loop running for a while.
struct Host
{
    juce::AudioPluginInstance& instance;
    double nextBlockMs = juce::Time::getMillisecondCounterHiRes();

    void serviceUntil (double untilMs)
    {
        for (;;)
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            if (now >= nextBlockMs)
            {
                render (instance, {}, {}, block, block);
                nextBlockMs += 1000.0 * block / rate;
                if (nextBlockMs < now - 100.0)
                    nextBlockMs = now;
                continue;
            }
            if (now >= untilMs)
                return;
            pumpMessages (1);
        }
    }
    void idle (int ms) { serviceUntil (juce::Time::getMillisecondCounterHiRes() + ms); }
};

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (!a.isValid() || !b.isValid() || a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y),
                         static_cast<size_t> (a.getWidth() * da.pixelStride)) != 0)
            return false;
    return true;
}

void PaintedFramesWith24Cells (benchmark::State& state)
{
    auto plugin = loadVst3 (bundleFromEnvironment ({}), rate, block);
    if (!plugin)
    {
        state.SkipWithError (plugin.error.toRawUTF8());
        return;
    }
    auto& instance = *plugin.instance;
    instance.prepareToPlay (rate, block);
    Host host{instance};
    {
        EditorWindow window (instance, {100, 100});
        auto click = [&] (juce::Point<float> p)
        {
            pointerTo (window, p);
            buttonDown();
            buttonUp();
            host.idle (400);
        };
        if (!window || !waitForPage (window, [&] (int ms) { host.idle (ms); }))
        {
            state.SkipWithError ("the page did not show");
            return;
        }
        click (themeGroove);
        host.idle (1500);
        click (pipetteButton);
        // The store's timer lists the plain colours it saw in the dish; give it a couple of ticks.
        host.idle (2500);
        for (int i = 0; i < 26; ++i)
        {
            const float angle = 2.399963f * static_cast<float> (i);
            const float radius = 15.0f + 3.5f * static_cast<float> (i);
            const juce::Point<float> target{dishCentre.x + radius * std::cos (angle),
                                            dishCentre.y + radius * std::sin (angle)};
            const auto from = pipetteCell (0, 0);
            pointerTo (window, from);
            buttonDown();
            host.idle (30);
            for (int k = 1; k <= 4; ++k)
            {
                pointerTo (window, from + (target - from) * (static_cast<float> (k) / 4.0f));
                host.idle (20);
            }
            buttonUp();
            host.idle (150);
        }
        xdotool ({"mousemove", "5", "5"});
        host.idle (2000);

        const auto dish = juce::Rectangle<float> (wrapper.x, wrapper.y, 240.0f, 240.0f).toNearestInt() +
                          window.screenBounds().getPosition();
        for (auto _ : state)
        {
            const double seconds = 10.0;
            const auto start = juce::Time::getMillisecondCounterHiRes();
            juce::Image previous;
            int grabs = 0, painted = 0;
            for (double next = start; next < start + 1000.0 * seconds; next += 1000.0 / 120.0)
            {
                host.serviceUntil (next);
                auto image = grabScreen (dish);
                ++grabs;
                if (!sameImage (image, previous))
                    ++painted;
                previous = image;
            }
            const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
            state.counters["painted_fps"] = painted / elapsed;
            state.counters["grabs_per_s"] = grabs / elapsed;
            // The dish as measured, to count its cells by eye.
            writePng (juce::File::getCurrentWorkingDirectory().getChildFile ("page-frame-rate-dish.png"), previous);
        }
    }
    instance.releaseResources();
}
BENCHMARK (PaintedFramesWith24Cells)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
