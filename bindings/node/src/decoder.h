// One open animation as the package drives it: the library's handle, its
// input and the timeline read from it. Nothing here knows Node: every call
// but the stream's feeding runs on whichever thread the caller chose, one
// at a time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <zoetra.h>

namespace zoetra_node {

// The pixel layouts the package offers; every file is delivered in the one
// chosen, whatever its own.
enum class Layout { Rgba, Bgra, RgbaPremultiplied, BgraPremultiplied, Rgba16 };

struct Settings {
  Layout layout = Layout::Rgba;
  int32_t threads = 1;
  int64_t maxPixels = ZOETRA_DEFAULT_MAX_PIXELS;
  int32_t maxFrames = ZOETRA_DEFAULT_MAX_FRAMES;
  int64_t maxBytes = ZOETRA_DEFAULT_MAX_BYTES;
  bool hasStart = false;
  int64_t startUs = 0;  // on the file's own timeline
  bool trace = false;   // keep the library's lines for the host's log
};

// What the host's trace sink received, in order.
struct Line {
  int32_t kind;
  std::string text;
};

// How many streams' threads decode at once in the process: as many as
// libuv's pool has threads (UV_THREADPOOL_SIZE, 4 by default), so that
// streams bring no more CPU-bound threads than paths and Buffers do. A
// thread holds its slot while it decodes, and gives it up while it waits
// for its stream's bytes.
class DecodingSlots {
 public:
  static DecodingSlots &instance();
  void acquire();
  void release();

 private:
  DecodingSlots();
  std::mutex mutex_;
  std::condition_variable freed_;
  int free_;
};

// Bytes from a JavaScript stream on their way to the library's read
// callback. The main thread pushes; the decoding thread reads, waiting
// while nothing is buffered. Past `window` bytes the pusher is told to
// pause; once the reader has taken the buffer down to half of it, `demand`
// asks for more.
class StreamSource {
 public:
  static constexpr std::size_t window = 1 << 20;

  explicit StreamSource(std::function<void()> demand) : demand_(std::move(demand)) {}

  // Main thread. False: the buffer is full, pause the stream.
  bool push(const uint8_t *bytes, std::size_t size);
  void end();
  void fail();
  // Any thread: makes a waiting read, and every later one, fail.
  void cancel();
  // Whether the next frame most likely decodes without waiting for bytes:
  // the stream ended, or half the window waits.
  bool ready();

  // The library's read callback (the decoding thread).
  static int32_t ZOETRA_CALL read(void *context, uint8_t *dest, int32_t bytes);

 private:
  int32_t take(uint8_t *dest, std::size_t bytes);
  void resumeLocked();

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::vector<uint8_t>> chunks_;
  std::size_t frontOffset_ = 0;
  std::size_t buffered_ = 0;
  bool paused_ = false;
  bool ended_ = false;
  bool failed_ = false;
  bool cancelled_ = false;
  std::function<void()> demand_;
};

struct Timeline {
  int32_t width = 0;
  int32_t height = 0;
  int32_t frameCount = 0;
  int32_t loopCount = 0;
  int32_t format = 0;  // ZOETRA_PIXELS_...
  int32_t pitch = 0;
  int64_t durationUs = 0;
  std::vector<int64_t> delaysUs;  // the frames whose delay is known yet
};

struct FrameInfo {
  int32_t index = 0;
  int64_t startUs = 0;
  int64_t endUs = 0;
  int32_t x = 0, y = 0, width = 0, height = 0;  // what changed since the frame before
};

class Decoder {
 public:
  // `wake` is called, from the thread that traces, when lines wait in an
  // empty queue; `stream` (may be null) is read through the library's
  // callback and must outlive the decoder.
  Decoder(Settings settings, std::function<void()> wake);
  ~Decoder();
  Decoder(const Decoder &) = delete;
  Decoder &operator=(const Decoder &) = delete;

  const Settings &settings() const { return settings_; }

  // Opens the input (exactly one of them) and, with a start time, seeks to
  // it. ZOETRA_OK or the library's status.
  int32_t openPath(const std::string &path);
  int32_t openBytes(std::vector<uint8_t> bytes);
  int32_t openStream(StreamSource *stream);
  bool isOpen() const { return handle_ != nullptr; }

  const Timeline &timeline() const { return timeline_; }
  // Reads the delays the library has learned since (a stream's grow as it
  // is read).
  void refreshTimeline();
  // Whether the duration or the delays changed since the last call.
  bool takeTimelineChange();
  std::size_t frameBytes() const;

  // Decodes the next frame into dest (frameBytes() bytes): ZOETRA_OK with
  // `info` filled, ZOETRA_END, or a status code.
  int32_t read(uint8_t *dest, FrameInfo &info);
  // The frames a playthrough from here still delivers at most: those after
  // the start time when their delays are known, else the declared count.
  int32_t framesLeft() const;
  // Every frame left, stacked, into dest (room for `capacity` frames of
  // frameBytes()): ZOETRA_END after the last, with their number in
  // `delivered`, or the status of the frame that failed.
  int32_t readAll(uint8_t *dest, int32_t capacity, int32_t &delivered);
  int32_t seek(int64_t timeUs);
  // The index of the frame a failed read was decoding, or -1 when unknown.
  int32_t brokenFrame() const;
  void close();

  std::vector<Line> takeLines();

 private:
  int32_t open(ApngOpenOptions &options);
  int32_t frameAt(int64_t timeUs) const;
  static void ZOETRA_CALL trace(void *context, int32_t kind, const char *text);

  Settings settings_;
  std::function<void()> wake_;
  ApngHandle *handle_ = nullptr;
  std::vector<uint8_t> bytes_;  // memory input, owned for the handle's life
  Timeline timeline_;
  bool timelineChanged_ = false;
  int32_t nextIndex_ = 0;  // the frame the next read decodes when none was delivered since
  std::mutex linesMutex_;
  std::vector<Line> lines_;
};

}  // namespace zoetra_node
