// The host state: the blob's bytes, the guard in front of the XML parser and the base-64 decoder,
// what a record may restore and how its values are held to range, the tick phase across rates, and
// saving and restoring while memory runs out.

#include "AllocationGuard.h"
#include "ProcessorFixture.h"
#include "StateBlobTools.h"
#include "StoreSyncSupport.h"

#include <functional>
#include <limits>
#include <utility>
#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#endif

using namespace solvane;
using namespace solvane::test;

namespace
{
// Takes one project saved by a playing instance, alters its bytes, its XML text or its dish
// record, and loads the result into other instances to see what they accept. A refused blob
// changes nothing, a readable blob with a bad dish record restores the parameters alone, and a
// good one also brings back the dish, page, theme and tick clock. Whether the instance was
// prepared before the load matters, because the clock's tick length decides which saved phases
// fit. The last test makes allocations fail one by one during saving and loading.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// The blob and the record are taken from the same instance with no rendering in between, so a
// restore of the blob can be checked byte for byte against the record.
struct SavedProject
{
    juce::MemoryBlock blob;
    Bytes dish; // the saved live dish's record
};

// This is the normalised value between 0 and 1, the same scale that setValueNotifyingHost takes
// when the project is made.
float parameterValue (SolvaneAudioProcessor& p, const char* id)
{
    return p.getParameters().getParameter (id)->getValue();
}

// A project as a host saves it after some playing: controls moved, page and theme chosen. 96,100
// samples at 48 kHz leave the tick phase at 100.
SavedProject playAndSave()
{
    ProcessorRig rig (48000.0, 512);
    rig->getParameters().getParameter ("filter")->setValueNotifyingHost (0.7f);
    rig->getParameters().getParameter ("reverb")->setValueNotifyingHost (0.25f);
    rig->setUiPage (2);
    rig->setThemeValue (0.3);
    rig.render (96100, 512, { { 0, noteOn (60) } });
    return { saveState (*rig), liveDishRecord (*rig) };
}

// The project is rendered on first use and then shared by the tests, in whatever order they run.
// It is const, so each edit below works on a copy.
const SavedProject& project()
{
    static const SavedProject saved = playAndSave();
    return saved;
}

// The levels follow the stages of a restore: the guard and the XML parser refuse the whole blob,
// while a fault found in the dish text or its record costs only what that record holds.
enum class Outcome
{
    ignored,
    parametersOnly,
    everything
};

// What an unprepared, never seeded instance shows after a restore.
void expectOutcome (SolvaneAudioProcessor& p, Outcome outcome)
{
    EXPECT_FLOAT_EQ (parameterValue (p, "filter"), outcome == Outcome::ignored ? 0.0f : 0.7f);
    EXPECT_FLOAT_EQ (parameterValue (p, "reverb"), outcome == Outcome::ignored ? 0.0f : 0.25f);
    const bool everything = outcome == Outcome::everything;
    // An instance left alone shows no dish, page 0 and theme 1.0. The saved page and theme differ
    // from these, so a partial restore cannot pass for a full one.
    EXPECT_EQ (p.isDishSeeded(), everything);
    EXPECT_EQ (p.getUiPage(), everything ? 2 : 0);
    EXPECT_DOUBLE_EQ (p.getThemeValue(), everything ? 0.3 : 1.0);
    if (everything)
    {
        EXPECT_EQ (liveDishRecord (p), project().dish);
        // The unprepared clock has 735 samples per tick, and 100 fits below that, so the phase
        // comes back unscaled.
        EXPECT_DOUBLE_EQ (p.getTickClock().phase, 100.0);
    }
}

juce::MemoryBlock editText (const juce::MemoryBlock& blob, const std::function<void (std::string&)>& edit)
{
    auto text = blobText (blob);
    edit (text);
    return blobOfText (text);
}

// The markup is captured by value because the returned function outlives the argument. It goes in
// before the last closing root tag, as the root's last content, and the text must contain that tag
// or insert throws.
std::function<void (std::string&)> insertBeforeRootEnd (std::string markup)
{
    return [markup] (std::string& text) { text.insert (text.rfind ("</solvane>"), markup); };
}

std::string repeat (const std::string& s, std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

// Opening, closing and self-closed tags count one each, so <a></a> is two and <b/> is one. The XML
// declaration is left out by the test for '?'.
std::size_t tagsIn (const std::string& text)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        n += text[i] == '<' && text[i + 1] != '?';
    return n;
}

// The length is a little-endian number right after the four magic bytes. The text and the block's
// real size stay as they were, so only the claim about them changes.
juce::MemoryBlock withLengthField (const juce::MemoryBlock& blob, std::uint32_t length)
{
    auto b = blob;
    const auto le = juce::ByteOrder::swapIfBigEndian (length);
    std::memcpy (static_cast<char*> (b.getData()) + 4, &le, 4);
    return b;
}

// Growing fills the new bytes with zeros and leaves the length field alone, so the block becomes
// longer than its header says.
juce::MemoryBlock resized (const juce::MemoryBlock& blob, std::size_t size)
{
    auto b = blob;
    b.setSize (size, true);
    return b;
}

// The record is decoded, edited and encoded again, so these cases have a well-formed dish text and
// differ only in the bytes behind it.
juce::MemoryBlock withRecordEdit (const juce::MemoryBlock& blob, const std::function<void (Bytes&)>& edit)
{
    auto record = stateRecord (blob);
    edit (record);
    return withStateRecord (blob, record);
}
} // namespace

