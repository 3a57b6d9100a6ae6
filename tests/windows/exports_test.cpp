// Every function the header declares, found in zoetra.dll with
// GetProcAddress and called through the pointer types a host writes for it.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "catalog.h"
#include "test_support.h"
#include "zoetra.h"

namespace zoetra::testing {
namespace {

// The types a host declares for GetProcAddress, as examples/win_play.c does.
using LoadFn = ApngHandle *(ZOETRA_CALL *)(const char *, int64_t, void *, ApngStopCallback);
using QueryFn = int32_t(ZOETRA_CALL *)(const ApngHandle *);
using HandleFn = int32_t(ZOETRA_CALL *)(ApngHandle *);
using ReadFn = int32_t(ZOETRA_CALL *)(ApngHandle *, uint8_t *, int32_t *, int64_t *, int64_t);
using TotalFn = int64_t(ZOETRA_CALL *)(const char *);
using LoadMemoryFn = ApngHandle *(ZOETRA_CALL *)(const void *, size_t, int64_t, void *,
                                                 ApngStopCallback);
using LengthFn = int64_t(ZOETRA_CALL *)(const ApngHandle *);
using DelayFn = int64_t(ZOETRA_CALL *)(const ApngHandle *, int32_t);
using SeekTimeFn = int32_t(ZOETRA_CALL *)(ApngHandle *, int64_t, void *, ApngStopCallback);
using ViewFn = int32_t(ZOETRA_CALL *)(ApngHandle *, const uint8_t **, int64_t *, int64_t);
using ChangedFn = int32_t(ZOETRA_CALL *)(const ApngHandle *, int32_t *, int32_t *, int32_t *,
                                         int32_t *);
using SwitchFn = int32_t(ZOETRA_CALL *)(ApngHandle *, int32_t);
using InitOptionsFn = int32_t(ZOETRA_CALL *)(ApngOpenOptions *, uint32_t);
using OpenFn = int32_t(ZOETRA_CALL *)(const ApngOpenOptions *, ApngHandle **);
using StatusTextFn = const char *(ZOETRA_CALL *)(int32_t);
using VersionFn = int32_t(ZOETRA_CALL *)(void);
using ProbeFn = int32_t(ZOETRA_CALL *)(const void *, size_t);
using LastFrameFn = int32_t(ZOETRA_CALL *)(const ApngHandle *, int32_t *, int64_t *);
using FileFormatFn = int32_t(ZOETRA_CALL *)(const ApngHandle *, ApngFileFormat *);

// Each tied to the header's declaration, calling convention included: on
// 32-bit Windows a pointer type without __stdcall is another type and stops
// the build here.
static_assert(std::is_same_v<decltype(&apiApngLoad), LoadFn>);
// Functions with the same signature share one pointer type, and a const handle is what sets
// QueryFn apart from HandleFn. These checks therefore prove the shape of a call but not which
// function is meant: a width pointer holding apiApngGetHeight would satisfy them. Telling such
// functions apart is left to the comparison of results in CallsByNameMatchLinkedCalls.
static_assert(std::is_same_v<decltype(&apiApngGetWidth), QueryFn>);
static_assert(std::is_same_v<decltype(&apiApngGetHeight), QueryFn>);
static_assert(std::is_same_v<decltype(&apiApngGetPitch), QueryFn>);
static_assert(std::is_same_v<decltype(&apiApngGetFrames), QueryFn>);
static_assert(std::is_same_v<decltype(&apiApngSetBGRAFormat), HandleFn>);
static_assert(std::is_same_v<decltype(&apiApngReadNextFrame), ReadFn>);
static_assert(std::is_same_v<decltype(&apiApngSeekFrame), HandleFn>);
static_assert(std::is_same_v<decltype(&apiApngGetTotalTime), TotalFn>);
static_assert(std::is_same_v<decltype(&apiApngClose), HandleFn>);
static_assert(std::is_same_v<decltype(&apiApngLoadMemory), LoadMemoryFn>);
static_assert(std::is_same_v<decltype(&apiApngGetLoopCount), QueryFn>);
static_assert(std::is_same_v<decltype(&apiApngGetDuration), LengthFn>);
static_assert(std::is_same_v<decltype(&apiApngGetFrameDelay), DelayFn>);
static_assert(std::is_same_v<decltype(&apiApngSeekTime), SeekTimeFn>);
static_assert(std::is_same_v<decltype(&apiApngReadNextFrameView), ViewFn>);
static_assert(std::is_same_v<decltype(&apiApngGetChangedRect), ChangedFn>);
static_assert(std::is_same_v<decltype(&apiApngSetCopyChangedOnly), SwitchFn>);
static_assert(std::is_same_v<decltype(&apiApngInitOptions), InitOptionsFn>);
static_assert(std::is_same_v<decltype(&apiApngOpen), OpenFn>);
static_assert(std::is_same_v<decltype(&apiApngStatusText), StatusTextFn>);
static_assert(std::is_same_v<decltype(&apiApngGetVersion), VersionFn>);
static_assert(std::is_same_v<decltype(&apiApngProbe), ProbeFn>);
static_assert(std::is_same_v<decltype(&apiApngGetPixelFormat), QueryFn>);
static_assert(std::is_same_v<decltype(&apiApngGetLastFrame), LastFrameFn>);
static_assert(std::is_same_v<decltype(&apiApngGetFileFormat), FileFormatFn>);
#if defined(__i386__)
// The reverse check: if the compiler treated both conventions as one type, the assertions above
// would hold whatever the header said. It is limited to 32-bit x86 because x64 Windows has a
// single convention, where the two types are the same and this would stop the build.
static_assert(!std::is_same_v<decltype(&apiApngGetWidth), int32_t (*)(const ApngHandle *)>,
              "the check tells the calling conventions apart");
#endif

// The library's functions as typed pointers, a host's table of them.
struct Functions {
  // The order of these fields is part of the contract, because kLinked fills them by position.
  // Moving one past a neighbour of another type breaks the build, but swapping two of the same
  // type, such as width and height, compiles and silently changes what pass calls.
  LoadFn load = nullptr;
  QueryFn width = nullptr;
  QueryFn height = nullptr;
  QueryFn pitch = nullptr;
  QueryFn frames = nullptr;
  HandleFn bgra = nullptr;
  ReadFn read = nullptr;
  HandleFn seek = nullptr;
  TotalFn total = nullptr;
  HandleFn close = nullptr;
  LoadMemoryFn loadMemory = nullptr;
  QueryFn loops = nullptr;
  LengthFn duration = nullptr;
  DelayFn delay = nullptr;
  SeekTimeFn seekTime = nullptr;
  ViewFn view = nullptr;
  ChangedFn changed = nullptr;
  SwitchFn copyChangedOnly = nullptr;
  InitOptionsFn initOptions = nullptr;
  OpenFn open = nullptr;
  StatusTextFn statusText = nullptr;
  VersionFn version = nullptr;
  ProbeFn probe = nullptr;
  QueryFn pixelFormat = nullptr;
  LastFrameFn lastFrame = nullptr;
  FileFormatFn fileFormat = nullptr;
};

// zoetra.dll's functions, found by name.
struct Exports : Functions {
  // Holds a name only when its lookup succeeded, so the set can be compared with the header's list
  // in both directions.
  std::set<std::string> bound;  // the names found above

