#pragma once

#include <pluginterfaces/base/ipluginbase.h>

#include <windows.h>

#include <string>

// The smoke host's check groups, each run on the module that main() loaded.
namespace qvsmoke
{
struct LoadedModule
{
    HMODULE handle = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
};

// Loads the module file as a Windows host does: LoadLibrary, InitDll, then
// GetPluginFactory; false, with the failure reported, when it cannot.
bool loadModule (const std::wstring& moduleFile, LoadedModule& module);
// Releases the factory, calls ExitDll and unloads the module.
void unloadModule (LoadedModule& module);

// The company, description, product and versions Windows shows for the file.
void checkVersionResource (const std::wstring& moduleFile);
// Every DLL the module imports is a part of Windows.
void checkImportsAreWindowsOwn (HMODULE module);
// The factory's vendor and its classes, with their IDs as a Windows host sees
// them, and the compatibility object's list of replaced plug-ins.
void checkFactory (Steinberg::IPluginFactory& factory);
// Audio through every wet mode, and a state restored into a new instance.
void checkAudioAndState (Steinberg::IPluginFactory& factory);
// The editor opens at its size inside a host window.
void checkEditor (Steinberg::IPluginFactory& factory);
} // namespace qvsmoke
