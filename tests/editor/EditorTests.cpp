/*
 * Tests the editor against a real processor. Headless tests call the face's timer callback and
 * parameter hooks directly, while window tests show the editor on an X display and pump JUCE's
 * system queue. OpenEditor and ShownEditor reproduce how a host owns and shows an editor, and
 * processBlocks and pumpMessages keep audio and messages moving. An X11 atom setup runs before
 * main so windows can be created on a bare server, and window tests skip when DISPLAY is unset.
 * Face snapshots are written beside the test binary as PNG files.
 */
#include "editor/Face.h"
#include "editor/FaceLayout.h"
#include "editor/InfoPanel.h"
#include "editor/InsidePanel.h"
#include "editor/QuorvaneEditor.h"
#include "plugin/PresetTestSupport.h"
#include "plugin/QuorvaneProcessor.h"
#include "support/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <set>
#include <thread>

namespace juce
{
// JUCE's own pump of the system queue; modal loops are off, so tests drive it directly.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

// Fills a stereo buffer with a 0.4-amplitude sine and runs it through processBlock with an empty
// MIDI buffer. Within one call the phase index b * blockSize + i continues from block to block, so
// block 1 of 256 starts at sin (12.8). Channel ch is shifted by ch radians.
void processBlocks (QuorvaneProcessor& processor, int numBlocks, int blockSize)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < numBlocks; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, 0.4f * std::sin (0.05f * (float) (b * blockSize + i) + (float) ch));
        processor.processBlock (buffer, midi);
    }
}

using qvtest::setPlain;

// The host's way: the processor keeps the active editor and is told before it goes.
struct OpenEditor
{
    explicit OpenEditor (QuorvaneProcessor& p)
        : processor (p)
    {
        // Going through createEditorIfNeeded lets the processor record the editor as active; the
        // cast leaves editor null if it is of another type.
        editor = dynamic_cast<QuorvaneEditor*> (processor.createEditorIfNeeded());
    }
    ~OpenEditor()
    {
        if (editor != nullptr)
        {
            // The processor is told first, so it stops pointing at the editor before the editor is
            // deleted.
            processor.editorBeingDeleted (editor);
            delete editor;
        }
    }

    QuorvaneProcessor& processor;
    QuorvaneEditor* editor = nullptr;
};

TEST (EditorLifecycle, OpensAndClosesWhileAudioRuns)
{
    QuorvaneProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    processBlocks (processor, 8, 256);

    // An audio thread that also automates a listened parameter, as a host may.
    std::atomic<bool> running { true };
    // Runs blocks concurrently with the editor opening and closing. Every eighth block flips
    // freeze, to 0 at block 8 and back to 1 at block 16, so parameter callbacks also arrive from
    // this thread.
    std::thread audio ([&] {
        int block = 0;
        while (running.load())
        {
            processBlocks (processor, 1, 256);
            if (++block % 8 == 0)
                processor.parameters.getParameter ("freeze")->setValueNotifyingHost ((block / 8) % 2 == 0 ? 1.0f : 0.0f);
        }
    });

    // Three whole editor lifetimes while audio keeps running; each editor is destroyed at the end
    // of its round.
    for (int round = 0; round < 3; ++round)
    {
        OpenEditor open (processor);
        ASSERT_NE (open.editor, nullptr);
        auto& face = open.editor->getFace();
        for (int tick = 0; tick < 6; ++tick)
        {
            // Steps wetMode through 0, 5, 10, 1, 6 and 11 ((tick * 5) % 14), each followed by a
            // manual timer tick.
            setPlain (processor, "wetMode", (float) ((tick * 5) % 14));
            face.timerCallback();
            juce::Thread::sleep (2);
        }
        // The face's own timer must still be running after the manual callbacks.
        EXPECT_TRUE (face.isTimerRunning());
        (void) face.createComponentSnapshot (face.getLocalBounds(), true, 0.5f);
    }

    // The thread is stopped and joined before the processor goes out of scope.
    running.store (false);
    audio.join();
}

