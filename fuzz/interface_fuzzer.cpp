// libFuzzer target: one input drives the whole interface. The first
// kOptionBytes bytes choose the calls (file, memory or a host's stream as
// the input, worker threads or not, the layout, seeks to times they pick),
// the rest is the file. Besides the sanitizers' findings, any break of the
// interface's promises traps, and so does a session that frames inflated
// whole give otherwise than the plain path (plain_path.h).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <vector>

#include "depth.h"
#include "input_file.h"
#include "plain_path.h"
#include "zoetra.h"

namespace {

constexpr std::size_t kOptionBytes = 8;
constexpr int64_t kNominalFrameDuration = 88000;
// Pictures above this are opened and closed but not read: a tiny file may
// claim a canvas of up to 2 GiB, and copying that out is not a finding.
constexpr int64_t kReadablePictureBytes = int64_t{16} << 20;
constexpr int64_t kDurations[] = {0, kNominalFrameDuration, -5, 33333, INT64_MAX / 3, 1};
constexpr int32_t kLayouts[] = {ZOETRA_PIXELS_FILE,
                                ZOETRA_PIXELS_RGBA,
                                ZOETRA_PIXELS_BGRA,
                                ZOETRA_PIXELS_RGBA_PREMULTIPLIED,
                                ZOETRA_PIXELS_BGRA_PREMULTIPLIED,
                                ZOETRA_PIXELS_RGBA16};

struct Options {
  int64_t startTime = 0;    // > 0: open with pre-roll to this time stamp
  int32_t stopAtPoll = -1;  // >= 0: the stop callback says stop at this poll
  bool bgra = false;        // B,G,R,A from the start
  bool bgraAfterFirstPass = false;
  bool totalTime = false;  // also ask for the file's total time
  bool smallBufferProbe = false;
  bool nullPts = false;     // pass no time stamp pointer
  int32_t closeAfter = -1;  // >= 0: close after this many frames of the last pass
  int64_t frameDuration = 0;
  int32_t passes = 1;         // passes over the frames, a rewind before each after the first
  int32_t extraReads = 0;     // reads after the end or an error
  bool fromMemory = false;    // open the host's bytes instead of the file
  bool fromStream = false;    // ... through a host's stream (with its seek callback)
  bool forwardsOnly = false;  // ... through a host's stream without a seek callback
  int32_t streamChunk = 0;    // the most bytes one read of the stream hands over
  int32_t seeks = 0;          // apiApngSeekTime calls after the passes
  uint32_t seekSeed = 0;      // picks their times
  int32_t readPattern = 0;    // of the first pass; each later pass takes the next
  bool copyChangedOnly = false;
  bool threaded = false;                // a file or memory opened with worker threads
  int32_t pixels = ZOETRA_PIXELS_FILE;  // the layout every open asks for
};

// How a pass reads its frames: copies, views, or the two taking turns.
enum : int32_t { kCopies = 0, kViews = 1, kViewFirst = 2, kCopyFirst = 3, kPatterns = 4 };

bool by_view(int32_t pattern, std::size_t frame) {
  switch (pattern) {
    case kViews: return true;
    case kViewFirst: return frame % 2 == 0;
    case kCopyFirst: return frame % 2 == 1;
    default: return false;
  }
}

Options decode_options(const uint8_t *b) {
  Options o;
  const uint8_t flags = b[0];
  if ((flags & 0x01) != 0) o.startTime = (int64_t{b[1]} + 1) * (kNominalFrameDuration / 4);
  if ((flags & 0x02) != 0) o.stopAtPoll = b[2] & 0x0F;
  o.bgra = (flags & 0x04) != 0;
  o.bgraAfterFirstPass = (flags & 0x08) != 0;
  o.totalTime = (flags & 0x10) != 0;
  if ((flags & 0x20) != 0) o.closeAfter = b[2] >> 4;
  o.smallBufferProbe = (flags & 0x40) != 0;
  o.nullPts = (flags & 0x80) != 0;
  o.frameDuration = kDurations[b[3] % std::size(kDurations)];
  o.passes = 1 + b[4] % 4;
  o.extraReads = (b[4] >> 2) % 4;
  o.fromStream = (b[4] & 0x10) != 0;
  o.forwardsOnly = o.fromStream && (b[4] & 0x20) != 0;
  static const int32_t kChunks[] = {1, 3, 4096, INT32_MAX};
  o.streamChunk = kChunks[b[4] >> 6];
  o.fromMemory = (b[5] & 0x01) != 0;
  o.seeks = (b[5] >> 1) % 8;
  o.seekSeed = b[6];
  o.readPattern = (b[5] >> 4) % kPatterns;
  o.copyChangedOnly = (b[5] & 0x40) != 0;
  o.threaded = !o.fromStream && (b[5] & 0x80) != 0;
  o.pixels = kLayouts[b[7] % std::size(kLayouts)];
  return o;
}

void check(bool promise) {
  if (!promise) __builtin_trap();
}

struct StopState {
  int32_t polls = 0;
  int32_t stopAt = -1;
};

int32_t ZOETRA_CALL stop_after_polls(void *context) {
  auto *state = static_cast<StopState *>(context);
  return state->polls++ == state->stopAt ? 1 : 0;
}

// The host's stream over the input's bytes, in reads of at most `chunk`.
struct Stream {
  const uint8_t *data = nullptr;
  std::size_t size = 0;
  std::size_t position = 0;
  int32_t chunk = INT32_MAX;