TEST (HostState, BlobBytesAndAByteStableRoundTrip)
{
    const auto& blob = project().blob;
    const auto* bytes = static_cast<const char*> (blob.getData());
    // This must hold before the lines below subtract 9 and read the last byte.
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    // The 9 bytes outside the text are four of magic, four of length and the closing zero.
    EXPECT_EQ (lengthField (blob), blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto xml = blobXml (blob);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("solvane"));
    EXPECT_EQ (xml->getNumChildElements(), 12);
    for (auto* child : xml->getChildIterator())
        EXPECT_TRUE (child->hasTagName ("PARAM"));
    const auto dish = xml->getStringAttribute ("dish");
    EXPECT_TRUE (dish.startsWith ("5716.E"));
    // The number before the dot is the record's size in bytes. Base-64 carries 6 bits a character,
    // so 5,716 bytes are 45,728 bits and need 7,622 characters, the last one partly filled.
    EXPECT_EQ (dish.fromFirstOccurrenceOf (".", false, false).length(), 7622);

    // A new instance, restored before the host prepares it, saves exactly what it was given ...
    SolvaneAudioProcessor restored;
    loadState (restored, blob);
    EXPECT_EQ (saveState (restored), blob);

    // ... and its first preparation keeps the restored dish rather than seeding a new one.
    restored.prepareToPlay (48000.0, 512);
    EXPECT_EQ (liveDishRecord (restored), project().dish);
    EXPECT_GT (restored.getLiveDish().countLiveCells(), 0);
}

