#include "EngineTestSupport.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

using namespace qv;

// A switch flipped while a steady tone plays must not make the output jump:
// the largest sample-to-sample step after the flip stays within a few times
// the tone's own largest step before it.
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double sampleRate = 48000.0;

// A switch set partway through the settling, at its time from the start:
// for states that take more than one step to reach, such as a held history or
// a recorded loop.
struct Cue
{
    double seconds;
    std::function<void (EngineParams&)> set;
};

struct SwitchCase
{
    std::string name;
    std::function<void (EngineParams&)> before; // the steady state the tone plays through
    std::function<void (EngineParams&)> flip;
    double settleSeconds = 2.0;  // played before the reference second
    double windowOffsetMs = 0.0; // from the flip to the start of the checked window
    double windowMs = 40.0;      // the checked window
    float toneHz = 220.0f;
    float toneLevel = 0.5f;
    std::vector<Cue> cues {};
    double noteSeconds = 0.0;  // 0 a steady tone; else notes this long, 0.3 s apart (an onset each)
    bool looperMemory = false; // the phrase looper's buffers, allocated before the first block
};

void mode (EngineParams& p, int wetMode, int variation = 0)
{
    p.wetMode = wetMode;
    p.variation = variation;
}

// The micro-loop alone: the wet path off, without trails.
void loopAlone (EngineParams& p)
{
    p.routing = 0;
    p.wetOn = false;
    p.trails = false;
}

void loopOn (EngineParams& p)
{
    p.loopOn = true;
}

void loopOff (EngineParams& p)
{
    p.loopOn = false;
}

// Largest |x[i] - x[i-1]| over both channels in [from, to).
float largestStep (const std::vector<float>& left, const std::vector<float>& right, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
        step = std::max ({ step, std::abs (left[i] - left[i - 1]), std::abs (right[i] - right[i - 1]) });
    return step;
}

std::ostream& operator<< (std::ostream& os, const SwitchCase& c)
{
    return os << c.name;
}

// Hold, or Slip's freeze, switched on, or off after 2.2 s. At 231 Hz the
// 2.5 s loop is an odd number of half periods long: the loop's repeat meets
// the tone out of phase, so whatever an edge splices or moves a read to
// steps. The times put the edges where, without their fades, they step.
struct Held
{
    int wetMode, variation;
    double settleSeconds = 5.0047;
    double heldFromSeconds = 3.8; // for the release
    bool slipFreeze = false;
    double noteSeconds = 0.0;
};

SwitchCase heldCase (std::string name, Held h, bool releasing)
{
    const std::function<void (EngineParams&, bool)> hold = [h] (EngineParams& p, bool on) {
        (h.slipFreeze ? p.freeze : p.hold) = on;
    };
    SwitchCase c { std::move (name), [h] (auto& p) { mode (p, h.wetMode, h.variation); }, [=] (auto& p) {
                      hold (p, ! releasing);
                  } };
    if (releasing)
        c.cues = { { h.heldFromSeconds, [=] (auto& p) {
                        hold (p, true);
                    } } };
    c.settleSeconds = h.settleSeconds;
    c.windowMs = 2000.0; // grains read across what the edge left behind for a while
    c.toneHz = 231.0f;
    c.noteSeconds = h.noteSeconds;
    return c;
}

void pressRec (EngineParams& p)
{
    p.lpRecTrigger = 1;
}

void pressStop (EngineParams& p)
{
    p.lpStopTrigger = 1;
}

// The phrase looper on the dry tone alone, recording one second of it (a
// whole number of the tone's periods, so that its passes join the tone in
// phase) and closing it with the press given: Rec plays it, Stop stops it.
// The take starts, and the flip falls, a quarter period past a whole second,
// where the playback cut off would be loudest.
SwitchCase looperCase (std::string name, void (*closeWith) (EngineParams&), std::function<void (EngineParams&)> flip)
{
    SwitchCase c { std::move (name), [] (auto& p) {
                      p.mix = 0.0f;
                      p.dryKill = false;
                      p.lpOn = true;
                      p.lpQuant = false;
                  },
                   std::move (flip) };
    c.looperMemory = true;
    c.settleSeconds = 3.0694;
    c.cues = { { 0.2694, pressRec }, { 1.2694, closeWith } };
    return c;
}

