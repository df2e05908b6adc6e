/*
 * Minimal host-side COM objects handed to the module. One is a host application that reports a
 * name and creates nothing. The other is a parameter-change list that delivers one value per
 * parameter at the block's start. HostObject supplies queryInterface and fixed reference counts,
 * so these objects live as plain members or stack objects owned by the test.
 */
#pragma once

#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <cwchar>
#include <vector>

// The few host-side objects the module is handed. They outlive every call
// that receives them, so their reference counts are moot.
namespace qvsmoke
{
template <typename Interface>
class HostObject : public Interface
{
public:
    virtual ~HostObject() = default;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        // Only the wrapped interface and FUnknown are answered; any other ID gets null and
        // kNoInterface.
        if (Steinberg::FUnknownPrivate::iidEqual (iid, Interface::iid) || Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::FUnknown::iid))
        {
            *obj = static_cast<Interface*> (this);
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    // The counts are constant and release never deletes, so the owner's scope alone decides the
    // object's lifetime.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
};

class HostApplication : public HostObject<Steinberg::Vst::IHostApplication>
{
public:
    Steinberg::tresult PLUGIN_API getName (Steinberg::Vst::String128 name) override
    {
        // wcsncpy writes at most 128 wide characters, the size of String128. The name is shorter,
        // so its terminator is copied and the rest is zero-padded.
        std::wcsncpy (name, L"Quorvane smoke host", 128);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID, Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNotImplemented;
    }
};

// One block's parameter changes, each a single point at the block's start.
class ParameterChanges : public HostObject<Steinberg::Vst::IParameterChanges>
{
public:
    // The ID is appended without a lookup, so setting one parameter twice before clear gives that
    // parameter two queues.
    void set (Steinberg::Vst::ParamID id, double normalisedValue)
    {
        queues.emplace_back (id, normalisedValue);
    }
    void clear() { queues.clear(); }

    Steinberg::int32 PLUGIN_API getParameterCount() override { return (Steinberg::int32) queues.size(); }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override
    {
        // An out-of-range index gives null instead of reading the vector.
        return index >= 0 && index < getParameterCount() ? &queues[(size_t) index] : nullptr;
    }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID&, Steinberg::int32& index) override
    {
        // The module cannot add output changes: it gets index -1 and a null queue.
        index = -1;
        return nullptr;
    }

private:
    class Queue : public HostObject<Steinberg::Vst::IParamValueQueue>
    {
    public:
        Queue (Steinberg::Vst::ParamID idToUse, double valueToUse)
            : id (idToUse)
            , value (valueToUse)
        {}

        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override { return 1; }
        Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset, Steinberg::Vst::ParamValue& pointValue) override
        {
            // Each queue holds exactly one point, at sample offset 0.
            if (index != 0)
                return Steinberg::kInvalidArgument;
            sampleOffset = 0;
            pointValue = value;
            return Steinberg::kResultOk;
        }
        Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32, Steinberg::Vst::ParamValue, Steinberg::int32& index) override
        {
            index = -1;
            return Steinberg::kResultFalse;
        }

    private:
        Steinberg::Vst::ParamID id;
        double value;
    };

    std::vector<Queue> queues;
};
} // namespace qvsmoke