TEST (EditorWindow, ResizesWithAFixedAspectRatioAndScalesTheFace)
{
    QuorvaneProcessor processor;
    OpenEditor open (processor);
    ASSERT_NE (open.editor, nullptr);
    auto& editor = *open.editor;

    EXPECT_TRUE (editor.isResizable());
    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The constrainer holds 1200:860, and its limits are 0.6 and 1.6 times that size: 720 by 516
    // and 1920 by 1376.
    EXPECT_NEAR (constrainer->getFixedAspectRatio(), 1200.0 / 860.0, 1.0e-12);
    EXPECT_EQ (constrainer->getMinimumWidth(), 720);
    EXPECT_EQ (constrainer->getMinimumHeight(), 516);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1920);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1376);
    EXPECT_LE (editor.getWidth(), 1200);
    EXPECT_NEAR ((double) editor.getWidth() / (double) editor.getHeight(), 1200.0 / 860.0, 0.01);

    auto& face = editor.getFace();
    // The expected scale is the requested width over 1200, even for 600 (below the minimum) and
    // whatever the height; 1800 gives 1.5. The face keeps its 1200 by 860 bounds, and only its
    // transform changes.
    for (auto [width, height] : { std::pair { 600, 900 }, std::pair { 600, 100 }, std::pair { 1800, 1290 } })
    {
        editor.setSize (width, height);
        const float s = (float) width / 1200.0f;
        EXPECT_EQ (face.getTransform().mat00, s);
        EXPECT_EQ (face.getTransform().mat11, s);
        EXPECT_EQ (face.getBounds(), juce::Rectangle<int> (0, 0, 1200, 860));
    }
}

TEST (EditorFace, VariationPillsDimForModesWithoutVariations)
{
    QuorvaneProcessor processor;
    // Mode 1 is set before the editor opens, so the pills must start dimmed from the initial state
    // rather than from a refresh.
    setPlain (processor, "wetMode", 1.0f);
    OpenEditor open (processor);
    ASSERT_NE (open.editor, nullptr);
    auto& face = open.editor->getFace();
    ASSERT_EQ (face.variationPills.size(), 4u);
    for (auto* pill : face.variationPills)
        EXPECT_TRUE (pill->dimmed);

    // Each change of wetMode must raise needsRefresh, and one timer tick must apply the dimming
    // and clear the flag. Modes 6 and 0 light the pills; mode 2 dims them.
    for (auto [mode, dimmed] : { std::pair { 6.0f, false }, std::pair { 2.0f, true }, std::pair { 0.0f, false } })
    {
        setPlain (processor, "wetMode", mode);
        EXPECT_TRUE (face.needsRefresh.load());
        face.timerCallback();
        EXPECT_FALSE (face.needsRefresh.load());
        for (auto* pill : face.variationPills)
            EXPECT_EQ (pill->dimmed, dimmed) << mode;
    }
}

TEST (EditorFace, OnlyListenedParametersRaiseTheRefresh)
{
    QuorvaneProcessor processor;
    OpenEditor open (processor);
    ASSERT_NE (open.editor, nullptr);
    auto& face = open.editor->getFace();
    // Clears any refresh flag left from opening the editor, so the checks below see only their own
    // changes.
    face.timerCallback();

    // mix is not listened, so its change must leave the flag down.
    setPlain (processor, "mix", 0.25f);
    EXPECT_FALSE (face.needsRefresh.load());
    for (auto* id : qv::ui::layout::listenedParameterIds)
    {
        auto* parameter = processor.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        // Each listened parameter is moved to the opposite end of its range so its value surely
        // changes. exchange then reads the flag and lowers it for the next parameter.
        parameter->setValueNotifyingHost (parameter->getValue() > 0.5f ? 0.0f : 1.0f);
        EXPECT_TRUE (face.needsRefresh.exchange (false)) << id;
    }
}

