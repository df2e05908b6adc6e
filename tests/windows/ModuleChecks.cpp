/*
 * Checks the module file and what loading it exposes: the version resource, the exported entry
 * points, the imported DLLs and the factory's class descriptions, including the compatibility
 * object. loadModule and unloadModule bracket everything, filling and then clearing a LoadedModule
 * that the other checks read. The factory checks compare every info struct the factory returns
 * (plain, version 2 and Unicode) against one table of expected categories and IDs.
 */
#include "Check.h"
#include "SmokeHost.h"
#include "plugin/vst3/PluginCompatibility.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <public.sdk/source/common/memorystream.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace qvsmoke
{
namespace
{
using EntryFunction = bool (*)();
using GetFactoryFunction = Steinberg::IPluginFactory*(PLUGIN_API*) ();

std::string narrow (const std::wstring& text)
{
    std::string result;
    for (wchar_t c : text)
        result += c < 128 ? (char) c : '?';
    return result;
}

std::string hexBytes (const char* bytes)
{
    // The loop always reads exactly 16 bytes, the size of a class ID, and gives 32 upper-case hex
    // digits.
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 16; ++i)
    {
        const auto b = (unsigned char) bytes[i];
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// A string from the version resource's first language block.
std::wstring versionString (const std::vector<char>& info, const wchar_t* name)
{
    struct Translation
    {
        WORD language, codePage;
    };
    Translation* translation = nullptr;
    UINT size = 0;
    // The translation table lists language and code-page pairs; only the first pair is used to
    // build the string's path.
    if (! VerQueryValueW (info.data(), L"\\VarFileInfo\\Translation", (void**) &translation, &size) || size < sizeof (Translation))
        return L"(no translation table)";

    wchar_t path[128];
    // The language and the code page are each written as four lower-case hex digits, followed by
    // the requested name.
    swprintf (path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language, translation->codePage, name);
    wchar_t* value = nullptr;
    // A missing string comes back as a marker text, which fails the caller's comparison instead of
    // aborting the check.
    if (! VerQueryValueW (info.data(), path, (void**) &value, &size) || value == nullptr)
        return L"(missing)";
    return value;
}

// The compatibility object, as a host creates it, lists no replaced plug-ins.
void checkCompatibilityObject (Steinberg::IPluginFactory& factory, const Steinberg::TUID id)
{
    void* object = nullptr;
    // The factory is asked for the compatibility interface directly, as a host creating that class
    // would.
    if (! check (factory.createInstance (id, qv::vst3::IPluginCompatibility_iid, &object) == Steinberg::kResultOk && object != nullptr,
                 "the factory creates the compatibility object"))
        return;
    auto* compatibility = static_cast<qv::vst3::IPluginCompatibility*> (object);
    Steinberg::MemoryStream json;
    if (check (compatibility->getCompatibilityJSON (&json) == Steinberg::kResultOk, "getCompatibilityJSON"))
        checkEqual (std::string (json.getData(), (size_t) json.getSize()), "[]", "compatibility JSON");
    // release returns the remaining count, so 0 means this call held the only reference.
    check (compatibility->release() == 0, "the compatibility object is freed on its last release");
}
} // namespace

bool loadModule (const std::wstring& moduleFile, LoadedModule& module)
{
    module.handle = LoadLibraryW (moduleFile.c_str());
    // The message includes the system error code from the failed load.
    if (! check (module.handle != nullptr, "LoadLibrary " + narrow (moduleFile) + " failed with error " + std::to_string (GetLastError())))
        return false;

    // Casting through void* turns the FARPROC into the exact function signatures declared above.
    auto initDll = reinterpret_cast<EntryFunction> (reinterpret_cast<void*> (GetProcAddress (module.handle, "InitDll")));
    auto exitDll = GetProcAddress (module.handle, "ExitDll");
    auto getFactory = reinterpret_cast<GetFactoryFunction> (reinterpret_cast<void*> (GetProcAddress (module.handle, "GetPluginFactory")));
    // A missing ExitDll is reported but does not stop loading; unloadModule calls ExitDll only
    // when it is present.
    check (exitDll != nullptr, "the module exports ExitDll");
    if (! check (initDll != nullptr, "the module exports InitDll") || ! check (getFactory != nullptr, "the module exports GetPluginFactory"))
        return false;
    // A false result from InitDll counts as a failed check, yet the factory is still fetched and
    // tested.
    check (initDll(), "InitDll returns true");

    module.factory = getFactory();
    return check (module.factory != nullptr, "GetPluginFactory returns a factory");
}

void unloadModule (LoadedModule& module)
{
    if (module.handle == nullptr)
        return;
    // The factory is released before ExitDll and FreeLibrary, because its code lives in the
    // module.
    if (module.factory != nullptr)
        module.factory->release();
    if (auto exitDll = reinterpret_cast<EntryFunction> (reinterpret_cast<void*> (GetProcAddress (module.handle, "ExitDll"))))
        check (exitDll(), "ExitDll returns true");
    FreeLibrary (module.handle);
    // Resetting makes a second call return at once, which lets main call this even after a failed
    // load.
    module = {};
}

void checkVersionResource (const std::wstring& moduleFile)
{
    DWORD ignored = 0;
    // A size of 0 means the file has no version resource or cannot be read.
    const DWORD size = GetFileVersionInfoSizeW (moduleFile.c_str(), &ignored);
    if (! check (size > 0, "the module carries a version resource"))
        return;
    std::vector<char> info (size);
    if (! check (GetFileVersionInfoW (moduleFile.c_str(), 0, size, info.data()) != 0, "the version resource can be read"))
        return;

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    if (check (VerQueryValueW (info.data(), L"\\", (void**) &fixed, &fixedSize) && fixedSize >= sizeof (VS_FIXEDFILEINFO), "the version resource has fixed file information"))
    {
        // The high word of the MS part is the major version and the low word the minor. So
        // 0x00010000 with a zero LS part is 1.0.0.0.
        check (fixed->dwFileVersionMS == 0x00010000 && fixed->dwFileVersionLS == 0, "the fixed file version is 1.0.0.0");
        check (fixed->dwProductVersionMS == 0x00010000 && fixed->dwProductVersionLS == 0, "the fixed product version is 1.0.0.0");
    }

    const struct
    {
        const wchar_t* name;
        const char* expected;
    } strings[] = {
        { L"CompanyName", "Harrowend" },
        { L"FileDescription", "Quorvane" },
        { L"ProductName", "Quorvane" },
        { L"FileVersion", "1.0.0" },
        { L"ProductVersion", "1.0.0" },
    };
    for (const auto& s : strings)
        checkEqual (narrow (versionString (info, s.name)), s.expected, "version resource " + narrow (s.name));
}

void checkImportsAreWindowsOwn (HMODULE module)
{
    // DLLs that are part of Windows, which JUCE's modules and the C runtime use.
    // Wine's system folder is no guide: it holds some that Windows lacks (zlib1.dll).
    static const char* const windowsDlls[] = {
        "advapi32.dll", "comdlg32.dll", "dxgi.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll",
        "ole32.dll", "oleaut32.dll", "rpcrt4.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "version.dll",
        "wininet.dll", "winmm.dll", "ws2_32.dll", "wsock32.dll"
    };

    const auto* base = reinterpret_cast<const unsigned char*> (module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*> (base);
    // e_lfanew is the offset of the NT headers from the image base. The module is already mapped,
    // so the import directory's address is also an offset from that base.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*> (base + dos->e_lfanew);
    const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (! check (directory.VirtualAddress != 0, "the module has an import table"))
        return;

    int count = 0;
    // The descriptor array ends with a terminating entry, which is found here by its zero Name.
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*> (base + directory.VirtualAddress); entry->Name != 0; ++entry, ++count)
    {
        const char* dll = reinterpret_cast<const char*> (base + entry->Name);
        // Names are compared without regard to case, because an import table may spell a DLL in
        // any case.
        const bool known = std::any_of (std::begin (windowsDlls), std::end (windowsDlls), [dll] (const char* name) { return _stricmp (dll, name) == 0; });
        check (known, std::string ("the module imports ") + dll + ", which is not a part of Windows");
    }
    std::printf ("   the module imports %d DLLs\n", count);
}

void checkFactory (Steinberg::IPluginFactory& factory)
{
    Steinberg::PFactoryInfo info {};
    if (check (factory.getFactoryInfo (&info) == Steinberg::kResultOk, "getFactoryInfo"))
    {
        checkEqual (info.vendor, "Harrowend", "factory vendor");
        // The flags must equal kUnicode exactly; any extra bit, or a missing one, fails.
        check (info.flags == Steinberg::PFactoryInfo::kUnicode, "factory flags are kUnicode, not " + std::to_string (info.flags));
    }

    // Each ID as the bytes a Windows host reads: the first word little-endian,
    // the second as its two halves little-endian, then "Hrwd" and "Qrvn".
    const struct
    {
        const char* category;
        const char* subCategories;
        unsigned char id[16];
    } expected[] = {
        { "Audio Module Class", "Fx|Delay|Reverb", { 0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA, 'H', 'r', 'w', 'd', 'Q', 'r', 'v', 'n' } },
        { "Component Controller Class", "Fx|Delay|Reverb", { 0x01, 0xEF, 0xCD, 0xAB, 0x34, 0x12, 0xCD, 0xAB, 'H', 'r', 'w', 'd', 'Q', 'r', 'v', 'n' } },
        { "Plugin Compatibility Class", "", { 0x01, 0xEF, 0xCD, 0xAB, 0xDE, 0xC0, 0x0D, 0xF0, 'H', 'r', 'w', 'd', 'Q', 'r', 'v', 'n' } },
    };
    const int count = factory.countClasses();
    // A wrong count is reported, but the loop still checks up to the first 3 classes, the size of
    // the expected table.
    check (count == 3, "the factory lists " + std::to_string (count) + " classes, not 3 (audio module, controller, compatibility)");

    Steinberg::IPluginFactory2* factory2 = nullptr;
    // Each successful queryInterface adds a reference, which is released at the end of this
    // function.
    check (factory.queryInterface (Steinberg::IPluginFactory2::iid, (void**) &factory2) == Steinberg::kResultOk, "the factory offers IPluginFactory2");
    Steinberg::IPluginFactory3* factory3 = nullptr;
    check (factory.queryInterface (Steinberg::IPluginFactory3::iid, (void**) &factory3) == Steinberg::kResultOk, "the factory offers IPluginFactory3");

    for (int index = 0; index < std::min (count, 3); ++index)
    {
        const auto& e = expected[index];
        const std::string which = "class " + std::to_string (index);
        Steinberg::PClassInfo c {};
        if (! check (factory.getClassInfo (index, &c) == Steinberg::kResultOk, which + ": getClassInfo"))
            continue;
        checkEqual (c.name, "Quorvane", which + " name");
        checkEqual (c.category, e.category, which + " category");
        // IDs are compared as hex text, so a mismatch prints both IDs in readable form.
        checkEqual (hexBytes (c.cid), hexBytes (reinterpret_cast<const char*> (e.id)), which + " ID");
        check (c.cardinality == Steinberg::PClassInfo::kManyInstances, which + " allows many instances");

        Steinberg::PClassInfo2 c2 {};
        // These extended checks run only when the interface was obtained; a failed query was
        // already counted above.
        if (factory2 != nullptr && check (factory2->getClassInfo2 (index, &c2) == Steinberg::kResultOk, which + ": getClassInfo2"))
        {
            checkEqual (c2.vendor, "Harrowend", which + " vendor");
            checkEqual (c2.version, "1.0.0", which + " version");
            checkEqual (c2.subCategories, e.subCategories, which + " subcategories");
            checkEqual (c2.sdkVersion, "VST 3.7.12", which + " SDK version");
            // Every info call must return the same class ID, which is matched against the one from
            // the plain info.
            checkEqual (hexBytes (c2.cid), hexBytes (c.cid), which + " ID from getClassInfo2");
            check (c2.classFlags == 0, which + " class flags are 0, not " + std::to_string (c2.classFlags));
        }

        Steinberg::PClassInfoW w {};
        if (factory3 != nullptr && check (factory3->getClassInfoUnicode (index, &w) == Steinberg::kResultOk, which + ": getClassInfoUnicode"))
        {
            checkEqual (narrow (w.name), "Quorvane", which + " Unicode name");
            checkEqual (narrow (w.vendor), "Harrowend", which + " Unicode vendor");
            checkEqual (narrow (w.version), "1.0.0", which + " Unicode version");
            checkEqual (narrow (w.sdkVersion), "VST 3.7.12", which + " Unicode SDK version");
            checkEqual (w.category, e.category, which + " Unicode category");
            checkEqual (w.subCategories, e.subCategories, which + " Unicode subcategories");
            checkEqual (hexBytes (w.cid), hexBytes (c.cid), which + " ID from getClassInfoUnicode");
            check (w.cardinality == Steinberg::PClassInfo::kManyInstances, which + " Unicode info allows many instances");
            check (w.classFlags == 0, which + " Unicode class flags are 0, not " + std::to_string (w.classFlags));
        }

        // The compatibility object is created only for the class whose category matches, wherever
        // that class appears in the list.
        if (std::strcmp (c.category, qv::vst3::pluginCompatibilityClassCategory) == 0)
            checkCompatibilityObject (factory, c.cid);
    }
    if (factory3 != nullptr)
        factory3->release();
    if (factory2 != nullptr)
        factory2->release();
}
} // namespace qvsmoke
