/*
 * Provides the module's exported GetPluginFactory: a wrapper factory that forwards to JUCE's
 * factory for its two classes and adds a third, the plug-in compatibility class. The wrapper
 * copies JUCE's class descriptions when built, appends its own entry and stamps one SDK version on
 * all of them. createInstance dispatches on the class ID. RefCounted gives both objects their
 * reference counting and queryInterface matching. A single wrapper is shared by every
 * GetPluginFactory call while any reference to it is held.
 */
#include "plugin/vst3/PluginCompatibility.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <atomic>
#include <cstring>
#include <initializer_list>

// The module's VST3 factory: JUCE's factory, whose entry point the build
// renames to GetJucePluginFactory, creates the audio module and its
// controller; this one lists them with a class of its own that answers the
// plug-in compatibility interface.
extern "C" Steinberg::IPluginFactory* PLUGIN_API GetJucePluginFactory();

namespace qv::vst3
{
namespace
{
using namespace Steinberg;

// Written into every class entry, including the two copied from JUCE.
constexpr const char* sdkVersion = "VST 3.7.12";
// Entries 0 and 1 of classes come from JUCE's factory; entry 2 is the compatibility class.
constexpr int32 juceClassCount = 2;
constexpr int32 classCount = juceClassCount + 1;

// Reference counting, and the answer to queryInterface, for an object that
// answers Interface under the IDs of it and of the interfaces it extends.
template <typename Interface>
class RefCounted : public Interface
{
public:
    // Virtual so that the delete this in release destroys the most derived object.
    virtual ~RefCounted() = default;

    uint32 PLUGIN_API addRef() override { return ++refCount; }

    uint32 PLUGIN_API release() override
    {
        // The decremented count is kept in a local because the member must not be read after
        // delete this.
        const auto remaining = --refCount;
        if (remaining == 0)
            delete this;
        return remaining;
    }

protected:
    // On a match the caller receives a new reference to the object as Interface. Otherwise *obj is
    // set to nullptr and kNoInterface is returned.
    tresult answerQuery (const TUID iid, void** obj, std::initializer_list<const void*> answeredIds)
    {
        for (const auto* id : answeredIds)
        {
            if (FUnknownPrivate::iidEqual (iid, id))
            {
                addRef();
                *obj = static_cast<Interface*> (this);
                return kResultOk;
            }
        }
        *obj = nullptr;
        return kNoInterface;
    }

private:
    // Starts at 1: whoever creates the object holds the first reference and must release it.
    std::atomic<uint32> refCount { 1 };
};

// Quorvane replaces no older plug-in.
class PluginCompatibility final : public RefCounted<IPluginCompatibility>
{
public:
    tresult PLUGIN_API getCompatibilityJSON (IBStream* stream) override
    {
        if (stream == nullptr)
            return kInvalidArgument;

        // An empty JSON array, meaning no older classes are replaced. The length excludes the
        // terminating nul, so 2 bytes are written.
        char json[] = "[]";
        const auto length = static_cast<int32> (sizeof (json) - 1);
        int32 written = 0;
        // A short write counts as failure, so a host is never told a truncated array succeeded.
        if (stream->write (json, length, &written) != kResultOk || written != length)
            return kResultFalse;
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        return answerQuery (iid, obj, { IPluginCompatibility_iid, FUnknown_iid });
    }
};

class ModuleFactory final : public RefCounted<IPluginFactory3>
{
public:
    // Keeps the reference it is given.
    explicit ModuleFactory (IPluginFactory3* juceFactoryToWrap)
        : juceFactory (juceFactoryToWrap)
    {
        // Copies JUCE's extended descriptions so their categories, names and vendor strings come
        // through unchanged.
        for (int32 index = 0; index < juceClassCount; ++index)
            juceFactory->getClassInfo2 (index, &classes[index]);

        // The class ID combines the manufacturer and plug-in codes with two fixed words.
        const TUID compatibilityId = INLINE_UID (0xABCDEF01, 0xC0DEF00D, JucePlugin_ManufacturerCode, JucePlugin_PluginCode);
        // kManyInstances lets the host create the compatibility object as often as it asks. Its
        // name, vendor and version are the plug-in's own.
        classes[juceClassCount] = PClassInfo2 (compatibilityId, PClassInfo::kManyInstances, pluginCompatibilityClassCategory,
                                               JucePlugin_Name, 0, "", JucePlugin_Manufacturer, JucePlugin_VersionString, sdkVersion);

        // JUCE 7 names the SDK it bundles; every class is reported with the one the module answers to.
        for (auto& info : classes)
            strncpy8 (info.sdkVersion, sdkVersion, PClassInfo2::kVersionSize);
    }