TEST (EditorFace, LampAndArcHooksReadTheirSources)
{
    QuorvaneProcessor processor;
    OpenEditor open (processor);
    ASSERT_NE (open.editor, nullptr);
    auto& face = open.editor->getFace();

    auto& telemetry = processor.engine.telemetry;
    // Pairs of peak and expected lamp brightness: 0.3 reads full, 0.1 reads 0.4, and a negative or
    // NaN peak reads 0.
    const std::pair<float, float> meters[] = { { 0.3f, 1.0f }, { 0.1f, 0.4f }, { -0.2f, 0.0f }, { NAN, 0.0f } };
    for (auto [peak, lamp] : meters)
    {
        telemetry.inputPeak.store (peak);
        telemetry.wetPeak.store (peak);
        EXPECT_NEAR (face.leds[7]->value(), lamp, 1.0e-6) << peak;
        EXPECT_NEAR (face.leds[8]->value(), lamp, 1.0e-6) << peak;
    }

    setPlain (processor, "freeze", 1.0f);
    EXPECT_EQ (face.leds[3]->value(), 1.0f);
    setPlain (processor, "freeze", 0.0f);
    EXPECT_EQ (face.leds[3]->value(), 0.0f);

    // Motion hook of the clock knob (motion index 0).
    auto* clockKnob = face.knobs[6].get();
    // The clock knob's motion reading is negative while its motion is inactive, and the stored
    // value once the motion is active.
    telemetry.motionValue[0].store (0.6f);
    telemetry.motionActive[0].store (false);
    EXPECT_LT (clockKnob->motionValue(), 0.0f);
    telemetry.motionActive[0].store (true);
    EXPECT_FLOAT_EQ (clockKnob->motionValue(), 0.6f);

    float from = -1.0f, to = -1.0f, now = -1.0f;
    // A depth of 0.004 gives no range and leaves the outputs untouched; 0.005 is enough to give
    // one.
    EXPECT_FALSE (qv::ui::computeLfoRange (0.004f, 0.5f, false, 0.5f, from, to, now));
    EXPECT_EQ (from, -1.0f);
    EXPECT_TRUE (qv::ui::computeLfoRange (0.005f, 0.5f, false, 0.5f, from, to, now));
    // Depth 0.4 at 0.9 with the third argument false spans 0.7 to 1.0. Depth -0.4 with it true
    // runs from 0.9 to 0.5. A NaN depth gives no range.
    ASSERT_TRUE (qv::ui::computeLfoRange (0.4f, 0.9f, false, 0.8f, from, to, now));
    EXPECT_NEAR (from, 0.7f, 1.0e-6);
    EXPECT_NEAR (to, 1.0f, 1.0e-6);
    EXPECT_NEAR (now, 0.8f, 1.0e-6);
    ASSERT_TRUE (qv::ui::computeLfoRange (-0.4f, 0.9f, true, 0.8f, from, to, now));
    EXPECT_NEAR (from, 0.9f, 1.0e-6);
    EXPECT_NEAR (to, 0.5f, 1.0e-6);
    EXPECT_FALSE (qv::ui::computeLfoRange (NAN, 0.5f, false, 0.5f, from, to, now));
}

TEST (EditorFace, PresetChipsStepThroughTheFactoryPresets)
{
    QuorvaneProcessor processor;
    OpenEditor open (processor);
    ASSERT_NE (open.editor, nullptr);
    auto& face = open.editor->getFace();

    // The previous chip shows a fixed glyph given as UTF-8 bytes; the next chip shows a single
    // character.
    EXPECT_EQ (face.presetPrevChip.getText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xb9")));
    EXPECT_EQ (face.presetNextChip.getText().length(), 1);
    EXPECT_EQ (face.presetChip.getText(), processor.getCurrentPresetName());
    // The back chip starts inert and the inside panel starts closed.
    EXPECT_FALSE (face.backChip.isClickable());
    EXPECT_FALSE (face.insideChip.isActive());

    const int n = processor.getNumPrograms();
    // From program 0, previous wraps to the last program and next wraps back to 0. With a single
    // program there is nothing to step through.
    if (n > 1)
    {
        face.presetPrevChip.onClick();
        EXPECT_EQ (processor.getCurrentProgram(), n - 1);
        face.presetNextChip.onClick();
        EXPECT_EQ (processor.getCurrentProgram(), 0);
    }

    // The inside chip toggles both the panel and its own active state.
    face.insideChip.onClick();
    EXPECT_TRUE (face.insidePanel->isVisible());
    EXPECT_TRUE (face.insideChip.isActive());
    face.insideChip.onClick();
    EXPECT_FALSE (face.insidePanel->isVisible());
}

// JUCE 7 looks up the window manager's atoms without creating them, and a
// bare X server without a window manager has none: the first window would
// then be given atom 0 and die with BadAtom. Creating them from a connection
// of our own, kept open for the whole run (the server forgets its atoms when
// its last client leaves), stands in for the missing window manager.
bool createWindowManagerAtoms()
{
    // The static lambda runs once; later calls return its first result.
    static const bool created = [] {
        // Loaded at run time, so the tests need no link against X11 and fail soft when the library
        // is absent.
        void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr)
            return false;
        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        using Flush = int (*) (void*);
        auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
        auto flush = reinterpret_cast<Flush> (dlsym (x11, "XSync"));
        if (openDisplay == nullptr || internAtom == nullptr || flush == nullptr)
            return false;
        void* display = openDisplay (nullptr); // deliberately never closed
        if (display == nullptr)
            return false;
        // Each atom is interned with only_if_exists 0, so the server creates any it lacks.
        for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                            "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                            "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                            "_NET_WM_STATE_FULLSCREEN", "_NET_WM_ALLOWED_ACTIONS", "_MOTIF_WM_HINTS" })
            internAtom (display, name, 0);
        // Flushes the requests and waits for the server, so the atoms exist before JUCE connects.
        flush (display);
        return true;
    }();
    return created;
}