  static int32_t ZOETRA_CALL read(void *context, uint8_t *dest, int32_t wanted) {
    auto *s = static_cast<Stream *>(context);
    std::size_t n = static_cast<std::size_t>(wanted < s->chunk ? wanted : s->chunk);
    if (n > s->size - s->position) n = s->size - s->position;
    std::copy(s->data + s->position, s->data + s->position + n, dest);
    s->position += n;
    return static_cast<int32_t>(n);
  }
  // Refuses to go past the end, as some hosts' streams do.
  static int32_t ZOETRA_CALL seek(void *context, int64_t offset) {
    auto *s = static_cast<Stream *>(context);
    if (offset < 0 || static_cast<uint64_t>(offset) > s->size) return -1;
    s->position = static_cast<std::size_t>(offset);
    return 0;
  }
  static int64_t ZOETRA_CALL size_of(void *context) {
    return static_cast<int64_t>(static_cast<Stream *>(context)->size);
  }
};

// apiApngOpen of the input `options` names, with apiApngLoad's start time
// and stop callback and no limits, so that it opens what apiApngLoad and
// apiApngLoadMemory open; every refusal is a status code of the library's.
ApngHandle *open_as_load(ApngOpenOptions &options, int64_t startTime, void *stopContext,
                         ApngStopCallback stopCallback) {
  options.startTime = startTime;
  options.stopContext = stopContext;
  options.stopCallback = stopCallback;
  options.maxPixels = 0;
  options.maxFrames = 0;
  options.maxBytes = 0;
  ApngHandle *handle = nullptr;
  const int32_t status = apiApngOpen(&options, &handle);
  check((status == ZOETRA_OK) == (handle != nullptr));
  check(status == ZOETRA_OK ||
        (status < 0 && (static_cast<uint32_t>(status) & 0xFFFFU) == 0xFFF2U));
  return handle;
}

// The stream, read through its callbacks, seekable or forwards only.
ApngHandle *open_stream(Stream &stream, bool seekable, int32_t pixels, int64_t startTime,
                        void *stopContext, ApngStopCallback stopCallback) {
  ApngOpenOptions options;
  check(apiApngInitOptions(&options, sizeof options) == ZOETRA_OK);
  options.pixels = pixels;
  options.read = Stream::read;
  options.seek = seekable ? Stream::seek : nullptr;
  // Told for some, to be found at the end for the others.
  options.size = stream.chunk == 4096 ? Stream::size_of : nullptr;
  options.streamContext = &stream;
  return open_as_load(options, startTime, stopContext, stopCallback);
}

// The file or the memory in the layout, on `threads` threads: what
// apiApngLoad and apiApngLoadMemory open, in the file's own layout, on one.
ApngHandle *open_input(const char *path, const uint8_t *data, std::size_t size, bool fromMemory,
                       int32_t threads, int32_t pixels, int64_t startTime, void *stopContext,
                       ApngStopCallback stopCallback) {
  if (threads == 1 && pixels == ZOETRA_PIXELS_FILE) {
    return fromMemory ? apiApngLoadMemory(data, size, startTime, stopContext, stopCallback)
                      : apiApngLoad(path, startTime, stopContext, stopCallback);
  }
  ApngOpenOptions options;
  check(apiApngInitOptions(&options, sizeof options) == ZOETRA_OK);
  if (fromMemory) {
    options.data = data;
    options.dataSize = size;
  } else {
    options.path = path;
  }
  options.threads = threads;
  options.pixels = pixels;
  return open_as_load(options, startTime, stopContext, stopCallback);
}

// The file on one thread, in the layout: what every other open is compared with.
ApngHandle *open_file(const char *path, int32_t pixels) {
  return open_input(path, nullptr, 0, false, 1, pixels, 0, nullptr, nullptr);
}

// apiApngSetBGRAFormat, refused in a fixed layout; whether red and blue are
// exchanged from now on.
bool switch_to_bgra(ApngHandle *handle, int32_t pixels) {
  const bool fixed = pixels != ZOETRA_PIXELS_FILE;
  check(apiApngSetBGRAFormat(handle) == (fixed ? ZOETRA_BGRA_FIXED_PIXELS : ZOETRA_OK));
  check(!fixed || apiApngGetPixelFormat(handle) == pixels);
  return !fixed;
}

uint64_t fnv1a(const std::vector<uint8_t> &bytes) {
  uint64_t hash = 14695981039346656037ULL;
  for (uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211ULL;
  return hash;
}

int64_t expected_fixed_stamp(int32_t frames, int64_t duration) {
  return duration > INT64_MAX / frames ? INT64_MAX : frames * duration;
}

// What one pass over the frames saw.
struct Pass {
  std::vector<uint64_t> pictures;
  std::vector<int64_t> stamps;
  int32_t last = ZOETRA_OK;
  bool fromStart = true;  // began at the first frame
  bool bgra = false;
  bool closedEarly = false;
};

// The changed rectangle lies in the canvas and holds every pixel that
// differs from the picture before; without one before it (the first
// picture after opening, a rewind or a seek) it is the whole canvas.
void check_changed_rect(ApngHandle *handle, const std::vector<uint8_t> *before,
                        const std::vector<uint8_t> &after) {
  const int32_t width = apiApngGetWidth(handle);
  const int32_t height = apiApngGetHeight(handle);
  const int32_t channels = apiApngGetPitch(handle) / width;
  int32_t x = -1, y = -1, w = -1, h = -1;
  check(apiApngGetChangedRect(handle, &x, &y, &w, &h) == ZOETRA_OK);
  check(x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= width && y + h <= height);
  if (before == nullptr) {
    check(x == 0 && y == 0 && w == width && h == height);
    return;
  }
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t col = 0; col < width; ++col) {
      if (row >= y && row < y + h && col >= x && col < x + w) continue;
      const std::size_t at = (static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                              static_cast<std::size_t>(col)) *
                             static_cast<std::size_t>(channels);
      for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c) {
        check((*before)[at + c] == after[at + c]);
      }
    }
  }
}