  // A failed lookup is not reported here: the field stays null and the name stays out of bound,
  // which leaves the tests to decide. A function added to the header needs a field in Functions, a
  // line here and an entry at the same position in kLinked.
  explicit Exports(HMODULE dll) {
    find(dll, "apiApngLoad", load);
    find(dll, "apiApngGetWidth", width);
    find(dll, "apiApngGetHeight", height);
    find(dll, "apiApngGetPitch", pitch);
    find(dll, "apiApngGetFrames", frames);
    find(dll, "apiApngSetBGRAFormat", bgra);
    find(dll, "apiApngReadNextFrame", read);
    find(dll, "apiApngSeekFrame", seek);
    find(dll, "apiApngGetTotalTime", total);
    find(dll, "apiApngClose", close);
    find(dll, "apiApngLoadMemory", loadMemory);
    find(dll, "apiApngGetLoopCount", loops);
    find(dll, "apiApngGetDuration", duration);
    find(dll, "apiApngGetFrameDelay", delay);
    find(dll, "apiApngSeekTime", seekTime);
    find(dll, "apiApngReadNextFrameView", view);
    find(dll, "apiApngGetChangedRect", changed);
    find(dll, "apiApngSetCopyChangedOnly", copyChangedOnly);
    find(dll, "apiApngInitOptions", initOptions);
    find(dll, "apiApngOpen", open);
    find(dll, "apiApngStatusText", statusText);
    find(dll, "apiApngGetVersion", version);
    find(dll, "apiApngProbe", probe);
    find(dll, "apiApngGetPixelFormat", pixelFormat);
    find(dll, "apiApngGetLastFrame", lastFrame);
    find(dll, "apiApngGetFileFormat", fileFormat);
  }

