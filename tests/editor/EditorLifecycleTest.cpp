// The real editor on the real processor, without a page (a test program cannot host the browser's
// process): what the processor hands out, the window's limits, and what closing leaves behind.

#include "EditorTestSupport.h"

#include "common/MessagePump.h"
#include "common/ProcessorTestAccess.h"
#include "editor/SolvaneAudioProcessorEditor.h"

#include <csignal>
#include <pthread.h>

using namespace solvane;
using namespace solvane::test;

namespace
{
using H = PageEventHandlers;

std::unique_ptr<SolvaneAudioProcessorEditor> openEditor (ProcessorRig& rig)
{
    auto* editor = dynamic_cast<SolvaneAudioProcessorEditor*> (rig->createEditorIfNeeded());
    EXPECT_NE (editor, nullptr);
    return std::unique_ptr<SolvaneAudioProcessorEditor> (editor);
}
} // namespace

TEST (Editor, OpensAtTheFittedSizeWithTheHostsLimits)
{
    ProcessorRig rig;
    auto editor = openEditor (rig);
    ASSERT_NE (editor, nullptr);

    const auto fitted = editorSizeForDisplay ({});
    EXPECT_EQ (editor->getFittedSize(), fitted);
    EXPECT_EQ (editor->getWidth(), fitted.width);
    EXPECT_EQ (editor->getHeight(), fitted.height);
    EXPECT_TRUE (editor->isResizable());

    auto* limits = editor->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), fitted.width); // the fitted size itself, not the floor
    EXPECT_EQ (limits->getMinimumHeight(), fitted.height);
    EXPECT_EQ (limits->getMaximumWidth(), 1600);
    EXPECT_EQ (limits->getMaximumHeight(), 2200);

    editor->setBoundsConstrained ({0, 0, 100, 100});
    EXPECT_EQ (editor->getWidth(), fitted.width);
    editor->setBoundsConstrained ({0, 0, 4000, 4000});
    EXPECT_EQ (editor->getWidth(), 1600);
    EXPECT_EQ (editor->getHeight(), 2200);

    // The browser always covers the whole editor.
    ASSERT_EQ (editor->getNumChildComponents() > 0, true);
    EXPECT_EQ (editor->getChildComponent (0)->getBounds(), editor->getLocalBounds());
}

TEST (Editor, ClosingLeavesNothingOfThePageBehind)
{
    ProcessorRig rig;
    auto& p = *rig;
    auto editor = openEditor (rig);
    ASSERT_NE (editor, nullptr);

    struct GestureView final : juce::AudioProcessorListener
    {
        std::vector<int> ended;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            ended.push_back (index);
        }
    } host;
    p.addListener (&host);

    rig.block (64, {{0, noteOn (45)}}); // a key held on the keyboard
    auto& handlers = editor->getPageEventHandlers();
    handlers.onNoteOn (json (R"({"note": 70})"));
    handlers.onScopeOn (json (R"({"on": true})"));
    handlers.onStirring (json (R"({"on": true})"));
    handlers.onPipetteMode (json (R"({"on": true})"));
    handlers.onFxGesture (json (R"({"index": 4, "on": true})")); // a drag the page never finished
    EXPECT_EQ (p.getSoundingNote(), 70);

    editor.reset();
    EXPECT_EQ (p.getSoundingNote(), 45); // the page's note is gone, the held key sounds on
    EXPECT_EQ (p.getNoteStack().uiNote, -1);
    EXPECT_FALSE (p.getScopeBuffer().scopeOn.load());
    EXPECT_FALSE (p.getLiveDish().stirring);
    EXPECT_FALSE (p.isPipettePaused());
    EXPECT_EQ (host.ended, std::vector<int>{4});
    EXPECT_EQ (p.getActiveEditor(), nullptr);
    p.removeListener (&host);
}

TEST (Editor, LeavingPipetteModeOnCloseReseedsAnEmptyDish)
{
    ProcessorRig rig;
    auto& p = *rig;
    auto editor = openEditor (rig);
    ASSERT_NE (editor, nullptr);
    p.getDiscoveryState().markDiscovered (0); // one species to reseed with
    editor->getPageEventHandlers().onPipetteMode (json (R"({"on": true})"));
    {
        const juce::ScopedLock sl (p.getCallbackLock());
        auto& dish = ProcessorTestAccess::liveDish (p);
        for (auto& c : dish.cells)
            c = Cell{};
        dish.queuedCount = dish.nextQueued = 0;
    }
    EXPECT_EQ (p.getReseedCountdown(), -1);
    editor.reset();
    EXPECT_EQ (p.getReseedCountdown(), 30);
}

TEST (Editor, SurvivesABrowserProcessThatIsGone)
{
    // The web view's process cannot start inside a test program, so every command the editor sends it
    // (navigation, then an event every tick) goes down a pipe nobody reads. Without the guard the first
    // write would end this process with SIGPIPE.
    ProcessorRig rig;
    auto editor = openEditor (rig);
    ASSERT_NE (editor, nullptr);
    rig->setScopeOn (true);

    const auto end = juce::Time::getMillisecondCounterHiRes() + 300.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        rig.block (512);
        deliverPendingMessages();
        juce::Thread::sleep (4);
    }
    editor.reset();

    // The thread's signal mask is as it was: SIGPIPE is neither blocked nor waiting.
    sigset_t mask, pending;
    pthread_sigmask (SIG_SETMASK, nullptr, &mask);
    sigpending (&pending);
    EXPECT_EQ (sigismember (&mask, SIGPIPE), 0);
    EXPECT_EQ (sigismember (&pending, SIGPIPE), 0);
}