void check_no_frame_yet(ApngHandle *handle) {
  int32_t x, y, w, h;
  check(apiApngGetChangedRect(handle, &x, &y, &w, &h) == ZOETRA_CHANGED_NO_FRAME);
}

// One frame by a copy or a view; the picture in `picture`. A view's decode
// error is reported as the copying read's, so that passes compare.
int32_t read_frame(ApngHandle *handle, const Options &o, bool view, std::vector<uint8_t> &dest,
                   std::vector<uint8_t> &picture, int64_t *stamp) {
  if (!view) {
    auto size = static_cast<int32_t>(dest.size());
    const int32_t result = apiApngReadNextFrame(handle, dest.data(), &size, stamp, o.frameDuration);
    if (result == ZOETRA_OK) {
      check(size == static_cast<int32_t>(dest.size()));
      picture = dest;
    }
    return result;
  }
  const uint8_t *pixels = dest.data();
  const int32_t result = apiApngReadNextFrameView(handle, &pixels, stamp, o.frameDuration);
  check((result == ZOETRA_OK) == (pixels != nullptr));
  if (result == ZOETRA_OK) picture.assign(pixels, pixels + dest.size());
  if (result == ZOETRA_VIEW_DECODE_ERROR) return ZOETRA_READ_DECODE_ERROR;
  return result;
}

