// Loads the Windows module as a VST3 host does and checks what the host sees:
//   quorvane_wine_smoke <Quorvane.vst3 bundle folder>
// Prints each failed check; the exit status is 0 when all passed.
// QUORVANE_SMOKE_EDITOR_SECONDS=n keeps the editor open n seconds longer.
#include "SmokeHost.h"
#include "Check.h"

#include <shellapi.h>

int main()
{
    using namespace qvsmoke;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW (GetCommandLineW(), &argc);
    if (argv == nullptr || argc != 2)
    {
        std::printf ("usage: quorvane_wine_smoke <Quorvane.vst3 bundle folder>\n");
        return 2;
    }
    const std::wstring moduleFile = std::wstring (argv[1]) + L"\\Contents\\x86_64-win\\Quorvane.vst3";
    LocalFree (argv);

    beginSection ("module file");
    checkVersionResource (moduleFile);

    LoadedModule module;
    beginSection ("loading");
    if (loadModule (moduleFile, module))
    {
        checkImportsAreWindowsOwn (module.handle);
        beginSection ("factory");
        checkFactory (*module.factory);
        beginSection ("audio and state");
        checkAudioAndState (*module.factory);
        beginSection ("editor");
        checkEditor (*module.factory);
    }
    unloadModule (module);

    std::printf ("%d failed checks\n", failureCount());
    return failureCount() == 0 ? 0 : 1;
}