  // F is deduced from the field passed in, so the cast takes the field's type and nothing here
  // ties the name to it. The static assertions above are what tie each type to its declaration.
  template <typename F>
  void find(HMODULE dll, const char *name, F &function) {
    // GetProcAddress returns one generic function pointer type.
    function = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(dll, name)));
    if (function != nullptr) bound.insert(name);
  }
};

// Splits the build's comma-separated list, so "a,b" gives two names. Nothing is trimmed: a space
// after a comma would become part of the name and make its lookup fail.
std::vector<std::string> header_functions() {
  std::vector<std::string> names;
  std::stringstream list(ZOETRA_HEADER_FUNCTIONS);
  for (std::string name; std::getline(list, name, ',');) names.push_back(name);
  return names;
}

TEST(WindowsExports, EveryHeaderFunctionIsFoundAndTyped) {
  // GetModuleHandleA neither loads the library nor adds a reference, so it finds the copy this
  // program already has through its import library, and there is nothing to free.
  const HMODULE dll = GetModuleHandleA("zoetra.dll");
  ASSERT_NE(dll, nullptr);
  const Exports exports(dll);
  const std::vector<std::string> names = header_functions();
  // With an empty list the loop below would check nothing.
  ASSERT_FALSE(names.empty());
  for (const std::string &name : names) {
    EXPECT_NE(GetProcAddress(dll, name.c_str()), nullptr) << name << " is not exported";
    // Being exported is not enough: a new header function that Exports does not look up fails
    // here, which keeps this file in step with the header.
    EXPECT_EQ(exports.bound.count(name), 1U)
        << name << " has no typed pointer in this test: add it to Exports";
  }
  // Every listed name was looked for in bound above, so equal counts also rule out the opposite
  // case, a name bound in Exports that the header's list lacks.
  EXPECT_EQ(exports.bound.size(), names.size());
}

// What one pass over a file returns, call by call.
struct Pass {
  // Statuses, sizes, times and poll counts all go into one list, widened to 64 bits. Only the
  // position tells what a value is, so two passes compare meaningfully because they run the same
  // code in the same order.
  std::vector<int64_t> results;
  std::vector<DeliveredFrame> frames;
};

int32_t ZOETRA_CALL stop_at_second_poll(void *context) {
  // Answers 1 at the second poll alone: the counter goes 1, 2, 3 and the answers are 0, 1, 0.
  // Later polls are still counted, so the recorded number shows whether polling went on after the
  // stop.
  return ++*static_cast<int *>(context) == 2;
}