TEST (HostState, TheGuardAndTheDishTextCheck)
{
    const auto& blob = project().blob;
    const auto text = blobText (blob);
    const auto dishText = blobXml (blob)->getStringAttribute ("dish");
    // Each inserted pair adds two tags. With 14 tags in the saved text, 32,761 pairs bring the
    // total to exactly 65,536; they take 229,327 bytes, so the tag limit is reached before the
    // size limit.
    const auto tagPairs = (65536 - tagsIn (text)) / 2;
    // With an odd count the pairs would stop at 65,535 and the case would miss the limit.
    ASSERT_EQ (tagsIn (text) % 2, 0u);

    // make builds its block when the case runs. The functions refer to blob, text and dishText
    // above, which therefore have to outlive the table.
    struct Case
    {
        const char* name;
        std::function<juce::MemoryBlock()> make;
        Outcome outcome;
        int size = -1; // the size handed over, when not the block's
    };
    // The limits are tested in pairs, the last accepted value and the first refused one: 262,144
    // bytes, 31 elements nested in the root, 65,536 tags. A length of size - 7 is one more than
    // the size - 8 bytes that follow the header. The count 5715 would need 7,620 characters, not
    // the 7,622 present, so the dish text is refused before its content matters.
    const Case cases[] = {
        { "the blob as saved", [&] { return blob; }, Outcome::everything },
        { "size 0", [&] { return blob; }, Outcome::ignored, 0 },
        { "size 8", [&] { return blob; }, Outcome::ignored, 8 },
        { "262,144 bytes", [&] { return resized (blob, 262144); }, Outcome::everything },
        { "262,145 bytes", [&] { return resized (blob, 262145); }, Outcome::ignored },
        { "length field 0", [&] { return withLengthField (blob, 0); }, Outcome::ignored },
        { "length field size - 7", [&] { return withLengthField (blob, (std::uint32_t) blob.getSize() - 7); },
          Outcome::ignored },
        { "bad magic",
          [&]
          {
              auto b = blob;
              // Index 2 is the third magic byte, so VC2! becomes VC3! and everything after it
              // stays valid.
              static_cast<char*> (b.getData())[2] = '3';
              return b;
          },
          Outcome::ignored },
        { "a comment", [&] { return editText (blob, insertBeforeRootEnd ("<!-- note -->")); }, Outcome::ignored },
        { "a DOCTYPE",
          [&] { return editText (blob, [] (std::string& t) { t.insert (t.find ("?>") + 2, "<!DOCTYPE solvane>"); }); },
          Outcome::ignored },
        { "a CDATA section", [&] { return editText (blob, insertBeforeRootEnd ("<![CDATA[x]]>")); }, Outcome::ignored },
        { "31 nested in the root",
          [&] { return editText (blob, insertBeforeRootEnd (repeat ("<n>", 31) + repeat ("</n>", 31))); },
          Outcome::everything },
        { "32 nested in the root",
          [&] { return editText (blob, insertBeforeRootEnd (repeat ("<n>", 32) + repeat ("</n>", 32))); },
          Outcome::ignored },
        { "65,536 tags", [&] { return editText (blob, insertBeforeRootEnd (repeat ("<a></a>", tagPairs))); },
          Outcome::everything },
        { "65,537 tags", [&] { return editText (blob, insertBeforeRootEnd (repeat ("<a></a>", tagPairs) + "<b/>")); },
          Outcome::ignored },
        { "an open quote", [&] { return editText (blob, insertBeforeRootEnd ("<x a=\"1>")); }, Outcome::ignored },
        { "an open <?", [&] { return editText (blob, insertBeforeRootEnd ("<?pi ")); }, Outcome::ignored },
        { "bad UTF-8",
          [&]
          { return editText (blob, [] (std::string& t) { t.insert (t.find ("<solvane") + 9, "x=\"\x80\xFF\" "); }); },
          Outcome::ignored },
        { "a foreign root",
          [&]
          {
              return editText (blob,
                               [] (std::string& t)
                               {
                                   // Both root tags are renamed to names of equal length, so the
                                   // XML stays well formed and the root's name alone is the reason
                                   // for refusal.
                                   t.replace (t.find ("<solvane"), 8, "<another");
                                   t.replace (t.rfind ("</solvane>"), 10, "</another>");
                               });
          },
          Outcome::ignored },
        { "dish text -1.A", [&] { return withDishText (blob, "-1.A"); }, Outcome::parametersOnly },
        { "dish text 2000000000.A", [&] { return withDishText (blob, "2000000000.A"); }, Outcome::parametersOnly },
        { "a wrong count",
          [&] { return withDishText (blob, "5715." + dishText.fromFirstOccurrenceOf (".", false, false)); },
          Outcome::parametersOnly },
        { "a foreign character", [&] { return withDishText (blob, dishText.replaceSection (20, 1, ",")); },
          Outcome::parametersOnly },
        { "record version 4", [&] { return withRecordEdit (blob, [] (Bytes& r) { putU32 (r, 0, 4); }); },
          Outcome::parametersOnly },
        { "a record cut inside its head", [&] { return withRecordEdit (blob, [] (Bytes& r) { r.resize (30); }); },
          Outcome::parametersOnly },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = c.make();
        SolvaneAudioProcessor target;
        // Read after the instance is built, so the difference covers the restore alone. The bound
        // is 64 MiB; a decoder that believed the count in 2000000000.A would ask for nearly 2 GB.
        const auto peakBefore = peakVirtualKilobytes();
        // The size can be less than the block really holds. 0 is a size to be tested, so -1 marks
        // the cases that pass the full size.
        target.setStateInformation (input.getData(), c.size >= 0 ? c.size : (int) input.getSize());
        // Nothing in a blob of at most 256 KiB may make the instance map a large block.
        EXPECT_LT (peakVirtualKilobytes() - peakBefore, 64 * 1024);
        expectOutcome (target, c.outcome);
    }
}

