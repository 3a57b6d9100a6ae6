#include "zoetra_app.h"

#if defined(ZOETRA_WITH_MFC)
BEGIN_MESSAGE_MAP(CZoetraApp, CWinApp)
END_MESSAGE_MAP()
#endif

CZoetraApp::CZoetraApp() : CWinApp(nullptr) {}

int CZoetraApp::InitInstance() { return CWinApp::InitInstance(); }

// The one module object, constructed when the library loads.
static CZoetraApp theApp;
