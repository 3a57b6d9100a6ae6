// zoetra --version: the tool's, the library's and the embedded libpng's
// versions, and which library file is loaded, for reports from users.
#include <png.h>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>

#include "commands.h"
#include "zoetra.h"

namespace zoetra_tool {

namespace {

// The file the library was loaded from; empty when it cannot be told.
std::string loaded_library() {
  const auto *address = reinterpret_cast<const void *>(&apiApngLoad);
  std::filesystem::path path;
#if defined(_WIN32)
  HMODULE module = nullptr;
  if (GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module) == 0) {
    return {};
  }
  wchar_t name[32768];
  const DWORD n = GetModuleFileNameW(module, name, static_cast<DWORD>(std::size(name)));
  path = std::wstring(name, n);
#else
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  path = info.dli_fname;
#endif
  // The resolved name carries the full version on Linux (libzoetra.so.1.0.0).
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(path, error);
  return (error ? path : resolved).string();
}

}  // namespace

int print_version() {
  std::printf("zoetra %s\n", ZOETRA_VERSION);
  const std::string library = loaded_library();
  std::printf("libzoetra %s%s\n", ZOETRA_VERSION,
              library.empty() ? "" : (", loaded from " + library).c_str());
  // The tool's own libpng (for its PNG writer) is built from the same source
  // as the library's.
  std::printf("libpng %s with APNG, %s\n", png_get_libpng_ver(nullptr), ZOETRA_LIBPNG_ORIGIN);
  return kExitOk;
}

}  // namespace zoetra_tool