// Opens at a start time with a stop callback, reads everything, rewinds,
// reads in B,G,R,A with fixed durations; opens the file from memory, asks
// for its timeline and seeks by time; asks what the file is; and tries
// every null handle.
Pass pass(const Functions &api, const std::string &file) {
  Pass p;
  int polls = 0;
  p.results.push_back(api.total(file.c_str()));
  ApngHandle *h = api.load(file.c_str(), 100000, &polls, stop_at_second_poll);
  p.results.push_back(polls);
  // The poll count is stored before this return, so a failed open still leaves something to
  // compare. The lists are then just shorter, and the test's minimum frame count notices when both
  // passes end here.
  if (h == nullptr) return p;
  // This size also serves the handles opened further down, since they all come from the same file.
  const int32_t bytes = api.pitch(h) * api.height(h);
  p.results.insert(p.results.end(), {api.width(h), api.height(h), api.pitch(h), api.frames(h)});
  std::vector<uint8_t> picture(static_cast<std::size_t>(bytes));
  // The rewind and the switch to B,G,R,A stand at the end of the body, so those after round 0
  // prepare round 1. Those after round 1 repeat both calls on a handle that is already switched.
  for (int round = 0; round < 2; ++round) {
    for (;;) {
      // The size is passed by pointer, so it is set again before each read rather than trusting
      // what the previous call left in it.
      int32_t size = bytes;
      int64_t pts = 0;
      const int32_t r = api.read(h, picture.data(), &size, &pts, round == 0 ? 0 : 40000);
      // Stored before the check, so the status that ends the round is compared as well.
      p.results.push_back(r);
      if (r != ZOETRA_OK) break;
      p.frames.push_back({picture, pts});
    }
    p.results.push_back(api.seek(h));
    p.results.push_back(api.bgra(h));
  }
  p.results.push_back(api.close(h));

  // The file from memory, its timeline, and seeks by time with and without
  // a stop callback.
  const fixtures::Bytes contents = fixtures::read_file(file);
  // The callback compares the running count with 2, so a count left over from the load above would
  // keep it from stopping at the right poll.
  polls = 0;
  // The bytes in contents live until pass returns, which is longer than this handle stays open.
  h = api.loadMemory(contents.data(), contents.size(), 100000, &polls, stop_at_second_poll);
  p.results.push_back(polls);
  if (h == nullptr) return p;
  // Asks for the first and last frame's delay and for index -1, which lies before the first. The
  // answers are not judged here; they only have to agree between the two passes.
  p.results.insert(p.results.end(), {api.loops(h), api.duration(h), api.delay(h, 0),
                                     api.delay(h, api.frames(h) - 1), api.delay(h, -1)});
  // Seeks forward, back to the start, then to the last time inside the timeline: a duration of
  // 300000 gives 299999. The int64_t braces give all three values one type, which the braced list
  // needs.
  for (const int64_t time : {int64_t{250000}, int64_t{0}, api.duration(h) - 1}) {
    polls = 0;
    p.results.push_back(api.seekTime(h, time, &polls, stop_at_second_poll));
    p.results.push_back(polls);
    int32_t size = bytes;
    int64_t pts = 0;
    // The callback may have cut the seek short, so this read records where the handle really
    // stands afterwards. The seek that follows has no callback to stop it.
    p.results.push_back(api.read(h, picture.data(), &size, &pts, 0));
    p.frames.push_back({picture, pts});
    p.results.push_back(api.seekTime(h, time, nullptr, nullptr));
  }
  p.results.push_back(api.close(h));

  // Views, the changed rectangle, and copying only what changed.
  h = api.load(file.c_str(), 0, nullptr, nullptr);
  if (h == nullptr) return p;
  ApngFileFormat format{};
  // A braced list is evaluated from left to right, so fileFormat fills format before its fields
  // are read. Ordinary function arguments would not guarantee that order.
  p.results.insert(p.results.end(),
                   {api.fileFormat(h, &format), format.colorType, format.bitDepth,
                    format.transparency, format.interlaced, api.fileFormat(h, nullptr)});
  // Has to come before the loop, whose reads depend on it. From here on picture carries its
  // contents from one read to the next, so it must stay the same buffer and not be cleared in
  // between.
  p.results.push_back(api.copyChangedOnly(h, 1));
  for (int frame = 0;; ++frame) {
    int64_t pts = 0;
    int32_t r = 0;
    // Frames 0, 2, 4 come as views and 1, 3, 5 as copies, so both ways of reading take turns on
    // one handle.
    if (frame % 2 == 0) {
      const uint8_t *pixels = nullptr;
      r = api.view(h, &pixels, &pts, 0);
      // The view points at memory that pass does not own, so the pixels are copied out before the
      // next call on the handle.
      if (r == ZOETRA_OK) p.frames.push_back({std::vector<uint8_t>(pixels, pixels + bytes), pts});
    } else {
      int32_t size = bytes;
      r = api.read(h, picture.data(), &size, &pts, 0);
      if (r == ZOETRA_OK) p.frames.push_back({picture, pts});
    }
    p.results.push_back(r);
    if (r != ZOETRA_OK) break;
    int32_t x = 0, y = 0, w = 0, hgt = 0;
    // The changed call comes first in the list for the same reason as fileFormat above: the four
    // values are read only after it has run. It is asked only after a delivered frame.
    p.results.insert(p.results.end(), {api.changed(h, &x, &y, &w, &hgt), x, y, w, hgt});
  }
  p.results.push_back(api.close(h));

  int32_t size = 0;
  p.results.insert(
      p.results.end(),
      {api.width(nullptr), api.height(nullptr), api.pitch(nullptr), api.frames(nullptr),
       api.bgra(nullptr), api.read(nullptr, nullptr, &size, nullptr, 0), api.seek(nullptr),
       api.close(nullptr), api.loops(nullptr), api.duration(nullptr), api.delay(nullptr, 0),
       api.seekTime(nullptr, 0, nullptr, nullptr), api.view(nullptr, nullptr, nullptr, 0),
       api.changed(nullptr, nullptr, nullptr, nullptr, nullptr), api.copyChangedOnly(nullptr, 0),
       api.fileFormat(nullptr, nullptr)});
  // A handle's address means nothing to the other pass, so the outcome of the null test is stored
  // instead, as 1 or 0.
  p.results.push_back(api.loadMemory(nullptr, 0, 0, nullptr, nullptr) == nullptr);
  return p;
}

