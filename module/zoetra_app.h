// The library's module object. It holds no decoder state.
#pragma once

#include "winapp.h"

class CZoetraApp : public CWinApp {
 public:
  CZoetraApp();
  ~CZoetraApp() override;
  int InitInstance() override;
#if defined(ZOETRA_WITH_MFC)
  DECLARE_MESSAGE_MAP()
#endif
};