Pass read_pass(ApngHandle *handle, const Options &o, int32_t pattern, int32_t framesBefore,
               int32_t closeAfter) {
  Pass pass;
  const int32_t pictureBytes = apiApngGetPitch(handle) * apiApngGetHeight(handle);
  const int32_t frames = apiApngGetFrames(handle);
  std::vector<uint8_t> dest(static_cast<std::size_t>(pictureBytes));
  std::vector<uint8_t> picture;
  std::vector<uint8_t> before;
  int64_t lastStamp = 0;
  int32_t read = framesBefore;
  check_no_frame_yet(handle);
  for (;;) {
    if (closeAfter >= 0 && static_cast<int32_t>(pass.pictures.size()) == closeAfter) {
      pass.closedEarly = true;
      return pass;
    }
    if (o.smallBufferProbe) {
      int32_t small = pictureBytes - 1;
      check(apiApngReadNextFrame(handle, dest.data(), &small, nullptr, o.frameDuration) ==
            ZOETRA_READ_SMALL_BUFFER);
    }
    int64_t stamp = -1;
    const int32_t result = read_frame(handle, o, by_view(pattern, pass.pictures.size()), dest,
                                      picture, o.nullPts ? nullptr : &stamp);
    if (result != ZOETRA_OK) {
      check(result == ZOETRA_END || result == ZOETRA_READ_DECODE_ERROR);
      check(result != ZOETRA_END || read == frames);
      if (result == ZOETRA_END && !o.nullPts && !pass.pictures.empty()) {
        check(stamp == lastStamp);
      }
      pass.last = result;
      break;
    }
    read += 1;
    check(read <= frames);
    check_changed_rect(handle, pass.pictures.empty() ? nullptr : &before, picture);
    before = picture;
    if (!o.nullPts) {
      check(stamp >= lastStamp);
      if (o.frameDuration > 0) check(stamp == expected_fixed_stamp(read, o.frameDuration));
      lastStamp = stamp;
    }
    pass.pictures.push_back(fnv1a(picture));
    pass.stamps.push_back(stamp);
  }
  // Past the end stays at the end; after an error, never a frame again.
  for (int32_t i = 0; i < o.extraReads; ++i) {
    int32_t size = pictureBytes;
    int64_t stamp = -1;
    check(apiApngReadNextFrame(handle, dest.data(), &size, &stamp, o.frameDuration) == pass.last);
  }
  return pass;
}

bool same_frames(const Pass &a, const Pass &b) {
  return a.pictures == b.pictures && a.stamps == b.stamps && a.last == b.last;
}

// The file's timeline as the handle tells it: the delays it knows (those of
// the frames whose control chunk the file holds) and their sum.
struct Timeline {
  std::vector<int64_t> ends;  // each known frame's end: the sum of the delays up to it
  int64_t duration = 0;
};

Timeline timeline_of(const ApngHandle *handle) {
  Timeline t;
  const int32_t frames = apiApngGetFrames(handle);
  check(apiApngGetFrameDelay(handle, -1) == ZOETRA_DELAY_BAD_INDEX);
  int64_t end = 0;
  for (int32_t i = 0; i < frames; ++i) {
    const int64_t delay = apiApngGetFrameDelay(handle, i);
    if (delay == ZOETRA_DELAY_BAD_INDEX) {
      // Only the frames past the end of a file cut short are unknown.
      for (int32_t j = i + 1; j < frames && j < i + 4; ++j) {
        check(apiApngGetFrameDelay(handle, j) == ZOETRA_DELAY_BAD_INDEX);
      }
      break;
    }
    check(delay >= 0 && delay <= int64_t{65535} * 1000000);
    end += delay;
    t.ends.push_back(end);
  }
  check(apiApngGetFrameDelay(handle, frames) == ZOETRA_DELAY_BAD_INDEX);
  t.duration = apiApngGetDuration(handle);
  check(t.duration == end);
  return t;
}