// JUCE reads the atoms once, when it first opens the display, so this runs
// before main, ahead of any test that asks for the screens.
const bool windowManagerAtomsCreated = [] {
    // With DISPLAY unset or empty, no X connection is opened and window tests skip.
    const char* name = std::getenv ("DISPLAY");
    return name != nullptr && *name != 0 && createWindowManagerAtoms();
}();

TEST (EditorWindow, OpensInARealWindow)
{
    const char* displayName = std::getenv ("DISPLAY");
    if (displayName == nullptr || *displayName == 0)
        GTEST_SKIP() << "no X display (run under xvfb-run -a)";
    ASSERT_TRUE (windowManagerAtomsCreated);

    QuorvaneProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    OpenEditor open (processor);
    ASSERT_NE (open.editor, nullptr);
    open.editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowIsResizable);
    open.editor->setVisible (true);
    // A peer means the editor got a native window.
    ASSERT_NE (open.editor->getPeer(), nullptr);

    // Let the window map, paint and tick its timers for a while.
    for (int i = 0; i < 200; ++i)
    {
        // Interleaves one audio block with one dispatched message, 200 times. With true, the
        // dispatch returns at once when nothing is pending.
        processBlocks (processor, 1, 256);
        juce::dispatchNextMessageOnSystemQueue (true);
    }
    EXPECT_TRUE (open.editor->isShowing());
    open.editor->removeFromDesktop();
}

// Runs the message loop for a while (timers tick, windows map and paint),
// with audio running when a processor is given, until done says so.
void pumpMessages (QuorvaneProcessor* processor, int milliseconds, std::function<bool()> done = {})
{
    // Sets a deadline on JUCE's millisecond counter. done is checked before each round, so a
    // condition already met returns at once.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end && ! (done && done()))
    {
        if (processor != nullptr)
            processBlocks (*processor, 1, 64);
        // Sleeps a millisecond only when no message was pending, so a quiet queue does not spin.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
}

// For call sites that need audio running but no stop condition.
void pumpMessages (QuorvaneProcessor& processor, int milliseconds)
{
    pumpMessages (&processor, milliseconds);
}

// An editor shown in a window of its own, as a host shows it.
struct ShownEditor : OpenEditor
{
    explicit ShownEditor (QuorvaneProcessor& p)
        : OpenEditor (p)
    {
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
    }
    // Runs before OpenEditor's destructor, so the window leaves the desktop before the editor is
    // deleted.
    ~ShownEditor()
    {
        if (editor != nullptr)
            editor->removeFromDesktop();
    }
};

bool haveDisplay()
{
    const char* displayName = std::getenv ("DISPLAY");
    // Window tests need both a display and the atoms made before main.
    return displayName != nullptr && *displayName != 0 && windowManagerAtomsCreated;
}

// A prepared processor whose editor is shown in a window, after the window has painted.
class EditorInWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp also skips the test body.
        if (! haveDisplay())
            GTEST_SKIP() << "no X display (run under xvfb-run -a)";
        processor.prepareToPlay (48000.0, 256);
        shown = std::make_unique<ShownEditor> (processor);
        // Runs 150 ms of audio and messages so the window has mapped and painted before the test
        // starts.
        pumpMessages (processor, 150);
    }

    qv::ui::Face& face() { return shown->editor->getFace(); }

    // Declared before shown, so the editor is destroyed before the processor.
    QuorvaneProcessor processor;
    std::unique_ptr<ShownEditor> shown;
};

