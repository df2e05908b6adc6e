#include "GrainModeTestSupport.h"
#include "ModeTable.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace qv;
using namespace qv::graintest;

namespace
{
constexpr int tunnel = 7;
constexpr int interrupt = 10;
constexpr int noteStep = 9600;

// The mode it holds, telling nothing of its quiet calls, so that the wet
// path makes every call.
class EveryCall : public WetMode
{
public:
    explicit EveryCall (std::unique_ptr<WetMode> m)
        : mode (std::move (m))
    {
    }
    void prepare (float sampleRate) override { mode->prepare (sampleRate); }
    void reset() override { mode->reset(); }
    void setParams (const ModeParams& newParams, WetContext& context) override
    {
        params = newParams;
        mode->setParams (newParams, context);
    }
    void process (float inL, float inR, WetContext& context, float& outL, float& outR) override { mode->process (inL, inR, context, outL, outR); }
    bool readsHistory() const override { return mode->readsHistory(); }
    bool usesGrains() const override { return mode->usesGrains(); }
    int64_t heldSoundReach() const override { return mode->heldSoundReach(); }
    float getDryDuck() const override { return mode->getDryDuck(); }

private:
    std::unique_ptr<WetMode> mode;
};

std::unique_ptr<WetMode> freshMode (int index)
{
    std::array<std::unique_ptr<WetMode>, 14> modes;
    buildWetModes (modes);
    return std::move (modes[(size_t) index]);
}

// Notes far apart and close together, each a 220 Hz pluck from its peak, and
// after the third a single loud sample: a level jump, not an onset.
std::vector<float> notes()
{
    std::vector<float> signal;
    appendSilence (signal, seconds (0.1));
    for (const double length : { 0.35, 0.07, 0.8, 0.9, 1.0 })
    {
        for (int i = 0; i < seconds (length); ++i)
            signal.push_back (0.8f * (float) (std::exp (-(double) i / (0.1 * sampleRate)) * std::cos (twoPi * 220.0 * i / sampleRate)));
        appendSilence (signal, 700);
        if (length == 0.8)
        {
            signal.push_back (1.5f);
            appendSilence (signal, 700);
        }
    }
    return signal;
}

struct QuietCase
{
    int mode, variation;
};

class QuietCalls : public GrainModeFixture, public ::testing::WithParamInterface<QuietCase>
{
};
} // namespace

// The wet path skips the calls a mode said would do nothing until the next
// onset: the sound is the same, bit for bit, as with every call made, also
// where the step shortens halfway through.
TEST_P (QuietCalls, AreSkippedWithoutChangingABit)
{
    const QuietCase c = GetParam();
    const std::vector<float> input = notes();
    const size_t half = input.size() / 2;

    const auto renderWith = [&] (bool everyCall) {
        freshEngine();
        useGrainDefaults();
        params.wetMode = c.mode;
        params.variation = c.variation;
        params.activity = 0.6f;
        params.wetModify = 0.9f;
        params.wetTime = timeForStep (noteStep / 2);
        // Tunnel's drones hold the silence they start on for as long as
        // modify sets: the shortest hold moves them on to the notes.
        if (c.mode == tunnel)
            params.wetModify = 0.0f;
        // Interrupt ducks the dry part while it bursts.
        if (c.mode == interrupt)
        {
            params.mix = 0.5f;
            params.dryKill = false;
        }
        if (everyCall)
            SoundEngineTestAccess::replaceMode (*engine, c.mode, std::make_unique<EveryCall> (freshMode (c.mode)));
        std::vector<float> out = render ({ input.begin(), input.begin() + (long) half });
        params.wetTime = timeForStep (noteStep / 5);
        const std::vector<float> rest = render ({ input.begin() + (long) half, input.end() });
        out.insert (out.end(), rest.begin(), rest.end());
        return out;
    };
    const std::vector<float> skipping = renderWith (false);
    const std::vector<float> calling = renderWith (true);
    ASSERT_GT (peakFrom (calling, 0), 1.0e-4f) << "grains sounded";
    ASSERT_EQ (skipping.size(), calling.size());
    EXPECT_EQ (std::memcmp (skipping.data(), calling.data(), sizeof (float) * skipping.size()), 0);
}

// Every mode that tells its quiet calls, in every variation.
INSTANTIATE_TEST_SUITE_P (Modes, QuietCalls, ::testing::ValuesIn ([] {
                              std::vector<QuietCase> cases;
                              for (const int mode : { 3, 4, 5, 6, 7, 8, 9, 10, 11 })
                                  for (int variation = 0; variation < 4; ++variation)
                                      cases.push_back ({ mode, variation });
                              return cases;
                          }()));
