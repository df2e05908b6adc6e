#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's named colours. The artwork generator draws with the same
// constants, so the printed face and the widgets drawn over it always agree.
namespace qv::ui::palette
{
inline const juce::Colour navy { 0xff121729 };
inline const juce::Colour slate { 0xff4a5068 };
inline const juce::Colour sun { 0xffffb81a };
inline const juce::Colour violet { 0xff785ecc };
inline const juce::Colour ink { 0xff212638 };
inline const juce::Colour cream { 0xfff6f0e2 };
inline const juce::Colour pink { 0xffff549e };
inline const juce::Colour teal { 0xff009494 };
inline const juce::Colour mint { 0xff4fb886 };
inline const juce::Colour blue { 0xff2966cc };
inline const juce::Colour vermilion { 0xffff6b36 };
inline const juce::Colour paper { 0xfff3ecde };
inline const juce::Colour dusk { 0xff1c2340 };
} // namespace qv::ui::palette
