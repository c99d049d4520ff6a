// The voice engine, the effects chain and the dish against their recorded renders.
#include "GoldenTestSupport.h"

#include "dsp/VectorPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace solvane::golden
{
namespace
{
    const bool registered = []
    {
        registerSceneTests ("EngineGolden", __FILE__, __LINE__, engineScenes());
        return true;
    }();
} // namespace

TEST (EngineGolden, RunsOnTheChosenVectorPath)
{
    // SOLVANE_VECTOR_PATH=sse2 is how the second run of every golden test keeps to the SSE2 path.
    const char* forced = std::getenv ("SOLVANE_VECTOR_PATH");
    if (forced != nullptr && std::string (forced) == "sse2")
    {
        EXPECT_EQ (vectorPath(), VectorPath::sse2);
    }
    RecordProperty ("vector_path", vectorPathName (vectorPath()));
}

TEST (GoldenRule, ExactCatchesOneBitAndNearAllowsOnlyItsTolerance)
{
    // A render of 5,000 frames whose frame 2,048 (the first of block 1) is moved by `delta`, in doubles
    // or in floats (then `delta` counts float steps).
    auto render = [] (SampleFormat format, double delta, Rule rule)
    {
        Recorder recorder ("rule", format);
        for (std::size_t i = 0; i < 5000; ++i)
        {
            const double v = 0.5 * std::sin (0.01 * static_cast<double> (i));
            const double moved = i == recordBlockFrames ? v + delta : v;
            if (format == SampleFormat::float64)
            {
                recorder.add (&moved, &v, 1);
            }
            else
            {
                float f = static_cast<float> (v);
                for (int step = 0; step < static_cast<int> (delta); ++step)
                    f = std::nextafter (f, 1.0f);
                const float g = static_cast<float> (v);
                recorder.add (i == recordBlockFrames ? &f : &g, &g, 1);
            }
        }
        Record r = recorder.finish();
        r.rule = rule;
        return r;
    };
    struct Case
    {
        SampleFormat format;
        Rule rule;
        double delta;
        bool passes;
    };
    const Case cases[] = {
        {SampleFormat::float64, Rule::exact, 0.0, true},
        {SampleFormat::float64, Rule::exact, 1e-17, true}, // below half a step of 0.5: the same double
        {SampleFormat::float64, Rule::exact, 1e-16, false},
        {SampleFormat::float64, Rule::near, 1e-10, true},
        {SampleFormat::float64, Rule::near, 2e-9, false},
        {SampleFormat::float32, Rule::exact, 1.0, false},
        {SampleFormat::float32, Rule::near, 1.0, true},
        {SampleFormat::float32, Rule::near, 2.0, false},
    };
    for (const auto& c : cases)
    {
        const Record golden = render (c.format, 0.0, c.rule);
        EXPECT_EQ (compare (golden, render (c.format, c.delta, c.rule)).pass, c.passes)
            << static_cast<int> (c.format) << ' ' << static_cast<int> (c.rule) << ' ' << c.delta;
    }

    // A record survives its text form, and a record of another length never matches.
    const Record r = render (SampleFormat::float64, 0.0, Rule::near);
    const auto parsed = parseRecord (formatRecord (r));
    ASSERT_TRUE (parsed.has_value());
    EXPECT_EQ (formatRecord (*parsed), formatRecord (r));
    Recorder shorter ("rule", SampleFormat::float64);
    const double zero = 0.0;
    shorter.add (&zero, &zero, 1);
    EXPECT_FALSE (compare (r, shorter.finish()).pass);
}

TEST (DishGolden, MatchesItsRecordLineByLine)
{
    const std::string golden = readRecordText (dishRecordName);
    ASSERT_FALSE (golden.empty()) << "no record dish.golden; tools/golden makes it (solvane-golden)";
    const std::string rendered = renderDishRecord();
    std::istringstream a (golden), b (rendered);
    std::string recorded, now;
    for (int line = 1; std::getline (a, recorded); ++line)
    {
        ASSERT_TRUE (std::getline (b, now)) << "the render ends before line " << line;
        ASSERT_EQ (recorded, now) << "line " << line;
    }
    EXPECT_FALSE (std::getline (b, now)) << "the render goes on past the record";
}
} // namespace solvane::golden
