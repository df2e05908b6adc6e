/*
 * Builds a connected component and controller pair the way a host does, and tears it down in
 * reverse. The constructor stops at the first failure and leaves the later pointers null. Then
 * isValid is false, and the destructor skips those pointers.
 */
#include "PluginInstance.h"

#include "Check.h"

#include <cstring>

namespace qvsmoke
{
PluginInstance::PluginInstance (Steinberg::IPluginFactory& factory)
{
    Steinberg::PClassInfo info {};
    // The search stops at the first class whose category is the audio effect class and whose
    // instance could be created.
    for (int i = 0; i < factory.countClasses() && component == nullptr; ++i)
        if (factory.getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            factory.createInstance (info.cid, Steinberg::Vst::IComponent::iid, (void**) &component);
    if (! check (component != nullptr, "the factory creates the audio module"))
        return;
    check (component->initialize (&host) == Steinberg::kResultOk, "the audio module initialises");
    // The processor comes from the component through queryInterface and carries its own reference,
    // which is released separately from the component's.
    component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, (void**) &processor);
    check (processor != nullptr, "the audio module is an IAudioProcessor");

    Steinberg::TUID controllerId {};
    if (! check (component->getControllerClassId (controllerId) == Steinberg::kResultOk, "the audio module names its controller"))
        return;
    // The controller's class ID comes from the component, not from the factory's class list.
    factory.createInstance (controllerId, Steinberg::Vst::IEditController::iid, (void**) &controller);
    if (! check (controller != nullptr, "the factory creates the controller"))
        return;
    check (controller->initialize (&host) == Steinberg::kResultOk, "the controller initialises");

    component->queryInterface (Steinberg::Vst::IConnectionPoint::iid, (void**) &componentPoint);
    controller->queryInterface (Steinberg::Vst::IConnectionPoint::iid, (void**) &controllerPoint);
    if (check (componentPoint != nullptr && controllerPoint != nullptr, "the audio module and the controller can be connected"))
    {
        // Each side is connected to the other, so messages can flow both ways.
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }
}

PluginInstance::~PluginInstance()
{
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        // The connection points are disconnected before either object is terminated.
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
    }
    for (auto* point : { componentPoint, controllerPoint })
        if (point != nullptr)
            point->release();
    if (controller != nullptr)
    {
        // The controller is terminated and released before the component, the reverse of the order
        // of creation.
        controller->terminate();
        controller->release();
    }
    if (processor != nullptr)
        processor->release();
    if (component != nullptr)
    {
        component->terminate();
        component->release();
    }
}
} // namespace qvsmoke