TEST (HostState, RecordValuesAreHeldToTheirRanges)
{
    // kept tells whether the record is accepted at all. Page and theme are the values expected
    // after that, and default to the saved ones.
    struct Case
    {
        const char* name;
        std::function<void (Bytes&)> edit;
        bool kept;
        int page = 2;
        double theme = 0.3;
    };
    // A finite value outside its range is moved to the nearest end: page 7 to 2, page -5 to 0,
    // theme 4 to 1.0. NaN has no nearest end, so the whole record is dropped.
    const Case cases[] = {
        { "page 7", [] (Bytes& r) { putI32 (r, recordPageAt, 7); }, true, 2 },
        { "page -5", [] (Bytes& r) { putI32 (r, recordPageAt, -5); }, true, 0 },
        { "theme -3", [] (Bytes& r) { putF64 (r, recordThemeAt, -3.0); }, true, 2, 0.0 },
        { "theme 4", [] (Bytes& r) { putF64 (r, recordThemeAt, 4.0); }, true, 2, 1.0 },
        { "a NaN theme", [] (Bytes& r) { putF64 (r, recordThemeAt, notANumber); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SolvaneAudioProcessor target;
        loadState (target, withRecordEdit (project().blob, c.edit));
        EXPECT_FLOAT_EQ (parameterValue (target, "filter"), 0.7f);
        EXPECT_EQ (target.isDishSeeded(), c.kept);
        // A dropped record leaves the page and theme of a new instance, while the parameter above
        // is restored in both cases.
        EXPECT_EQ (target.getUiPage(), c.kept ? c.page : 0);
        EXPECT_DOUBLE_EQ (target.getThemeValue(), c.kept ? c.theme : 1.0);
    }
}

TEST (HostState, RestoredCountersBecomeTheDishStatisticsAndAreNotCountedAgain)
{
    const auto blob = withRecordEdit (project().blob,
                                      [] (Bytes& r)
                                      {
                                          // The tick count is written in two places, the clock's
                                          // and the dish's own, and both get 600 so that the
                                          // record agrees with itself. The dish's counters follow
                                          // as 64-bit numbers, eight bytes apart.
                                          putU64 (r, recordTickCountAt, 600);
                                          putU64 (r, recordDishAt + 3548, 600);
                                          putU64 (r, recordDishAt + 3556, 7);
                                          putU64 (r, recordDishAt + 3564, 3);
                                          putU64 (r, recordDishAt + 3572, 20);
                                      });
    StoreRig s;
    loadState (s.p(), blob);
    // No block has been rendered yet, so these figures must have been published by the restore
    // itself.
    const auto stats = s->getDishStats().load();
    EXPECT_EQ (stats.mergeCount, 7u);
    EXPECT_EQ (stats.splitCount, 3u);
    EXPECT_EQ (stats.spawnCount, 20u);
    // 600 ticks at 60 a second.
    EXPECT_DOUBLE_EQ (stats.incubationTime, 10.0);
    EXPECT_EQ (s->getTickClock().tickCount, 600u);

    // The statistics write of the 30th store tick finds nothing new to add ...
    s.tick (30);
    auto file = s.file();
    // The restored figures serve as the starting point for what is added to the file. If they were
    // taken as new, the file would gain 10 seconds and 30 events that an earlier session lived
    // through.
    EXPECT_EQ (file.incubationTime, 0.0);
    EXPECT_EQ (file.mergeCount + file.splitCount + file.spawnCount, 0);

    // ... and later only what the restored dish lives through: 6 ticks are a tenth of a second.
    s.render (4800);
    s.tick (30);
    // The first copy is a snapshot from before the rendering, so the file has to be read again.
    file = s.file();
    EXPECT_NEAR (file.incubationTime, 0.1, 1e-9);
}

TEST (HostState, TickPhaseAcrossRatesBeforeAndAfterPreparing)
{
    struct Case
    {
        double savedPhase;
        double restoringRate; // 0: restored before the host prepares the instance
        bool kept;
        double phase = 0.0;     // after the restore
        double laterRate = 0.0; // then prepared at this rate
        double phaseAfterPreparing = 0.0;
    };
    // A saved phase is measured against the tick length in force at the restore: 735 before
    // preparing, otherwise 800 or 1,600. One that does not fit becomes 0, and a negative or
    // non-finite one drops the record. A later preparation scales the phase, so 700 of 735 samples
    // become about 761.9 of 800, the same fraction of a tick.
    const Case cases[] = {
        { 734.0, 0.0, true, 734.0, 44100.0, 734.0 },
        { 700.0, 0.0, true, 700.0, 48000.0, 700.0 * 800.0 / 735.0 },
        { 760.0, 0.0, true, 0.0, 48000.0, 0.0 }, // a phase a 48 kHz tick has but a 44.1 kHz one has not
        { 760.0, 48000.0, true, 760.0 },
        { 760.0, 44100.0, true, 0.0 },
        { 1000.0, 0.0, true, 0.0, 96000.0, 0.0 },
        { 1000.0, 96000.0, true, 1000.0 },
        { 1599.0, 96000.0, true, 1599.0, 44100.0, 1599.0 * 735.0 / 1600.0 },
        { -1.0, 0.0, false },
        { notANumber, 48000.0, false },
        { infinity, 96000.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.savedPhase) + " samples restored at " + juce::String (c.restoringRate) + " Hz");
        SolvaneAudioProcessor target;
        if (c.restoringRate > 0.0)
            target.prepareToPlay (c.restoringRate, 512);
        // A prepared instance already has a dish and a clock of its own, so a dropped record must
        // leave these and not an empty state.
        const auto dishBefore = liveDishRecord (target);
        const auto clockBefore = target.getTickClock();

        loadState (target,
                   withRecordEdit (project().blob, [&] (Bytes& r) { putF64 (r, recordPhaseAt, c.savedPhase); }));
        EXPECT_FLOAT_EQ (parameterValue (target, "filter"), 0.7f);
        // The rate belongs to the host and not to the project: the tick length stays the
        // instance's own whether or not the record is kept.
        EXPECT_DOUBLE_EQ (target.getTickClock().samplesPerTick, c.restoringRate > 0.0 ? c.restoringRate / 60.0 : 735.0);
        if (! c.kept)
        {
            EXPECT_EQ (liveDishRecord (target), dishBefore);
            EXPECT_EQ (target.getTickClock().phase, clockBefore.phase);
            EXPECT_EQ (target.getTickClock().tickCount, clockBefore.tickCount);
            continue;
        }
        EXPECT_EQ (liveDishRecord (target), project().dish);
        EXPECT_DOUBLE_EQ (target.getTickClock().phase, c.phase);
        if (c.laterRate > 0.0)
        {
            target.prepareToPlay (c.laterRate, 512);
            EXPECT_NEAR (target.getTickClock().phase, c.phaseAfterPreparing, 1e-9);
            // Changing the rate rescales the clock only. The dish keeps its bytes and is not
            // seeded again.
            EXPECT_EQ (liveDishRecord (target), project().dish);
        }
    }
}

// The host prepares the instance on another thread while a restore is under way: after the restore has
// read the clock and parsed the blob, before it applies the clock. The parameters' change callbacks run
// on the restoring thread in exactly that gap, so one of them stands in for the other thread.
TEST (HostState, APreparationDuringARestoreIsNotUndone)
{
    struct PrepareOnFirstChange : juce::AudioProcessorValueTreeState::Listener
    {
        PrepareOnFirstChange (SolvaneAudioProcessor& p, double r) : target (p), rate (r) {}

        void parameterChanged (const juce::String&, float) override
        {
            // The flag is set before prepareToPlay runs, so later or nested changes of the
            // parameter do not prepare the instance a second time.
            if (! std::exchange (done, true))
                target.prepareToPlay (rate, 512);
        }

        SolvaneAudioProcessor& target;
        double rate;
        bool done = false;
    };
    struct Case
    {
        double rateBefore; // 0: not prepared before the restore
        double rateBetween;
        double phase; // the restored phase of 1,000 samples against the tick prepared in between
    };
    // The two cases fail in opposite ways if the restore relies on the clock it read first. 1,000
    // samples do not fit the old 735 but fit 1,600, so they must survive; in the second case they
    // fitted 1,600 but not the new 735, so they must become 0.
    const Case cases[] = { { 0.0, 96000.0, 1000.0 }, { 96000.0, 44100.0, 0.0 } };

    const auto blob = withRecordEdit (project().blob, [] (Bytes& r) { putF64 (r, recordPhaseAt, 1000.0); });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rateBefore) + " Hz, then " + juce::String (c.rateBetween) + " Hz");
        SolvaneAudioProcessor target;
        if (c.rateBefore > 0.0)
            target.prepareToPlay (c.rateBefore, 512);
        PrepareOnFirstChange between (target, c.rateBetween);
        // Added after the first preparation, so that the callback waits for the restore. The
        // filter moves from 0 to 0.7 there, which is the change that triggers it.
        target.getParameters().addParameterListener ("filter", &between);
        loadState (target, blob);
        // The parameter tree keeps a plain pointer to the listener, and between is destroyed
        // before target, so it has to be taken off first.
        target.getParameters().removeParameterListener ("filter", &between);

        // If the callback had not run, the checks below would describe an ordinary restore.
        ASSERT_TRUE (between.done);
        EXPECT_DOUBLE_EQ (target.getTickClock().samplesPerTick, c.rateBetween / 60.0);
        EXPECT_DOUBLE_EQ (target.getTickClock().phase, c.phase);
        EXPECT_EQ (liveDishRecord (target), project().dish);
    }
}

