// zoetra.dll as Windows hosts meet it: loaded and unloaded at run time, its
// functions found by their plain names, its trace lines on stdout.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

#include "apng_writer.h"
#include "test_support.h"
#include "zoetra.h"

namespace zoetra::testing {
namespace {

using fixtures::Animation;
using fixtures::Bytes;

std::string module_path(HMODULE module) {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
  if (length == 0 || length == MAX_PATH) throw std::runtime_error("GetModuleFileNameA failed");
  return std::string(path, length);
}

// Windows' loader wants backslashes.
std::string native(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// Three RGBA frames; the second lasts 65,535 s, so that the time stamps
// after it pass 2^32 us.
Bytes three_frames() {
  Animation a;
  a.width = 4;
  a.height = 4;
  fixtures::Frame f0 = solid_frame(a, 4, 4, {10, 20, 30, 255});
  fixtures::Frame f1 = solid_frame(a, 2, 2, {200, 100, 0, 255});
  f1.x = 1;
  f1.y = 1;
  f1.delayNum = 65535;
  f1.delayDen = 1;
  fixtures::Frame f2 = solid_frame(a, 1, 1, {1, 2, 3, 255});
  f2.delayNum = 3;
  f2.delayDen = 100;
  a.frames = {f0, f1, f2};
  return encode_apng(a);
}
const int64_t kDelayStamps[] = {100000, 65535100000, 65535130000};

// The functions of one loaded copy of the library, found by name.
struct Functions {
  decltype(&apiApngLoad) load = nullptr;
  decltype(&apiApngGetFrames) frames = nullptr;
  decltype(&apiApngReadNextFrame) read = nullptr;
  decltype(&apiApngClose) close = nullptr;
};

template <typename F>
void find(HMODULE dll, const char *name, F &function) {
  // GetProcAddress returns one generic function pointer type.
  function = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(dll, name)));
  EXPECT_NE(function, nullptr) << name;
}

// Each round loads a copy of the DLL as a module of its own, so that
// FreeLibrary really unloads it: its static objects, the module object among
// them, are constructed at every load and destroyed at every unload, and the
// library still plays a file afterwards.
TEST(WindowsDll, LoadsPlaysAndUnloadsRepeatedly) {
  TempDir dir;
  const HMODULE linked = GetModuleHandleA("zoetra.dll");
  ASSERT_NE(linked, nullptr);
  const std::string copy = native(dir.path("zoetra-reloaded.dll"));
  ASSERT_TRUE(CopyFileA(module_path(linked).c_str(), copy.c_str(), FALSE));
  const std::string file = dir.write("three.png", three_frames());

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const HMODULE dll = LoadLibraryA(copy.c_str());
    ASSERT_NE(dll, nullptr);
    ASSERT_NE(dll, linked);
    Functions f;
    find(dll, "apiApngLoad", f.load);
    find(dll, "apiApngGetFrames", f.frames);
    find(dll, "apiApngReadNextFrame", f.read);
    find(dll, "apiApngClose", f.close);
    ASSERT_FALSE(HasFailure());

    ApngHandle *handle = f.load(file.c_str(), 0, nullptr, nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(f.frames(handle), 3);
    std::vector<uint8_t> picture(64);
    for (const int64_t expected : kDelayStamps) {
      int32_t size = 64;
      int64_t pts = 0;
      ASSERT_EQ(f.read(handle, picture.data(), &size, &pts, 0), ZOETRA_OK);
      EXPECT_EQ(pts, expected);
    }
    EXPECT_EQ(picture[0], 1);                 // the last frame's pixel
    EXPECT_EQ(picture[(1 * 4 + 1) * 4], 200);  // the second frame's, kept
    EXPECT_EQ(picture[3 * 4 * 4 + 3 * 4], 10);  // the first frame's
    EXPECT_EQ(f.close(handle), ZOETRA_OK);

    ASSERT_TRUE(FreeLibrary(dll));
    EXPECT_EQ(GetModuleHandleA(copy.c_str()), nullptr);
  }
}

struct HostRun {
  DWORD exitCode = 0;
  std::string out;
  std::string err;
};

// Runs the example host from beside this program, its stdout and stderr
// going to files.
HostRun run_win_play(const TempDir &dir, const std::string &arguments) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const std::string outPath = dir.path("stdout.txt");
  const std::string errPath = dir.path("stderr.txt");
  HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE err = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot create the output files");
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  const std::string program = module_path(nullptr);
  const std::string folder = program.substr(0, program.find_last_of('\\') + 1);
  std::string command = "\"" + folder + ZOETRA_WIN_PLAY + "\" " + arguments;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  CloseHandle(out);
  CloseHandle(err);
  if (!started) throw std::runtime_error("cannot start " + command);
  WaitForSingleObject(process.hProcess, INFINITE);
  HostRun run;
  GetExitCodeProcess(process.hProcess, &run.exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  const Bytes outBytes = fixtures::read_file(outPath);
  const Bytes errBytes = fixtures::read_file(errPath);
  run.out.assign(outBytes.begin(), outBytes.end());
  run.err.assign(errBytes.begin(), errBytes.end());
  return run;
}

std::string trace(int64_t pts) { return "  apiApngReadNextFrame  pts = " + std::to_string(pts) + " \n"; }

std::string skipped(int64_t pts) {
  return "apiLoadapng  apiApngReadNextFrame  pts = " + std::to_string(pts) + " \n";
}

// A host that keeps stdout in binary mode receives the library's trace
// lines byte for byte as on Linux: "\n" alone, 64-bit time stamps whole.
TEST(WindowsDll, HostReceivesTheTraceLinesAsWritten) {
  const std::string loop = trace(kDelayStamps[0]) + trace(kDelayStamps[1]) + trace(kDelayStamps[2]);
  // apiApngGetTotalTime decodes the first frame at 88,000 us.
  const std::string total = trace(88000);
  const struct {
    const char *name;
    const char *startTime;
    std::string out;
    const char *report;
  } cases[] = {
      {"from the start", "0", loop + loop + total, "played 3, then 3 after rewinding"},
      // Two frames skipped at 88,000 us each; the first falls short of the
      // start time, the second reaches it.
      {"from 150,000 us", "150000", trace(88000) + skipped(88000) + trace(176000) +
                                        trace(kDelayStamps[2]) + loop + total,
       "played 1, then 3 after rewinding"},
  };
  TempDir dir;
  const std::string file = dir.write("three.png", three_frames());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const HostRun run = run_win_play(dir, "\"" + file + "\" " + c.startTime);
    EXPECT_EQ(run.exitCode, 0U) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_NE(run.err.find(c.report), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("last pts 65535130000; total 264000"), std::string::npos) << run.err;
  }
}

