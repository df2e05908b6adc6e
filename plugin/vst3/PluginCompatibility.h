#pragma once

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ibstream.h>

// The VST3 plug-in compatibility interface, which the SDK that JUCE 7 bundles
// predates. A host creates the factory's class of category
// "Plugin Compatibility Class" and asks it, through this interface, which
// older plug-ins the module's classes replace.
namespace qv::vst3
{
inline constexpr const char* pluginCompatibilityClassCategory = "Plugin Compatibility Class";

class IPluginCompatibility : public Steinberg::FUnknown
{
public:
    // Writes a UTF-8 JSON array of the replaced classes into stream.
    virtual Steinberg::tresult PLUGIN_API getCompatibilityJSON (Steinberg::IBStream* stream) = 0;
};

// INLINE_UID gives the bytes in the order of the platform, as the SDK's own IDs.
inline constexpr Steinberg::TUID IPluginCompatibility_iid = INLINE_UID (0x4AFD4B6A, 0x35D7C240, 0xA5C31414, 0xFB7D15E6);
} // namespace qv::vst3
