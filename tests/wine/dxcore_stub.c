/* Stand-in for the system's dxcore.dll, which Wine 8 lacks. ONNX Runtime's Windows build asks it
 * for graphics adapters while it creates its environment; without the DLL the delay-load aborts
 * the process. It is installed into the tests' own Wine prefix only, never beside the program. */
#include <windows.h>

__declspec(dllexport) HRESULT WINAPI DXCoreCreateAdapterFactory(REFIID riid, void** factory) {
    (void)riid;
    if (factory != NULL) {
        *factory = NULL;
    }
    return E_NOINTERFACE;
}