// The frame on screen at `time`; the count of known frames past them all.
int32_t frame_on_screen(const Timeline &t, int64_t time) {
  if (time <= 0) return 0;
  for (std::size_t i = 0; i < t.ends.size(); ++i) {
    if (t.ends[i] > time) return static_cast<int32_t>(i);
  }
  return static_cast<int32_t>(t.ends.size());
}

int64_t pick_time(const Timeline &t, std::minstd_rand &random) {
  const int64_t duration = t.duration;
  switch (random() % 6) {
    case 0: return -static_cast<int64_t>(random() % 1000);
    case 1: return duration + static_cast<int64_t>(random() % 3);
    case 2:
      return duration <= 0 ? 0 : static_cast<int64_t>(random() % static_cast<uint64_t>(duration));
    default: {
      if (t.ends.empty()) return 0;
      const int64_t boundary = t.ends[random() % t.ends.size()];
      return boundary + static_cast<int64_t>(random() % 3) - 1;
    }
  }
}

// Seeks to times the input picks, each followed by a read. A complete pass
// from the start with the same B,G,R,A setting, if there is one, says what
// every read must deliver; frames before its end or error are those.
void check_seeks(ApngHandle *handle, const Options &o, const Pass *reference, bool failed,
                 int32_t position) {
  const Timeline t = timeline_of(handle);
  const int32_t frames = apiApngGetFrames(handle);
  check(static_cast<int32_t>(t.ends.size()) <= frames);
  if (reference != nullptr && reference->last == ZOETRA_END) {
    check(static_cast<int32_t>(t.ends.size()) == frames);
    if (o.frameDuration <= 0 && !o.nullPts) check(reference->stamps.back() == t.duration);
  }
  if (reference != nullptr && o.frameDuration <= 0 && !o.nullPts) {
    for (std::size_t i = 0; i < reference->stamps.size() && i < t.ends.size(); ++i) {
      check(reference->stamps[i] == t.ends[i]);
    }
  }
  const int32_t pictureBytes = apiApngGetPitch(handle) * apiApngGetHeight(handle);
  std::vector<uint8_t> dest(static_cast<std::size_t>(pictureBytes));
  std::minstd_rand random(o.seekSeed + 1);
  for (int32_t s = 0; s < o.seeks; ++s) {
    const int64_t time = pick_time(t, random);
    const int32_t target = frame_on_screen(t, time);
    // Decoding starts at the first frame, at the position, or at a resume
    // point after it and at or before the target: no more frames than
    // from the first of those, and one poll each.
    const int32_t start = failed || position < 0 || target < position ? 0 : position;
    StopState stop;
    stop.stopAt = o.stopAtPoll;
    const int32_t result =
        apiApngSeekTime(handle, time, &stop, o.stopAtPoll >= 0 ? stop_after_polls : nullptr);
    check(result == ZOETRA_OK || result == ZOETRA_STOPPED ||
          result == ZOETRA_SEEK_TIME_DECODE_ERROR);
    if (result == ZOETRA_OK) {
      check(o.stopAtPoll < 0 || stop.polls <= target - start);
      position = target;
      failed = false;
      check_no_frame_yet(handle);
    } else if (result == ZOETRA_STOPPED) {
      check(stop.polls == o.stopAtPoll + 1 && o.stopAtPoll < target - start);
      // Stopped on the way from wherever it started: a place not known here.
      position = -1;
      failed = false;
      check_no_frame_yet(handle);
      continue;
    } else {
      // Only a frame the reference could not decode fails on the way.
      if (reference != nullptr) {
        check(reference->last == ZOETRA_READ_DECODE_ERROR &&
              static_cast<int32_t>(reference->pictures.size()) < target);
      }
      failed = true;
      continue;
    }

    int32_t size = pictureBytes;
    int64_t stamp = -1;
    const int32_t read = apiApngReadNextFrame(handle, dest.data(), &size, &stamp, o.frameDuration);
    if (read == ZOETRA_OK) check_changed_rect(handle, nullptr, dest);
    if (reference == nullptr) {
      check(read == ZOETRA_OK || read == ZOETRA_END || read == ZOETRA_READ_DECODE_ERROR);
    } else if (static_cast<std::size_t>(position) < reference->pictures.size()) {
      check(read == ZOETRA_OK);
      check(fnv1a(dest) == reference->pictures[static_cast<std::size_t>(position)]);
      if (!o.nullPts) check(stamp == reference->stamps[static_cast<std::size_t>(position)]);
    } else if (static_cast<std::size_t>(position) == reference->pictures.size()) {
      check(read == reference->last);
    } else {
      // Past a damaged frame, reached from a resume point after it.
      check(read == ZOETRA_OK || read == ZOETRA_END || read == ZOETRA_READ_DECODE_ERROR);
    }
    if (read == ZOETRA_OK) position += 1;
    if (read == ZOETRA_READ_DECODE_ERROR) failed = true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Every decoded frame prints a trace line.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

// A stream without a seek callback opens whenever memory input does, and
// plays the same frames to the same end; it goes back nowhere.
int play_forwards(const uint8_t *file, std::size_t size, const Options &o) {
  Stream stream{file, size, 0, o.streamChunk};
  ApngHandle *forwards = open_stream(stream, false, o.pixels, 0, nullptr, nullptr);
  ApngHandle *memory = open_input(nullptr, file, size, true, 1, o.pixels, 0, nullptr, nullptr);
  if (memory == nullptr) {
    if (forwards != nullptr) {
      read_pass(forwards, o, o.readPattern, 0, -1);
      check(apiApngClose(forwards) == ZOETRA_OK);
    }
    return 0;
  }
  check(forwards != nullptr);
  if (int64_t{apiApngGetPitch(memory)} * apiApngGetHeight(memory) <= kReadablePictureBytes) {
    const Pass a = read_pass(forwards, o, o.readPattern, 0, -1);
    const Pass b = read_pass(memory, o, o.readPattern, 0, -1);
    check(same_frames(a, b));
    check(apiApngGetDuration(forwards) <= apiApngGetDuration(memory));
    if (!a.pictures.empty()) {
      check(apiApngSeekFrame(forwards) == ZOETRA_SEEK_NOT_SEEKABLE);
      check(apiApngSeekTime(forwards, 0, nullptr, nullptr) == ZOETRA_SEEK_TIME_NOT_SEEKABLE);
    }
  }
  check(apiApngClose(forwards) == ZOETRA_OK);
  check(apiApngClose(memory) == ZOETRA_OK);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  if (size < kOptionBytes) return 0;
  const Options o = decode_options(data);
  const char *path = zoetra::fuzz::write_input_file(data + kOptionBytes, size - kOptionBytes);

  StopState stop;
  stop.stopAt = o.stopAtPoll;
  const uint8_t *file = data + kOptionBytes;
  const std::size_t fileSize = size - kOptionBytes;
  // A session of its own, which the seek seed and flags pick, against the
  // plain path.
  zoetra::fuzz::check_plain_path_agrees(file, fileSize, path, data[6] ^ data[0], o.pixels,
                                        {data[1], data[2], data[3]});
  ApngStopCallback callback = o.stopAtPoll >= 0 ? stop_after_polls : nullptr;
  if (o.forwardsOnly) return play_forwards(file, fileSize, o);
  Stream stream{file, fileSize, 0, o.streamChunk};
  ApngHandle *handle = o.fromStream
                           ? open_stream(stream, true, o.pixels, o.startTime, &stop, callback)
                           : open_input(path, file, fileSize, o.fromMemory, o.threaded ? 3 : 1,
                                        o.pixels, o.startTime, &stop, callback);
  const bool otherOpen = o.fromMemory || o.fromStream || o.threaded;
  if (handle == nullptr) {
    if (o.startTime == 0 && o.totalTime && o.pixels == ZOETRA_PIXELS_FILE) {
      check(apiApngGetTotalTime(path) == 0);
    }
    if (o.startTime == 0 && otherOpen) {
      ApngHandle *fromFile = open_file(path, o.pixels);
      check(fromFile == nullptr);
    }
    zoetra::fuzz::record_depth("bytes", data + kOptionBytes, size - kOptionBytes, false, 0);
    return 0;
  }

  const int32_t width = apiApngGetWidth(handle);
  const int32_t height = apiApngGetHeight(handle);
  const int32_t pitch = apiApngGetPitch(handle);
  const int32_t frames = apiApngGetFrames(handle);
  check(width > 0 && height > 0 && frames > 0 && pitch % width == 0);
  if (o.pixels == ZOETRA_PIXELS_FILE) {
    check(pitch / width >= 1 && pitch / width <= 4);
  } else {
    check(pitch / width == (o.pixels == ZOETRA_PIXELS_RGBA16 ? 8 : 4));
  }
  check(int64_t{pitch} * height <= INT32_MAX);
  if (int64_t{pitch} * height > kReadablePictureBytes) {
    check(apiApngClose(handle) == ZOETRA_OK);
    zoetra::fuzz::record_depth("bytes", data + kOptionBytes, size - kOptionBytes, true, 0);
    return 0;
  }

  // Frames pre-roll decoded: one per poll until the callback said stop, or
  // as many as it takes to reach the start time.
  int32_t framesBefore = 0;
  if (o.startTime > 0) {
    framesBefore = o.stopAtPoll >= 0 && stop.polls == o.stopAtPoll + 1
                       ? o.stopAtPoll
                       : static_cast<int32_t>((o.startTime + kNominalFrameDuration - 1) /
                                              kNominalFrameDuration);
  }
  bool bgra = o.bgra && switch_to_bgra(handle, o.pixels);
  if (o.copyChangedOnly) check(apiApngSetCopyChangedOnly(handle, 1) == ZOETRA_OK);

  std::vector<Pass> passes;
  for (int32_t p = 0; p < o.passes; ++p) {
    if (p > 0) {
      check(apiApngSeekFrame(handle) == ZOETRA_OK);
      if (o.bgraAfterFirstPass && !bgra) bgra = switch_to_bgra(handle, o.pixels);
    }
    const bool lastPass = p + 1 == o.passes;
    const int32_t before = p == 0 ? framesBefore : 0;
    // Each pass reads another way: views and copies deliver the same.
    Pass pass =
        read_pass(handle, o, (o.readPattern + p) % kPatterns, before, lastPass ? o.closeAfter : -1);
    pass.fromStart = p > 0 || o.startTime == 0;
    pass.bgra = bgra;
    passes.push_back(pass);
    if (pass.closedEarly) break;
  }
  if (!passes.back().closedEarly && o.seeks > 0) {
    const Pass *reference = nullptr;
    for (const Pass &p : passes) {
      if (p.fromStart && !p.closedEarly && p.bgra == bgra) reference = &p;
    }
    const Pass &last = passes.back();
    const int32_t position =
        (last.fromStart ? 0 : framesBefore) + static_cast<int32_t>(last.pictures.size());
    check_seeks(handle, o, reference, last.last == ZOETRA_READ_DECODE_ERROR, position);
  }
  check(apiApngClose(handle) == ZOETRA_OK);
  zoetra::fuzz::record_depth("bytes", data + kOptionBytes, size - kOptionBytes, true,
                             framesBefore + static_cast<int32_t>(passes.front().pictures.size()));

  // Memory input, a host's stream and worker threads give what file input
  // on one thread gives.
  if (otherOpen && passes.front().fromStart && !passes.front().closedEarly) {
    ApngHandle *fromFile = open_file(path, o.pixels);
    check(fromFile != nullptr);
    if (o.bgra) switch_to_bgra(fromFile, o.pixels);
    check(same_frames(read_pass(fromFile, o, o.readPattern, 0, -1), passes.front()));
    check(apiApngClose(fromFile) == ZOETRA_OK);
  }

  // Rewinding replays the file exactly.
  for (std::size_t i = 1; i < passes.size(); ++i) {
    const Pass &a = passes[i - 1];
    const Pass &b = passes[i];
    if (!a.fromStart || a.bgra != b.bgra || a.closedEarly || b.closedEarly) continue;
    check(same_frames(a, b));
  }
  if (o.totalTime && passes.front().fromStart && !passes.front().closedEarly) {
    const int64_t expected = passes.front().pictures.empty() ? 0 : kNominalFrameDuration * frames;
    check(apiApngGetTotalTime(path) == expected);
  }
  return 0;
}