// The same calls through the import library, as a linked host makes them.
const Functions kLinked{apiApngLoad,           apiApngGetWidth,
                        apiApngGetHeight,      apiApngGetPitch,
                        apiApngGetFrames,      apiApngSetBGRAFormat,
                        apiApngReadNextFrame,  apiApngSeekFrame,
                        apiApngGetTotalTime,   apiApngClose,
                        apiApngLoadMemory,     apiApngGetLoopCount,
                        apiApngGetDuration,    apiApngGetFrameDelay,
                        apiApngSeekTime,       apiApngReadNextFrameView,
                        apiApngGetChangedRect, apiApngSetCopyChangedOnly,
                        apiApngInitOptions,    apiApngOpen,
                        apiApngStatusText,     apiApngGetVersion,
                        apiApngProbe,          apiApngGetPixelFormat,
                        apiApngGetLastFrame,   apiApngGetFileFormat};

TEST(WindowsExports, CallsByNameMatchLinkedCalls) {
  const Exports exports(GetModuleHandleA("zoetra.dll"));
  // Stops the test before pass would call through a null pointer.
  ASSERT_NE(exports.load, nullptr);
  TempDir dir;
  for (const char *name :
       {"rgba8", "dispose_previous_blend_over", "palette8_trns", "grey_alpha16"}) {
    SCOPED_TRACE(name);
    fixtures::Animation animation;
    for (const auto &f : fixtures::all_fixtures()) {
      if (f.name == name) animation = f.animation;
    }
    const std::string file =
        dir.write(std::string(name) + ".png", fixtures::encode_apng(animation));
    const Pass byName = pass(exports, file);
    const Pass linked = pass(kLinked, file);
    // Two passes that failed in the same way would compare equal, so this makes sure that pictures
    // were really delivered.
    EXPECT_GT(byName.frames.size(), 2U);
    EXPECT_EQ(byName.results, linked.results);
    // An assertion rather than an expectation, because the loop indexes both lists by the length
    // of one.
    ASSERT_EQ(byName.frames.size(), linked.frames.size());
    for (std::size_t i = 0; i < linked.frames.size(); ++i) {
      EXPECT_EQ(byName.frames[i].pts, linked.frames[i].pts) << "frame " << i;
      EXPECT_EQ(byName.frames[i].pixels, linked.frames[i].pixels) << "frame " << i;
    }
  }
}

}  // namespace
}  // namespace zoetra::testing
