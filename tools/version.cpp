// zoetra --version: the tool's, the library's and both libpngs' versions
// (the one inside libzoetra that decodes, the one the tool writes PNG files
// with), the inflater of whole frames, and which library files are loaded,
// for reports from users.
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

// The file the code at `address` was loaded from; empty when it cannot be
// told.
std::string loaded_from(const void *address) {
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
  const std::string library = loaded_from(reinterpret_cast<const void *>(&apiApngLoad));
  std::printf("libzoetra %s%s\n", ZOETRA_VERSION,
              library.empty() ? "" : (", loaded from " + library).c_str());
  std::printf("libpng %s with APNG, %s\n", ZOETRA_LIBPNG_VERSION, ZOETRA_LIBPNG_ORIGIN);
#if ZOETRA_TOOL_LIBPNG_SHARED
  const std::string writer = loaded_from(reinterpret_cast<const void *>(&png_image_write_to_file));
  std::printf("libpng %s for the PNG files the tool writes%s\n", png_get_libpng_ver(nullptr),
              writer.empty() ? "" : (", loaded from " + writer).c_str());
#else
  std::printf("libpng %s for the PNG files the tool writes, a copy built into the tool\n",
              png_get_libpng_ver(nullptr));
#endif
#if ZOETRA_TOOL_INFLATER_SHARED
  // libzoetra's libdeflate, loaded into the process with it.
  const void *inflater = dlsym(RTLD_DEFAULT, "libdeflate_zlib_decompress_ex");
  const std::string from = inflater != nullptr ? loaded_from(inflater) : std::string();
  std::printf("%s%s\n", ZOETRA_INFLATER, from.empty() ? "" : (", loaded from " + from).c_str());
#else
  std::printf("%s\n", ZOETRA_INFLATER);
#endif
  return kExitOk;
}

}  // namespace zoetra_tool