std::vector<SwitchCase> switchCases()
{
    // Delay at 2 s moved to 155 ms, then classic flips: the glide must start
    // where the heads read, and the heads where the glide reads.
    auto delayAt2s = [] (EngineParams& p) {
        mode (p, 1);
        p.sync = false;
        p.wetTime = 1.0f;
        p.classic = false;
    };
    auto delayTo155ms = [] (EngineParams& p) {
        p.wetTime = 0.5f;
    };
    const Held mosaic { 3, 0 }, haze { 6, 0 }, glideC { 5, 2 }, slip { 2, 0, 5.0047, 3.8, true };
    // Blocks bursts on notes, rearranging recent ones, some of them a loop or
    // more ago.
    const Held blocks { 9, 0, 4.0047, 2.8, false, 0.5 }, slipEarlier { 2, 0, 4.0047, 2.8, true };
    // Rec plays the stopped take from its start; the window is on its first
    // wrap, about a second on.
    auto stopClosedWrap = looperCase ("LooperStopClosedWrap", pressStop, pressRec);
    stopClosedWrap.windowOffsetMs = 970.0;
    stopClosedWrap.windowMs = 60.0;
    // Undo takes away a layer overdubbed over one whole pass.
    auto undo = looperCase ("LooperUndo", pressRec, [] (auto& p) { p.lpUndoTrigger = 1; });
    undo.cues.push_back ({ 1.4694, pressRec });
    undo.cues.push_back ({ 2.4694, pressRec });
    return {
        { "ModeChangeReverbToDelay", [] (auto& p) { mode (p, 0); }, [] (auto& p) {
             mode (p, 1);
         } },
        // Hall: classic leaves the reverb itself alone.
        { "ClassicOffInReverb", [] (auto& p) { mode (p, 0, 1); p.classic = true; }, [] (auto& p) {
             p.classic = false;
         } },
        { "ClassicOnInReverb", [] (auto& p) { mode (p, 0, 1); }, [] (auto& p) {
             p.classic = true;
         } },
        { "ClassicOffInReverbAtHalfClock", [] (auto& p) { mode (p, 0, 1); p.classic = true; p.clock = 0.5f; }, [] (auto& p) {
             p.classic = false;
         } },
        { "WetFilterBackFromBypassInDelay", [] (auto& p) { mode (p, 1); p.sync = false; p.wetTime = 0.1f; }, [] (auto& p) {
             p.filter = 0.5f;
         } },
        { "VibratoOnInDelay", [] (auto& p) { mode (p, 1); }, [] (auto& p) {
             p.pitchDepth = 0.02f;
         } },
        { "VibratoOffInDelay", [] (auto& p) { mode (p, 1); p.pitchDepth = 0.3f; }, [] (auto& p) {
             p.pitchDepth = 0.0f;
         } },
        // At this rate the flip comes at the vibrato's deepest delay, 14 ms.
        { "VibratoOnInReverb", [] (auto& p) { mode (p, 0); p.pitchRate = 0.1f; }, [] (auto& p) {
             p.pitchDepth = 0.3f;
         } },
        { "VibratoOffInReverb", [] (auto& p) { mode (p, 0); p.pitchDepth = 0.3f; }, [] (auto& p) {
             p.pitchDepth = 0.0f;
         } },
        { "ToneLeavesBypass", [] (auto& p) { mode (p, 1); }, [] (auto& p) {
             p.tone = 0.99f;
         } },
        { "ToneEntersBypass", [] (auto& p) { mode (p, 0); p.tone = 0.0f; }, [] (auto& p) {
             p.tone = 1.0f;
         } },
        { "DelayClassicOn", delayAt2s, [] (auto& p) { p.classic = true; }, 2.0, 0.0, 40.0, 220.0f, 0.5f, { { 1.0, delayTo155ms } } },
        { "DelayClassicOff", [=] (auto& p) { delayAt2s (p); p.classic = true; }, [] (auto& p) { p.classic = false; }, 3.0, 0.0, 40.0, 220.0f, 0.5f, { { 1.5, delayTo155ms } } },
        heldCase ("HoldOnMosaic", mosaic, false),
        heldCase ("HoldOffMosaic", mosaic, true),
        heldCase ("HoldOnHaze", haze, false),
        heldCase ("HoldOffHaze", haze, true),
        heldCase ("HoldOnGlideC", glideC, false),
        heldCase ("HoldOffGlideC", glideC, true),
        heldCase ("HoldOnBlocks", blocks, false),
        heldCase ("HoldOffBlocks", blocks, true),
        heldCase ("FreezeOnSlip", slipEarlier, false),
        heldCase ("FreezeOffSlip", slip, true),
        stopClosedWrap,
        undo,
        looperCase ("LooperClear", pressRec, [] (auto& p) { p.lpClearTrigger = 1; }),
        looperCase ("LooperOff", pressRec, [] (auto& p) { p.lpOn = false; }),
        // The loop captures 2.6 s of a tone that is far from a zero crossing
        // where the loop is switched off.
        { "MicroLoopOff", loopAlone, loopOff, 3.0, 0.0, 40.0, 225.1f, 0.5f, { { 3.0, loopOn } } },
    };
}