// What only a real paint shows: the chip painting a name the host set, the
// inside panel painting a value the host automated.
TEST_F (EditorInWindow, FaceFollowsStateThatNoListenedParameterReports)
{
    auto& face = this->face();

    // A host's program change or state load that moves none of them.
    processor.setCurrentPresetName ("Named by the host");
    // A name set by the host moves no listened parameter, so only the face's own polling can pick
    // it up. The wait ends as soon as the chip shows the name.
    pumpMessages (&processor, 3000, [&] { return face.shownPresetName == "Named by the host"; });
    EXPECT_EQ (face.shownPresetName, "Named by the host");

    // Host automation of a knob on the open inside panel.
    face.insidePanel->setVisible (true);
    pumpMessages (processor, 150);
    // tone is changed after the panel is open and painted. Its readout must then match the face's
    // formatting of the new value, not a placeholder.
    setPlain (processor, "tone", 0.2f);
    pumpMessages (&processor, 3000, [&] { return face.insidePanel->shownValues[0] == face.formatReadout ("tone"); });
    EXPECT_EQ (face.insidePanel->shownValues[0], face.formatReadout ("tone"));
    EXPECT_NE (face.insidePanel->shownValues[0], "open");
}

TEST_F (EditorInWindow, ClosingWithTheMenuOrTheSaveDialogOpenIsSafe)
{
    face().presetChip.onClick();
    pumpMessages (processor, 100);
    // Destroys the editor while its preset menu is still open.
    shown.reset();
    pumpMessages (processor, 300); // the orphaned menu closes and reports to nobody
    // false means no menu was left to dismiss.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());

    {
        ShownEditor shown (processor);
        pumpMessages (processor, 100);
        auto& face = shown.editor->getFace();
        face.showSavePresetDialog();
        ASSERT_NE (face.saveDialog, nullptr);
        EXPECT_TRUE (face.saveDialog->isCurrentlyModal());
        // After messages run, a dialog must still be there: the first dialog's late result must
        // not have cleared the second.
        face.showSavePresetDialog(); // replaces the first, whose late result must not close the second
        pumpMessages (processor, 100);
        EXPECT_NE (face.saveDialog, nullptr);
    }
    pumpMessages (processor, 200);
    // Closing the editor with the dialog up must leave no modal component behind.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST_F (EditorInWindow, TheSaveDialogGoesInItsOwnCallback)
{
    auto& face = this->face();

    // Counts the AlertWindows among the desktop's top-level components.
    const auto alertWindowsOnDesktop = [] {
        int n = 0;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            n += dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)) != nullptr ? 1 : 0;
        return n;
    };

    face.showSavePresetDialog();
    EXPECT_EQ (alertWindowsOnDesktop(), 1);
    face.saveDialog->getTextEditor ("name")->setText ("   ");
    // Save with an all-space name closes the dialog without saving anything.
    face.saveDialog->exitModalState (1); // Save with a blank name: closes, saves nothing
    const auto nameBefore = processor.getCurrentPresetName();
    // Dispatches up to 200 messages until saveDialog turns null; by then the alert window must
    // already be off the desktop.
    for (int i = 0; i < 200 && face.saveDialog != nullptr; ++i)
        juce::dispatchNextMessageOnSystemQueue (true);
    EXPECT_EQ (face.saveDialog, nullptr);
    EXPECT_EQ (alertWindowsOnDesktop(), 0); // gone with its result, not a message later
    EXPECT_EQ (processor.getCurrentPresetName(), nameBefore);
}

TEST_F (EditorInWindow, TheSaveDialogTakesTypingIntoTheNameAtOnce)
{
    auto& face = this->face();
    processor.setCurrentPresetName ("Dusty");
    face.showSavePresetDialog();
    auto* field = face.saveDialog->getTextEditor ("name");
    pumpMessages (&processor, 2000, [&] { return field->hasKeyboardFocus (false); });
    EXPECT_TRUE (field->hasKeyboardFocus (false));
    // The whole current name, all five characters of "Dusty", is selected so that typing replaces
    // it.
    EXPECT_EQ (field->getHighlightedRegion(), juce::Range<int> (0, 5));

    // What the player types goes to the focused control and replaces the name.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    ASSERT_NE (focused, nullptr);
    // Keys go to whichever component has focus, as real typing would, and must land in the name
    // field.
    for (const auto c : juce::String ("Mine"))
        focused->keyPressed (juce::KeyPress ((int) c, 0, c));
    EXPECT_EQ (field->getText(), "Mine");
    // Cancels, then waits for the dialog to go so it does not outlive the test.
    face.saveDialog->exitModalState (0);
    pumpMessages (&processor, 2000, [&] { return face.saveDialog == nullptr; });
}

