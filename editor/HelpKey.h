#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qv::ui
{

// The information panel finds a control's help through this one property.
inline const juce::Identifier helpProperty { "help" };

// Stores a component's help key, replacing any older one.
inline void setHelpKey (juce::Component& component, const juce::String& key)
{
    component.getProperties().set (helpProperty, key);
}

} // namespace qv::ui