class SwitchEdgeTest : public ::testing::TestWithParam<SwitchCase>
{
};
} // namespace

TEST_P (SwitchEdgeTest, OutputDoesNotJumpWhenTheSwitchFlips)
{
    const auto& c = GetParam();
    qvsupport::ScopedFlushDenormals flush;
    SoundEngine engine;
    engine.prepare (sampleRate, 64);

    EngineParams params;
    params.mix = 1.0f;
    params.dryKill = true; // the wet alone, where a click cannot hide under the dry tone
    c.before (params);

    const auto reference = (size_t) sampleRate;
    // The flip lands on the start of a block.
    const auto flipAt = (size_t) (c.settleSeconds * sampleRate + (double) reference) / 64 * 64;
    const auto settle = flipAt - reference;
    const auto from = flipAt + (size_t) (c.windowOffsetMs * 0.001 * sampleRate);
    const auto to = from + (size_t) (c.windowMs * 0.001 * sampleRate);

    std::vector<float> left (to), right (to);
    double phase = 0.0;
    for (size_t i = 0; i < to; ++i, phase += c.toneHz / sampleRate)
    {
        left[i] = right[i] = c.toneLevel * (float) std::sin (2.0 * pi * phase);
        if (c.noteSeconds > 0.0)
        {
            // In and out over 5 ms, so that the notes' edges are no steps.
            const double t = std::fmod ((double) i / sampleRate, c.noteSeconds + 0.3);
            const double envelope = t >= c.noteSeconds ? 0.0 : std::min ({ 1.0, t / 0.005, (c.noteSeconds - t) / 0.005 });
            left[i] = right[i] = (float) envelope * left[i];
        }
    }
    if (c.looperMemory)
        engine.allocateLooperMemory();

    for (size_t done = 0; done < to; done += 64)
    {
        for (const auto& cue : c.cues)
            if (done == (size_t) (cue.seconds * sampleRate) / 64 * 64)
                cue.set (params);
        if (done == flipAt)
            c.flip (params);
        const int n = (int) std::min<size_t> (64, to - done);
        engine.process (left.data() + done, right.data() + done, n, params);
        params.lpRecTrigger = params.lpStopTrigger = params.lpUndoTrigger = params.lpClearTrigger = 0;
    }

    const float steady = largestStep (left, right, settle, flipAt);
    const float after = largestStep (left, right, from, to);
    ASSERT_GT (steady, 1e-4f) << "the wet path carries no tone before the flip";
    EXPECT_LE (after, 3.0f * steady) << "steady step " << steady << ", after the flip " << after;
}

INSTANTIATE_TEST_SUITE_P (Switches, SwitchEdgeTest, ::testing::ValuesIn (switchCases()), [] (const auto& info) { return info.param.name; });