TEST_F (EditorInWindow, ARefusedNameKeepsTheDialogWithWhatWasTypedAndSaysWhy)
{
    qvtest::TemporaryHome home;
    auto& face = this->face();
    const auto nameBefore = processor.getCurrentPresetName();
    // Presses Save and waits until the dialog has either gone or become modal again after a
    // refusal.
    const auto pressSave = [&] {
        face.saveDialog->exitModalState (1);
        pumpMessages (&processor, 2000, [&] { return face.saveDialog == nullptr || face.saveDialog->isCurrentlyModal(); });
    };

    face.showSavePresetDialog();
    const auto prompt = face.saveDialog->getDescription();
    // For each refused name, the dialog must stay modal and keep the typed text. Its description
    // must change to include the processor's reason, and the current preset name must not change.
    for (const char* refused : { "???", ".hidden", "~home", "?.quiet" })
    {
        SCOPED_TRACE (refused);
        face.saveDialog->getTextEditor ("name")->setText (refused);
        pressSave();
        ASSERT_NE (face.saveDialog, nullptr);
        EXPECT_TRUE (face.saveDialog->isCurrentlyModal());
        EXPECT_EQ (face.saveDialog->getTextEditorContents ("name"), refused);
        EXPECT_NE (face.saveDialog->getDescription(), prompt);
        EXPECT_TRUE (face.saveDialog->getDescription().contains (QuorvaneProcessor::whyPresetNameIsRefused (refused)));
        EXPECT_EQ (processor.getCurrentPresetName(), nameBefore);
    }
    // No refused name may have left a file in the user preset folder.
    EXPECT_TRUE (QuorvaneProcessor::getUserPresetFolder().findChildFiles (juce::File::findFiles, false).isEmpty());

    // Mended, the name saves and the dialog goes.
    face.saveDialog->getTextEditor ("name")->setText ("Quiet");
    pressSave();
    EXPECT_EQ (face.saveDialog, nullptr);
    EXPECT_EQ (processor.getCurrentPresetName(), "Quiet");
    EXPECT_TRUE (QuorvaneProcessor::getUserPresetFolder().getChildFile ("Quiet.quorvane").existsAsFile());
}

// Renders the whole face as the host would see it at full size and keeps the
// picture beside the test binary for a look.
TEST (EditorSnapshot, WholeFaceRendersAndIsNotBlank)
{
    QuorvaneProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    // Sixteen blocks give the meters something to show in the picture.
    processBlocks (processor, 16, 256);
    OpenEditor open (processor);
    ASSERT_NE (open.editor, nullptr);
    auto& face = open.editor->getFace();
    face.timerCallback();

    for (float scale : { 1.0f, 2.0f })
    {
        // At scale 2 the snapshot is 2400 by 1720.
        const auto image = face.createComponentSnapshot (face.getLocalBounds(), true, scale);
        ASSERT_EQ (image.getWidth(), (int) (1200 * scale));
        ASSERT_EQ (image.getHeight(), (int) (860 * scale));

        std::set<juce::uint32> colours;
        // Samples every seventh pixel each way. More than 200 distinct colours means the face
        // painted detail rather than a blank or flat fill.
        for (int y = 0; y < image.getHeight(); y += 7)
            for (int x = 0; x < image.getWidth(); x += 7)
                colours.insert (image.getPixelAt (x, y).getARGB());
        EXPECT_GT (colours.size(), 200u) << scale;

        const auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                              .getSiblingFile ("face-snapshot-x" + juce::String ((int) scale) + ".png");
        // JUCE's FileOutputStream appends to an existing file, so the old picture is deleted
        // first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    // The inside panel, shown over the middle of the face.
    face.insidePanel->setVisible (true);
    const auto inside = face.createComponentSnapshot (face.getLocalBounds(), true, 1.0f);
    const auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("face-snapshot-inside.png");
    // Deleted first for the same reason.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (inside, out));
    // Checks one pixel near the middle, where the open panel lies over the face.
    EXPECT_EQ (inside.getPixelAt (600, 600).getARGB(), 0xfff3ecdeu); // the paper card covers the clock
}

} // namespace