TEST (HostState, ParameterValuesOfAnyTextAreHeldToTheRange)
{
    struct Case
    {
        const char* id;
        const char* text;
        float expected;
    };
    // Finite values go to the nearest end of the range, 1.5 to 1 and -2 to 0. Values that are not
    // finite give 0, even positive infinity, and 1e999 belongs with them because it overflows a
    // double.
    const Case cases[] = {
        { "filter", "nan", 0.0f }, { "attack", "inf", 0.0f }, { "chorus", "-inf", 0.0f }, { "reverb", "1.5", 1.0f },
        { "sub", "-2", 0.0f },     { "sat", "0.25", 0.25f },  { "delay", "1e999", 0.0f },
    };
    // All seven texts are put into one document, so a bad value must not disturb its neighbours:
    // 0.25 has to arrive unchanged among them.
    auto xml = blobXml (project().blob);
    for (const auto& c : cases)
        xml->getChildByAttribute ("id", c.id)->setAttribute ("value", c.text);

    SolvaneAudioProcessor target;
    loadState (target, blobOfXml (*xml));
    // Saving again shows that the corrected value is what gets written, not the text that was
    // read.
    const auto saved = blobXml (saveState (target));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " = " + c.text);
        EXPECT_EQ (parameterValue (target, c.id), c.expected);
        EXPECT_EQ ((float) saved->getChildByAttribute ("id", c.id)->getDoubleAttribute ("value"), c.expected);
    }
    // Bad parameter text does not cost the project its dish.
    EXPECT_TRUE (target.isDishSeeded());
}

