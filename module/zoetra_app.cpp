#include "zoetra_app.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#if defined(ZOETRA_WITH_MFC)
BEGIN_MESSAGE_MAP(CZoetraApp, CWinApp)
END_MESSAGE_MAP()
#endif

// On Windows the module object tells a debugger when the library's module
// comes and goes; the lines are seen in a debugger's output and by the
// test that watches zoetra.dll load and unload.
CZoetraApp::CZoetraApp() : CWinApp(nullptr) {
#if defined(_WIN32)
  OutputDebugStringA("zoetra: module object constructed\n");
#endif
}

CZoetraApp::~CZoetraApp() {
#if defined(_WIN32)
  OutputDebugStringA("zoetra: module object destroyed\n");
#endif
}

int CZoetraApp::InitInstance() { return CWinApp::InitInstance(); }

// The one module object, constructed when the library loads.
static CZoetraApp theApp;