// The module object's own lines, as a debugger of a host sees them between
// the loader's events. Runs the module host (beside this program) as a
// debuggee and returns, in order, its debug strings and zoetra.dll's load
// and unload.
struct Watched {
  std::vector<std::string> events;
  DWORD exitCode = 0;
};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

Watched watch_module_host(const std::string &arguments) {
  const std::string program = module_path(nullptr);
  const std::string folder = program.substr(0, program.find_last_of('\\') + 1);
  std::string command = "\"" + folder + ZOETRA_MODULE_HOST + "\" " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS,
                      nullptr, nullptr, &startup, &process)) {
    throw std::runtime_error("cannot start " + command);
  }
  Watched watched;
  void *zoetraBase = nullptr;
  for (bool running = true; running;) {
    DEBUG_EVENT e{};
    if (!WaitForDebugEvent(&e, 60000)) throw std::runtime_error("the module host hangs");
    DWORD status = DBG_CONTINUE;
    switch (e.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        if (e.u.CreateProcessInfo.hFile != nullptr) CloseHandle(e.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT: {
        char name[MAX_PATH] = "";
        if (e.u.LoadDll.hFile != nullptr) {
          GetFinalPathNameByHandleA(e.u.LoadDll.hFile, name, MAX_PATH, 0);
          CloseHandle(e.u.LoadDll.hFile);
        }
        const std::string file = lower(name);
        if (file.size() >= 10 && file.compare(file.size() - 10, 10, "zoetra.dll") == 0) {
          zoetraBase = e.u.LoadDll.lpBaseOfDll;
          watched.events.push_back("[zoetra.dll loaded]");
        }
        break;
      }
      case UNLOAD_DLL_DEBUG_EVENT:
        if (zoetraBase != nullptr && e.u.UnloadDll.lpBaseOfDll == zoetraBase) {
          watched.events.push_back("[zoetra.dll unloaded]");
        }
        break;
      case OUTPUT_DEBUG_STRING_EVENT: {
        const OUTPUT_DEBUG_STRING_INFO &info = e.u.DebugString;
        std::string text(info.nDebugStringLength, '\0');
        SIZE_T got = 0;
        ReadProcessMemory(process.hProcess, info.lpDebugStringData, text.data(), text.size(), &got);
        text.resize(got);
        while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
        if (text.rfind("host: ", 0) == 0 || text.rfind("zoetra: ", 0) == 0) watched.events.push_back(text);
        break;
      }
      case EXCEPTION_DEBUG_EVENT:
        // The loader's initial breakpoint is the debugger's to continue;
        // anything else goes back to the host.
        if (e.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
          status = DBG_EXCEPTION_NOT_HANDLED;
        }
        break;
      case EXIT_PROCESS_DEBUG_EVENT:
        watched.exitCode = e.u.ExitProcess.dwExitCode;
        running = false;
        break;
      default:
        break;
    }
    ContinueDebugEvent(e.dwProcessId, e.dwThreadId, status);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return watched;
}

// The module object is constructed while zoetra.dll loads, before
// LoadLibrary returns, and destroyed while it unloads: by FreeLibrary, or
// at the end of a host that never unloads it.
TEST(WindowsDll, ModuleObjectLivesFromLoadToUnload) {
  TempDir dir;
  const std::string file = dir.write("three.png", three_frames());
  const std::string dll = native(module_path(GetModuleHandleA("zoetra.dll")));
  const struct {
    const char *name;
    const char *ending;
    std::vector<std::string> events;
  } cases[] = {
      {"FreeLibrary", "",
       {"host: loading", "[zoetra.dll loaded]", "zoetra: module object constructed", "host: loaded",
        "host: played", "host: unloading", "zoetra: module object destroyed",
        "[zoetra.dll unloaded]", "host: unloaded"}},
      {"process exit", " exit",
       {"host: loading", "[zoetra.dll loaded]", "zoetra: module object constructed", "host: loaded",
        "host: played", "host: exiting", "zoetra: module object destroyed"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Watched watched = watch_module_host("\"" + dll + "\" \"" + file + "\"" + c.ending);
    EXPECT_EQ(watched.exitCode, 0U);
    EXPECT_EQ(watched.events, c.events);
  }
}

}  // namespace
}  // namespace zoetra::testing
