// libFuzzer target with a chunk-level mutator of its own (chunk_mutator.h):
// inputs are APNG files that mostly obey the format's rules, so that
// executions reach frame assembly. Every delivered frame is checked against
// an independent model of the same file (expected_frames.h), and so are the
// time stamps, the file's timeline (duration, frame delays, loop count) and
// seeking by time; and a session is checked against the plain path
// (plain_path.h). The first kOptionBytes bytes choose the calls (file or
// memory input, the layout, B,G,R,A, fixed frame durations, a rewind,
// seeks; the session), the rest is the file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "chunk_mutator.h"
#include "depth.h"
#include "expected_frames.h"
#include "frames_input.h"
#include "input_file.h"
#include "plain_path.h"
#include "reference.h"
#include "zoetra.h"

namespace {

using namespace zoetra::fuzz;

constexpr int64_t kFixedFrameDuration = 33333;

struct Options {
  int32_t pixels = ZOETRA_PIXELS_FILE;  // the layout opened with
  bool bgra = false;    // B,G,R,A delivery from the start: the switch, or the fixed layout's order
  bool replay = false;  // rewind and play the frames a second time
  bool fixedDuration = false;
  bool fromMemory = false;  // apiApngLoadMemory instead of a named file
  uint32_t seeks = 0;       // seeks by time after playing, each then played to the end
  uint8_t seekPicks[3] = {};
};

Options decode_options(const uint8_t *b) {
  Options o;
  o.bgra = (b[0] & 0x01) != 0;
  o.replay = (b[0] & 0x02) != 0;
  o.fixedDuration = (b[0] & 0x04) != 0;
  o.fromMemory = (b[0] & 0x08) != 0;
  o.seeks = (b[0] >> 4) % 4;
  switch (b[0] >> 6) {
    case 1: o.pixels = o.bgra ? ZOETRA_PIXELS_BGRA : ZOETRA_PIXELS_RGBA; break;
    case 2:
      o.pixels = o.bgra ? ZOETRA_PIXELS_BGRA_PREMULTIPLIED : ZOETRA_PIXELS_RGBA_PREMULTIPLIED;
      break;
    case 3: o.pixels = ZOETRA_PIXELS_RGBA16; break;
    default: break;
  }
  for (std::size_t i = 0; i < 3; ++i) o.seekPicks[i] = b[1 + i];
  return o;
}

// A broken promise names itself on standard error (seen when a finding is
// run again by hand) and traps.
#define check(promise) ((promise) ? static_cast<void>(0) : broken_promise(#promise, __LINE__))

[[noreturn]] void broken_promise(const char *promise, int line) {
  std::fprintf(stderr, "frames_fuzzer.cpp:%d: broken promise: %s\n", line, promise);
  __builtin_trap();
}

struct Played {
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<int64_t> stamps;
  int32_t last = ZOETRA_OK;
};

bool decodes(const Expectation &e, std::size_t frame) {
  return frame < e.frameStates.size() && e.frameStates[frame] == 1;
}

// Reads to the end (or the error), checking each frame from `first` on
// against the model: pictures, time stamps, and where the frames stop. A
// seek may have placed the handle past a frame that does not decode
// (`first` beyond the frames that decode from the start): from there the
// frames are those a decoder shows that started again at a frame needing
// nothing drawn before it, up to the next that does not decode.
Played play(ApngHandle *handle, const Expectation &e, const Options &o, std::size_t first) {
  Played played;
  const int32_t pictureBytes = apiApngGetPitch(handle) * apiApngGetHeight(handle);
  const int64_t frameDuration = o.fixedDuration ? kFixedFrameDuration : 0;
  const bool modelled = e.wellFormed || e.cutShort;
  const bool pastDamage = first > e.decodable;
  bool known = modelled && e.pixelsKnown;  // the model says what comes next
  std::vector<uint8_t> dest(static_cast<std::size_t>(pictureBytes));
  int64_t delaySum = 0;
  for (std::size_t i = 0; i < first && i < e.delays.size(); ++i) delaySum += e.delays[i];
  for (;;) {
    int32_t size = pictureBytes;
    int64_t stamp = -1;
    const int32_t result = apiApngReadNextFrame(handle, dest.data(), &size, &stamp, frameDuration);
    const std::size_t frame = first + played.pictures.size();
    if (result != ZOETRA_OK) {
      check(result == ZOETRA_END || result == ZOETRA_READ_DECODE_ERROR);
      played.last = result;
      if (known && !pastDamage) {
        // Exactly the frames that decode (as many as acTL counts, in a file
        // cut short), then the end or the error.
        check(frame == std::max(first, std::min<std::size_t>(e.decodable, e.frameCount)));
        check((result == ZOETRA_END) == (e.decodable >= e.frameCount));
      }
      if (known && pastDamage) {
        check(frame == e.frameCount ? result == ZOETRA_END : !decodes(e, frame));
      }
      return played;
    }
    if (modelled) {
      if (!pastDamage) check(frame < e.decodable || !e.pixelsKnown);
      const std::vector<uint8_t> *canvas = nullptr;
      if (frame < e.decodable) {
        canvas = &e.canvases[frame];
      } else if (known && pastDamage) {
        check(frame < e.frameStates.size() && e.frameStates[frame] != 0);
        if (decodes(e, frame) && !e.canvasesAfterDamage[frame].empty()) {
          canvas = &e.canvasesAfterDamage[frame];
        } else {
          // Decoders may differ on this frame, or on one it is drawn over.
          check(!decodes(e, frame) || e.unknownAfterDamage[frame]);
          known = false;
        }
      }
      if (canvas != nullptr) {
        // The model gives the fixed layouts in their own order.
        const bool switched = o.bgra && o.pixels == ZOETRA_PIXELS_FILE;
        const std::vector<uint8_t> expected =
            switched ? zoetra::testing::reference::swapped(*canvas, e.channels) : *canvas;
        check(dest == expected);
      }
      if (frame < e.delays.size()) {
        delaySum += e.delays[frame];
        check(stamp ==
              (o.fixedDuration ? kFixedFrameDuration * static_cast<int64_t>(frame + 1) : delaySum));
      }
    }
    played.pictures.push_back(dest);
    played.stamps.push_back(stamp);
  }
}

// The file's own timeline: loop count, duration and frame delays as the
// chunks give them.
void check_timeline(ApngHandle *handle, const Expectation &e) {
  check(apiApngGetLoopCount(handle) == static_cast<int32_t>(e.plays));
  int64_t duration = 0;
  for (std::size_t i = 0; i < e.delays.size(); ++i) {
    duration += e.delays[i];
    check(apiApngGetFrameDelay(handle, static_cast<int32_t>(i)) == e.delays[i]);
  }
  check(apiApngGetDuration(handle) == duration);
  check(apiApngGetFrameDelay(handle, -1) == ZOETRA_DELAY_BAD_INDEX);
  check(apiApngGetFrameDelay(handle, static_cast<int32_t>(e.delays.size())) ==
        ZOETRA_DELAY_BAD_INDEX);
}

// A time near a frame boundary (just before, on, just after) or inside a
// frame, and the frame on screen then: the first whose time stamp is past
// it (the first frame for times up to 0; none past the duration).
struct SeekTarget {
  int64_t time = 0;
  std::size_t frame = 0;
};

SeekTarget seek_target(const Expectation &e, uint8_t pick) {
  const std::size_t n = e.delays.size();
  const std::size_t boundary = (pick >> 2) % (n + 1);
  int64_t start = 0;
  for (std::size_t i = 0; i < boundary; ++i) start += e.delays[i];
  SeekTarget target;
  switch (pick & 3) {
    case 0: target.time = start - 1; break;
    case 1: target.time = start; break;
    case 2: target.time = start + 1; break;
    default: target.time = start + (boundary < n ? e.delays[boundary] / 2 : 1); break;
  }
  int64_t end = 0;
  target.frame = n;
  for (std::size_t i = 0; i < n; ++i) {
    end += e.delays[i];
    if (target.time <= 0 || end > target.time) {
      target.frame = target.time <= 0 ? 0 : i;
      break;
    }
  }
  return target;
}

// Seeks by time, each followed by the frames from there to the end, as a
// playthrough gives them; a frame on the way that does not decode fails
// the seek, unless decoding starts again after it, at a frame that needs
// nothing drawn before it.
void check_seeks(ApngHandle *handle, const Expectation &e, const Options &o) {
  for (uint32_t k = 0; k < o.seeks; ++k) {
    const SeekTarget target = seek_target(e, o.seekPicks[k]);
    const int32_t result = apiApngSeekTime(handle, target.time, nullptr, nullptr);
    const bool mayFail = target.frame > e.decodable || !e.pixelsKnown;
    if (mayFail && result == ZOETRA_SEEK_TIME_DECODE_ERROR) continue;
    check(result == ZOETRA_OK);
    play(handle, e, o, target.frame);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Every decoded frame prints a trace line.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(uint8_t *data, std::size_t size, std::size_t maxSize,
                                               unsigned seed) {
  const Bytes out = mutate_input(data, size, maxSize, seed);
  std::memcpy(data, out.data(), out.size());
  return out.size();
}

extern "C" std::size_t LLVMFuzzerCustomCrossOver(const uint8_t *first, std::size_t firstSize,
                                                 const uint8_t *second, std::size_t secondSize,
                                                 uint8_t *out, std::size_t maxOutSize,
                                                 unsigned seed) {
  const Bytes crossed = cross_inputs(first, firstSize, second, secondSize, maxOutSize, seed);
  std::memcpy(out, crossed.data(), crossed.size());
  return crossed.size();
}

// What apiApngLoad or apiApngLoadMemory opens, in the layout: apiApngOpen
// without limits.
ApngHandle *open_in_layout(const char *path, const uint8_t *file, std::size_t fileSize,
                           const Options &o) {
  ApngOpenOptions options;
  check(apiApngInitOptions(&options, sizeof options) == ZOETRA_OK);
  if (o.fromMemory) {
    options.data = file;
    options.dataSize = fileSize;
  } else {
    options.path = path;
  }
  options.maxPixels = 0;
  options.maxFrames = 0;
  options.maxBytes = 0;
  options.pixels = o.pixels;
  ApngHandle *handle = nullptr;
  const int32_t status = apiApngOpen(&options, &handle);
  check((status == ZOETRA_OK) == (handle != nullptr));
  return handle;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  if (size < kOptionBytes) return 0;
  const Options o = decode_options(data);
  const uint8_t *file = data + kOptionBytes;
  const std::size_t fileSize = size - kOptionBytes;
  const Expectation e = expect_frames(file, fileSize, o.pixels);
  const char *path = write_input_file(file, fileSize);

  // The option byte no call above reads picks a session for the plain
  // path's oracle, in the layout.
  check_plain_path_agrees(file, fileSize, path, data[4], o.pixels, {data[1], data[2], data[3]});
  ApngHandle *handle = o.pixels != ZOETRA_PIXELS_FILE ? open_in_layout(path, file, fileSize, o)
                       : o.fromMemory ? apiApngLoadMemory(file, fileSize, 0, nullptr, nullptr)
                                      : apiApngLoad(path, 0, nullptr, nullptr);
  if (e.wellFormed && e.defaultImageDecodes) check(handle != nullptr);
  if (handle == nullptr) {
    record_depth("frames", e, false, 0);
    return 0;
  }
  const int32_t width = apiApngGetWidth(handle);
  const int32_t height = apiApngGetHeight(handle);
  const int32_t pitch = apiApngGetPitch(handle);
  if (e.wellFormed || e.cutShort) {
    check(static_cast<uint32_t>(width) == e.width && static_cast<uint32_t>(height) == e.height);
    check(static_cast<uint32_t>(pitch) == e.width * e.pixelBytes);
  }
  if (e.wellFormed) {
    check(static_cast<uint32_t>(apiApngGetFrames(handle)) == e.frameCount);
    check_timeline(handle, e);
  }
  if (static_cast<uint64_t>(pitch) * static_cast<uint64_t>(height) > kModelledCanvasBytes) {
    check(apiApngClose(handle) == ZOETRA_OK);
    record_depth("frames", e, true, 0);
    return 0;
  }

  if (o.pixels != ZOETRA_PIXELS_FILE) {
    check(apiApngGetPixelFormat(handle) == o.pixels);
    check(apiApngSetBGRAFormat(handle) == ZOETRA_BGRA_FIXED_PIXELS);
  } else if (o.bgra) {
    check(apiApngSetBGRAFormat(handle) == ZOETRA_OK);
  }
  const Played first = play(handle, e, o, 0);
  if (o.replay) {
    check(apiApngSeekFrame(handle) == ZOETRA_OK);
    const Played second = play(handle, e, o, 0);
    check(second.pictures == first.pictures && second.stamps == first.stamps &&
          second.last == first.last);
  }
  if (e.wellFormed) check_seeks(handle, e, o);
  check(apiApngClose(handle) == ZOETRA_OK);
  record_depth("frames", e, true, static_cast<int32_t>(first.pictures.size()));
  return 0;
}
