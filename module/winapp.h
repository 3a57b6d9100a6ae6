// The module object's base class. Windows builds with MFC use the
// framework's CWinApp; elsewhere this stand-in of the same shape takes its
// place, so the module object is built and constructed the same way.
#pragma once

#if defined(ZOETRA_WITH_MFC)
#include <afxwin.h>
#else
class CWinApp {
 public:
  explicit CWinApp(const char * /*appName*/ = nullptr) {}
  CWinApp(const CWinApp &) = delete;
  CWinApp &operator=(const CWinApp &) = delete;
  virtual ~CWinApp() = default;

  // The application-initialisation step; nonzero is success.
  virtual int InitInstance() { return 1; }
};
#endif