    // Clears the shared pointer so the next GetPluginFactory builds a new wrapper, then drops the
    // JUCE factory reference held since construction.
    ~ModuleFactory()
    {
        if (instance == this)
            instance = nullptr;
        juceFactory->release();
    }

    // Each call hands out one reference that the caller must release; the first call also builds
    // the wrapper.
    static IPluginFactory* getOrCreate()
    {
        if (instance == nullptr)
        {
            auto* juceFactory = GetJucePluginFactory();
            if (juceFactory == nullptr)
                return nullptr;
            IPluginFactory3* juceFactory3 = nullptr;
            // On success queryInterface adds its own reference, so the one from
            // GetJucePluginFactory is released whatever the outcome and the wrapper keeps the
            // queried one. Without IPluginFactory3 no wrapper is built.
            juceFactory->queryInterface (IPluginFactory3_iid, reinterpret_cast<void**> (&juceFactory3));
            juceFactory->release();
            if (juceFactory3 == nullptr)
                return nullptr;
            instance = new ModuleFactory (juceFactory3);
        }
        else
        {
            // The existing wrapper gains a reference for this caller.
            instance->addRef();
        }
        return instance;
    }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override { return juceFactory->getFactoryInfo (info); }

    int32 PLUGIN_API countClasses() override { return classCount; }

    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override
    {
        // Only indices 0 to 2 are valid; a null output or any other index gives kInvalidArgument.
        if (info == nullptr || ! isClassIndex (index))
            return kInvalidArgument;
        // The basic description is built from the first four fields of the stored extended one.
        const auto& entry = classes[index];
        *info = PClassInfo (entry.cid, entry.cardinality, entry.category, entry.name);
        return kResultOk;
    }

    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override
    {
        if (info == nullptr || ! isClassIndex (index))
            return kInvalidArgument;
        *info = classes[index];
        return kResultOk;
    }

    tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override
    {
        if (info == nullptr || ! isClassIndex (index))
            return kInvalidArgument;
        *info = PClassInfoW();
        // Cleared first; fromAscii then widens the stored ASCII strings into the Unicode fields.
        info->fromAscii (classes[index]);
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (FIDString cid, FIDString iid, void** obj) override
    {
        if (cid == nullptr || iid == nullptr || obj == nullptr)
            return kInvalidArgument;
        // Every ID but the compatibility class's goes to JUCE's factory, which answers both for
        // its own classes and for unknown ones.
        if (! FUnknownPrivate::iidEqual (cid, classes[juceClassCount].cid))
            return juceFactory->createInstance (cid, iid, obj);

        // The new object starts with one reference. queryInterface adds the caller's on success
        // and release drops the creator's, so the caller ends with the only reference. On failure
        // the object is deleted and *obj is left null.
        auto* compatibility = new PluginCompatibility();
        const auto result = compatibility->queryInterface (reinterpret_cast<const char*> (iid), obj);
        compatibility->release();
        return result;
    }

    tresult PLUGIN_API setHostContext (FUnknown* context) override { return juceFactory->setHostContext (context); }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        // Answers for every interface in IPluginFactory3's chain, so a host asking for an older
        // factory version gets this same object.
        return answerQuery (iid, obj, { IPluginFactory3_iid, IPluginFactory2_iid, IPluginFactory_iid, FUnknown_iid });
    }

private:
    static bool isClassIndex (int32 index) { return index >= 0 && index < classCount; }

    // Like JUCE's, one factory serves every GetPluginFactory call while the host holds it.
    static inline ModuleFactory* instance = nullptr;

    // An owned reference, released in the destructor.
    IPluginFactory3* juceFactory;
    // Filled once in the constructor and read by all three getClassInfo variants.
    PClassInfo2 classes[classCount];
};
} // namespace
} // namespace qv::vst3

extern "C" SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    // Each call returns a reference from getOrCreate, or nullptr when JUCE's factory is
    // unavailable.
    return qv::vst3::ModuleFactory::getOrCreate();
}

// JUCE's wrapper exports these two itself on Windows.
#if ! SMTG_OS_WINDOWS
extern "C" SMTG_EXPORT_SYMBOL bool InitDll()
{
    // Nothing to set up or tear down; true reports success.
    return true;
}

extern "C" SMTG_EXPORT_SYMBOL bool ExitDll()
{
    return true;
}
#endif