TEST (HostState, AThemeChosenBeforeTheFirstPreparationHoldsForTheSeededDish)
{
    for (const double theme : { 0.0, 0.25, 1.0 })
    {
        SCOPED_TRACE (theme);
        SolvaneAudioProcessor p;
        // There is no dish to warm or cool yet, so the choice has to be remembered until
        // prepareToPlay seeds one.
        p.setThemeValue (theme);
        p.prepareToPlay (48000.0, 512);
        // The live dish is read under the callback lock, which keeps audio callbacks out
        // meanwhile.
        const juce::ScopedLock sl (p.getCallbackLock());
        EXPECT_DOUBLE_EQ (p.getLiveDish().temperature, CellDish::temperatureForTheme (theme));
        EXPECT_GT (p.getLiveDish().countLiveCells(), 0);
    }
}

// JUCE's XML reader and writer hold the elements they are building by raw pointer, so an allocation
// failing inside them leaks what was built so far. That is JUCE's; the sweep checks that our code returns
// normally and leaves the instance sound, so the leak checker looks away while an allocation may fail.
struct IgnoreLeaksOfFailedAllocations
{
#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
    // The two calls must be balanced, so they are tied to a scope and the checker comes back even
    // if an exception leaves it. Without the address sanitizer the struct is empty.
    IgnoreLeaksOfFailedAllocations() { __lsan_disable(); }
    ~IgnoreLeaksOfFailedAllocations() { __lsan_enable(); }
#endif
};

