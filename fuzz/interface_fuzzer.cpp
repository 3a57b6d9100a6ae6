// libFuzzer target: one input drives the whole interface. The first
// kOptionBytes bytes choose the calls, the rest is the file. Besides the
// sanitizers' findings, any break of the interface's promises traps.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "depth.h"
#include "zoetra.h"

namespace {

constexpr std::size_t kOptionBytes = 5;
constexpr int64_t kNominalFrameDuration = 88000;
// Pictures above this are opened and closed but not read: a tiny file may
// claim a canvas of up to 2 GiB, and copying that out is not a finding.
constexpr int64_t kReadablePictureBytes = int64_t{16} << 20;
constexpr int64_t kDurations[] = {0, kNominalFrameDuration, -5, 33333, INT64_MAX / 3, 1};

struct Options {
  int64_t startTime = 0;        // > 0: open with pre-roll to this time stamp
  int32_t stopAtPoll = -1;      // >= 0: the stop callback says stop at this poll
  bool bgra = false;            // B,G,R,A from the start
  bool bgraAfterFirstPass = false;
  bool totalTime = false;       // also ask for the file's total time
  bool smallBufferProbe = false;
  bool nullPts = false;         // pass no time stamp pointer
  int32_t closeAfter = -1;      // >= 0: close after this many frames of the last pass
  int64_t frameDuration = 0;
  int32_t passes = 1;           // passes over the frames, a rewind before each after the first
  int32_t extraReads = 0;       // reads after the end or an error
};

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
  return o;
}

void check(bool promise) {
  if (!promise) __builtin_trap();
}

struct StopState {
  int32_t polls = 0;
  int32_t stopAt = -1;
};

int32_t stop_after_polls(void *context) {
  auto *state = static_cast<StopState *>(context);
  return state->polls++ == state->stopAt ? 1 : 0;
}

// One temporary file per process, rewritten for every input.
const std::string &input_path() {
  static const std::string path = [] {
    char dir[] = "/tmp/zoetra-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    std::string file = std::string(dir) + "/input.png";
    static std::string cleanupDir = dir;
    static std::string cleanupFile = file;
    std::atexit([] {
      std::remove(cleanupFile.c_str());
      rmdir(cleanupDir.c_str());
    });
    return file;
  }();
  return path;
}

void write_input(const uint8_t *data, std::size_t size) {
  std::FILE *file = std::fopen(input_path().c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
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

Pass read_pass(ApngHandle *handle, const Options &o, int32_t framesBefore, int32_t closeAfter) {
  Pass pass;
  const int32_t pictureBytes = apiApngGetPitch(handle) * apiApngGetHeight(handle);
  const int32_t frames = apiApngGetFrames(handle);
  std::vector<uint8_t> dest(static_cast<std::size_t>(pictureBytes));
  int64_t lastStamp = 0;
  int32_t read = framesBefore;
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
    int32_t size = pictureBytes;
    int64_t stamp = -1;
    const int32_t result =
        apiApngReadNextFrame(handle, dest.data(), &size, o.nullPts ? nullptr : &stamp,
                             o.frameDuration);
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
    check(size == pictureBytes);
    if (!o.nullPts) {
      check(stamp >= lastStamp);
      if (o.frameDuration > 0) check(stamp == expected_fixed_stamp(read, o.frameDuration));
      lastStamp = stamp;
    }
    pass.pictures.push_back(fnv1a(dest));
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Every decoded frame prints a trace line.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  if (size < kOptionBytes) return 0;
  const Options o = decode_options(data);
  write_input(data + kOptionBytes, size - kOptionBytes);
  const char *path = input_path().c_str();

  StopState stop;
  stop.stopAt = o.stopAtPoll;
  ApngHandle *handle =
      apiApngLoad(path, o.startTime, &stop, o.stopAtPoll >= 0 ? stop_after_polls : nullptr);
  if (handle == nullptr) {
    if (o.startTime == 0 && o.totalTime) check(apiApngGetTotalTime(path) == 0);
    zoetra::fuzz::record_depth("bytes", data + kOptionBytes, size - kOptionBytes, false, 0);
    return 0;
  }

  const int32_t width = apiApngGetWidth(handle);
  const int32_t height = apiApngGetHeight(handle);
  const int32_t pitch = apiApngGetPitch(handle);
  const int32_t frames = apiApngGetFrames(handle);
  check(width > 0 && height > 0 && frames > 0 && pitch % width == 0);
  check(pitch / width >= 1 && pitch / width <= 4);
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
  if (o.bgra) check(apiApngSetBGRAFormat(handle) == ZOETRA_OK);

  std::vector<Pass> passes;
  bool bgra = o.bgra;
  for (int32_t p = 0; p < o.passes; ++p) {
    if (p > 0) {
      check(apiApngSeekFrame(handle) == ZOETRA_OK);
      if (o.bgraAfterFirstPass && !bgra) {
        check(apiApngSetBGRAFormat(handle) == ZOETRA_OK);
        bgra = true;
      }
    }
    const bool lastPass = p + 1 == o.passes;
    const int32_t before = p == 0 ? framesBefore : 0;
    Pass pass = read_pass(handle, o, before, lastPass ? o.closeAfter : -1);
    pass.fromStart = p > 0 || o.startTime == 0;
    pass.bgra = bgra;
    passes.push_back(pass);
    if (pass.closedEarly) break;
  }
  check(apiApngClose(handle) == ZOETRA_OK);
  zoetra::fuzz::record_depth(
      "bytes", data + kOptionBytes, size - kOptionBytes, true,
      framesBefore + static_cast<int32_t>(passes.front().pictures.size()));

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
