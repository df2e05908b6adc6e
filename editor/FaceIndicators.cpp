/*
 * Turns engine telemetry and parameter values into 0-to-1 lamp brightnesses and motion readouts,
 * works out the span an LFO sweeps around a knob, and draws the small vector icons on pads and
 * chips. Face's make functions return closures that capture this and read atomics or raw parameter
 * values each time they are called, so the closures must not outlive the Face. The icon painters
 * take a Graphics context and a target rectangle and scale their strokes from its width, except
 * the die, which uses fixed pixel offsets. The anonymous-namespace helpers supply the shared icon
 * colour, the meter curve and the arc geometry.
 */
#include "editor/Face.h"

#include "editor/Palette.h"
#include "plugin/QuorvaneProcessor.h"

#include <cmath>

namespace qv::ui
{

namespace
{
// The stroked and filled icon shapes share this slightly translucent ink; the record dot and the
// die take palette colours of their own.
juce::Colour iconColour()
{
    return palette::ink.withAlpha (0.8f);
}

float meterLamp (float peak)
{
    const float x = 4.0f * peak;
    return x >= 0.0f ? std::min (1.0f, x) : 0.0f; // a NaN peak stays dark
}

// Angles run clockwise from twelve o'clock, the same convention addCentredArc uses, so an angle of
// 0 gives the top of the circle.
juce::Point<float> pointAt (float cx, float cy, float radius, float angle)
{
    return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
}

void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float fromAngle, float toAngle)
{
    juce::Path arc;
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, fromAngle, toAngle, true);
    g.strokePath (arc, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

// Switch lamps light fully at raw values above 0.5 and are dark otherwise. The LFO lamp passes the
// value through in envelope mode (lfoMode 1) and otherwise maps the bipolar LFO onto 0..1, so -1
// reads 0 and 0 reads 0.5. A source outside the enum yields an empty function.
std::function<float()> Face::makeLampValue (layout::LampSource source)
{
    using layout::LampSource;
    auto switchLamp = [this] (const char* id) {
        return [this, id] {
            return rawValue (id) > 0.5f ? 1.0f : 0.0f;
        };
    };

    switch (source)
    {
        case LampSource::microLoop:
            return [this] {
                return engine.telemetry.microLoopState.load() != 0 ? 1.0f : 0.0f;
            };
        case LampSource::loopDub:
            return switchLamp ("loopDub");
        case LampSource::wetOn:
            return switchLamp ("wetOn");
        case LampSource::freeze:
            return switchLamp ("freeze");
        case LampSource::hold:
            return switchLamp ("hold");
        case LampSource::engage:
            return switchLamp ("engage");
        case LampSource::lfo:
            return [this] {
                const float v = processor.getLfoValue();
                return juce::roundToInt (rawValue ("lfoMode")) == 1 ? v : 0.5f * v + 0.5f;
            };
        case LampSource::inputLevel:
            return [this] {
                return meterLamp (engine.telemetry.inputPeak.load());
            };
        case LampSource::wetLevel:
            return [this] {
                return meterLamp (engine.telemetry.wetPeak.load());
            };
    }
    return {};
}

// Yields the motion value while that hook is active and -1 otherwise, so an idle hook can be told
// apart from a real zero. The index is used unchecked, so it must lie within the telemetry arrays.
std::function<float()> Face::makeMotionValue (int motionIndex)
{
    return [this, motionIndex] {
        const auto k = (size_t) motionIndex;
        return engine.telemetry.motionActive[k].load() ? engine.telemetry.motionValue[k].load() : -1.0f;
    };
}

bool computeLfoRange (float depth, float normalisedValue, bool envelopeMode, float modulated, float& from,
                      float& to, float& now)
{
    // The negated comparison makes a NaN depth count as no modulation too.
    if (! (std::abs (depth) >= 0.005f))
        return false;

    const auto clamp01 = [] (float x) {
        return x < 0.0f ? 0.0f : std::min (1.0f, x);
    };
    if (envelopeMode)
    {
        // In envelope mode the range starts at the knob and moves by the signed depth: value 0.8
        // with depth 0.4 gives 0.8 to 1.0, while a negative depth leaves to below from.
        from = normalisedValue;
        to = clamp01 (normalisedValue + depth);
    }
    else
    {
        // Otherwise the range is centred on the knob with the depth's size: value 0.5 with depth
        // -0.4 gives 0.3 to 0.7.
        from = clamp01 (normalisedValue - std::abs (depth) * 0.5f);
        to = clamp01 (normalisedValue + std::abs (depth) * 0.5f);
    }
    now = modulated;
    return true;
}

void paintPowerIcon (juce::Graphics& g, juce::Rectangle<float> area)
{
    const float cx = area.getCentreX(), cy = area.getCentreY(), r = 0.32f * area.getWidth();
    g.setColour (iconColour());
    // The arc leaves out 0.7 rad on each side of the top, and the stem drops into that gap from
    // just above the ring.
    strokeArc (g, cx, cy, r, 0.7f, juce::MathConstants<float>::twoPi - 0.7f);
    g.drawLine (cx, cy - 1.15f * r, cx, cy - 0.25f * r, 1.8f);
}

void paintRecordPlayIcon (juce::Graphics& g, juce::Rectangle<float> area)
{
    const float cx = area.getCentreX(), cy = area.getCentreY(), s = 0.26f * area.getWidth();
    g.setColour (palette::pink);
    g.fillEllipse (juce::Rectangle<float> (1.5f * s, 1.5f * s).withCentre ({ cx - 0.8f * s, cy }));
    juce::Path play;
    play.addTriangle (cx + 0.2f * s, cy - 0.75f * s, cx + 0.2f * s, cy + 0.75f * s, cx + 1.3f * s, cy);
    g.setColour (iconColour());
    g.fillPath (play);
}

void paintStopIcon (juce::Graphics& g, juce::Rectangle<float> area)
{
    const float q = 0.42f * area.getWidth();
    g.setColour (iconColour());
    g.fillRoundedRectangle (area.getX() + (area.getWidth() - q) * 0.5f, area.getY() + (area.getHeight() - q) * 0.5f, q, q, 1.5f);
}

void paintUndoIcon (juce::Graphics& g, juce::Rectangle<float> area)
{
    const float cx = area.getCentreX(), cy = area.getCentreY(), r = 0.26f * area.getWidth();
    g.setColour (iconColour());
    // The arrowhead is placed at the arc's starting point.
    strokeArc (g, cx, cy, r, -2.2f, 1.6f);
    const auto p = pointAt (cx, cy, r, -2.2f);
    juce::Path head;
    head.addTriangle (p.x - 4.0f, p.y - 3.5f, p.x + 2.5f, p.y - 4.0f, p.x, p.y + 2.5f);
    g.fillPath (head);
}

void paintClearIcon (juce::Graphics& g, juce::Rectangle<float> area)
{
    const float cx = area.getCentreX(), cy = area.getCentreY(), s = 0.2f * area.getWidth();
    g.setColour (iconColour());
    g.drawLine (cx - s, cy - s, cx + s, cy + s, 1.9f);
    g.drawLine (cx - s, cy + s, cx + s, cy - s, 1.9f);
}

void paintDieIcon (juce::Graphics& g, juce::Rectangle<float> box, bool lit)
{
    // The die sits 14 px in from the box's left edge at a fixed 18 px size; lit swaps the body and
    // pip colours.
    const float cx = box.getX() + 14.0f, cy = box.getY() + box.getHeight() * 0.5f;
    g.setColour (lit ? palette::cream : palette::pink);
    g.fillRoundedRectangle (cx - 9.0f, cy - 9.0f, 18.0f, 18.0f, 4.0f);
    g.setColour (lit ? palette::ink : palette::cream);
    const float pips[5][2] = { { -4.6f, -4.6f }, { 4.6f, -4.6f }, { 0.0f, 0.0f }, { -4.6f, 4.6f }, { 4.6f, 4.6f } };
    for (auto& pip : pips)
        g.fillEllipse (juce::Rectangle<float> (3.4f, 3.4f).withCentre ({ cx + pip[0], cy + pip[1] }));
}

} // namespace qv::ui