TEST (HostState, SaveAndRestoreReturnNormallyWhicheverAllocationFails)
{
    ProcessorRig source (48000.0, 512);
    source.render (20000, 512, { { 0, noteOn (64) } });
    const auto good = saveState (*source);
    const auto goodDish = liveDishRecord (*source);

    std::size_t saveAllocations = 0;
    {
        // The block is made before the counter, so that the count covers the save alone.
        juce::MemoryBlock b;
        AllocationGuard counter;
        source->getStateInformation (b);
        saveAllocations = counter.count();
    }
    ASSERT_GT (saveAllocations, 0u);
    // Each round fails at a different point of the same save. The source is not rendered in
    // between, so good stays the right answer for all of them.
    for (std::size_t k = 0; k <= saveAllocations; ++k)
    {
        SCOPED_TRACE ("save, allocation " + juce::String ((int) k));
        // The four bytes stand for what the host's block held before. After a failed save it must
        // hold either these or the complete state, not a part of it.
        juce::MemoryBlock destination ("kept", 4);
        {
            // Declared before the guard and so destroyed after it: leaks are watched again only
            // once allocations have stopped failing. The attribute is for builds in which the
            // struct does nothing.
            [[maybe_unused]] IgnoreLeaksOfFailedAllocations ignore;
            AllocationGuard guard ((long) k);
            source->getStateInformation (destination);
        }
        EXPECT_TRUE (destination == juce::MemoryBlock ("kept", 4) || destination == good);
    }

    std::size_t restoreAllocations = 0;
    {
        // Built before the counter here and before the guard in the sweep, so the constructor's
        // allocations are left out of both and k refers to the same points of the restore.
        SolvaneAudioProcessor target;
        AllocationGuard counter;
        loadState (target, good);
        restoreAllocations = counter.count();
    }
    ASSERT_GT (restoreAllocations, 0u);
    for (std::size_t k = 0; k <= restoreAllocations; ++k)
    {
        SCOPED_TRACE ("restore, allocation " + juce::String ((int) k));
        SolvaneAudioProcessor target;
        {
            [[maybe_unused]] IgnoreLeaksOfFailedAllocations ignore;
            // The guard ends with this scope, because the checks that follow allocate and have to
            // succeed.
            AllocationGuard guard ((long) k);
            loadState (target, good);
        }
        // The dish comes back whole or not at all, and the instance stays sound: it saves and
        // restores as usual afterwards.
        if (target.isDishSeeded())
        {
            EXPECT_EQ (liveDishRecord (target), goodDish);
        }
        // The same instance is used again, not a new one: anything half done by the failed restore
        // would show up in the second one or in the blob saved after it.
        loadState (target, good);
        EXPECT_EQ (liveDishRecord (target), goodDish);
        EXPECT_EQ (saveState (target), good);
    }
}
