/*
 * The host the module object test runs under its debugger: it loads a
 * zoetra.dll, opens and closes a file with it, and unloads it again (or,
 * with "exit", ends with the library still loaded), telling the debugger
 * each step with OutputDebugStringA.
 *
 * Usage: module_host DLL FILE [exit]
 */
#include <string.h>
#include <windows.h>

#include "zoetra.h"

typedef ApngHandle *(ZOETRA_CALL *LoadFn)(const char *, int64_t, void *, ApngStopCallback);
typedef int32_t(ZOETRA_CALL *CloseFn)(ApngHandle *);

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    OutputDebugStringA("host: loading\n");
    HMODULE dll = LoadLibraryA(argv[1]);
    if (dll == NULL) return 3;
    OutputDebugStringA("host: loaded\n");
    LoadFn load = (LoadFn)(void (*)(void))GetProcAddress(dll, "apiApngLoad");
    CloseFn close = (CloseFn)(void (*)(void))GetProcAddress(dll, "apiApngClose");
    if (load == NULL || close == NULL) return 4;
    ApngHandle *h = load(argv[2], 0, NULL, NULL);
    if (h == NULL || close(h) != ZOETRA_OK) return 5;
    OutputDebugStringA("host: played\n");
    if (argc > 3 && strcmp(argv[3], "exit") == 0) {
        OutputDebugStringA("host: exiting\n");
        return 0;
    }
    OutputDebugStringA("host: unloading\n");
    if (!FreeLibrary(dll)) return 6;
    OutputDebugStringA("host: unloaded\n");
    return 0;
}
