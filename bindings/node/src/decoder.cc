/*
 * Opens an animation from a path, memory or a byte stream through the zoetra C API, then reads its
 * frames, seeks in it and tracks its timeline. The three open calls set their own input and meet
 * in Decoder::open, which must succeed before frames are read. For a stream, the library calls
 * back into StreamSource::take, which blocks until push queues bytes from another thread and
 * meanwhile returns its slot to the process-wide DecodingSlots. Trace lines queue under a mutex of
 * their own until takeLines collects them.
 */
#include "decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace zoetra_node {

// Allocated once and never deleted, so no static destructor can take the mutex away from a thread
// still decoding at process exit.
DecodingSlots &DecodingSlots::instance() {
  static DecodingSlots *slots = new DecodingSlots();
  return *slots;
}

DecodingSlots::DecodingSlots() {
  // libuv's own reading of the variable: 1 to 1024, else 4.
  const char *size = std::getenv("UV_THREADPOOL_SIZE");
  const long threads = size != nullptr ? std::strtol(size, nullptr, 10) : 4;
  // "8" gives 8 slots and "5000" is cut to 1024; "0", a negative number or text without leading
  // digits gives 4.
  free_ = threads < 1 ? 4 : static_cast<int>(std::min(threads, 1024L));
}

void DecodingSlots::acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  freed_.wait(lock, [this] { return free_ > 0; });
  free_ -= 1;
}

void DecodingSlots::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  free_ += 1;
  freed_.notify_one();
}

// A chunk is taken whole even when it overshoots the window: with 1,000,000 bytes buffered, a push
// of 65,536 is kept and returns false. An empty push queues nothing, so take never meets an empty
// chunk, but still reports whether to pause.
bool StreamSource::push(const uint8_t *bytes, std::size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (size > 0) {
    chunks_.emplace_back(bytes, bytes + size);
    buffered_ += size;
    arrived_.notify_one();
  }
  paused_ = buffered_ >= window;
  return !paused_;
}

void StreamSource::end() {
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  arrived_.notify_one();
}

void StreamSource::fail() {
  std::lock_guard<std::mutex> lock(mutex_);
  failed_ = true;
  arrived_.notify_one();
}

void StreamSource::cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelled_ = true;
  arrived_.notify_one();
}

bool StreamSource::ready() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ended_ || failed_ || cancelled_ || buffered_ >= window / 2;
}

int32_t ZOETRA_CALL StreamSource::read(void *context, uint8_t *dest, int32_t bytes) {
  return static_cast<StreamSource *>(context)->take(dest, static_cast<std::size_t>(bytes));
}

// The caller holds mutex_, and demand_ runs under it, so demand_ must not call back into this
// stream on the same thread. Clearing paused_ first gives one demand per pause.
void StreamSource::resumeLocked() {
  if (paused_ && !ended_) {
    paused_ = false;
    demand_();
  }
}

namespace {

// The decoding slot, given up while the stream waits, taken again (after
// the stream's lock is let go) before the decoding goes on.
class SlotWhileWaiting {
 public:
  // The calling thread must already hold a slot. The flag lets the wait loop come here on every
  // turn while releasing just once.
  void giveUp() {
    if (!givenUp_) DecodingSlots::instance().release();
    givenUp_ = true;
  }
  ~SlotWhileWaiting() {
    if (givenUp_) DecodingSlots::instance().acquire();
  }

 private:
  bool givenUp_ = false;
};

}  // namespace

int32_t StreamSource::take(uint8_t *dest, std::size_t bytes) {
  // Declared before the lock so that it is destroyed after it, on every return path. Waiting for a
  // slot with mutex_ still held would block push, and with it the thread that feeds the stream.
  SlotWhileWaiting slot;
  std::unique_lock<std::mutex> lock(mutex_);
  // What came before a failure or the end is read first; a cancel ends
  // the reading at once.
  for (;;) {
    if (cancelled_) return -1;
    if (buffered_ > 0) break;
    if (failed_) return -1;
    if (ended_) return 0;
    resumeLocked();
    slot.giveUp();
    arrived_.wait(lock);
  }
  std::size_t copied = 0;
  // A read may span chunks: with 5 and 10 bytes queued, a request for 8 takes 5, drops that chunk,
  // takes 3 and leaves frontOffset_ at 3. If less is buffered than asked for, the shorter count is
  // returned instead of waiting.
  while (copied < bytes && !chunks_.empty()) {
    const std::vector<uint8_t> &front = chunks_.front();
    const std::size_t n = std::min(bytes - copied, front.size() - frontOffset_);
    std::memcpy(dest + copied, front.data() + frontOffset_, n);
    copied += n;
    frontOffset_ += n;
    if (frontOffset_ == front.size()) {
      chunks_.pop_front();
      frontOffset_ = 0;
    }
  }
  buffered_ -= copied;
  if (buffered_ <= window / 2) resumeLocked();
  return static_cast<int32_t>(copied);
}

Decoder::Decoder(Settings settings, std::function<void()> wake)
    : settings_(settings), wake_(std::move(wake)) {}

// Closing here, before the members are destroyed, means bytes_ still exists when the library lets
// go of the handle.
Decoder::~Decoder() { close(); }

void ZOETRA_CALL Decoder::trace(void *context, int32_t kind, const char *text) {
  auto *self = static_cast<Decoder *>(context);
  bool first;
  {
    std::lock_guard<std::mutex> lock(self->linesMutex_);
    first = self->lines_.empty();
    self->lines_.push_back({kind, text});
  }
  // Only the line that finds the queue empty wakes the host; later ones join the same batch. The
  // call comes after the lock is released, so wake_ may itself call takeLines.
  if (first && self->wake_) self->wake_();
}

std::vector<Line> Decoder::takeLines() {
  std::lock_guard<std::mutex> lock(linesMutex_);
  std::vector<Line> taken;
  taken.swap(lines_);
  return taken;
}

int32_t Decoder::openPath(const std::string &path) {
  ApngOpenOptions options;
  apiApngInitOptions(&options, sizeof options);
  options.path = path.c_str();
  return open(options);
}

int32_t Decoder::openBytes(std::vector<uint8_t> bytes) {
  bytes_ = std::move(bytes);
  ApngOpenOptions options;
  apiApngInitOptions(&options, sizeof options);
  options.data = bytes_.data();
  options.dataSize = bytes_.size();
  // The library tells empty memory from no input by the pointer alone.
  static const uint8_t nothing = 0;
  if (bytes_.empty()) options.data = &nothing;
  return open(options);
}

int32_t Decoder::openStream(StreamSource *stream) {
  ApngOpenOptions options;
  apiApngInitOptions(&options, sizeof options);
  options.read = StreamSource::read;
  options.streamContext = stream;
  return open(options);
}

// The library's layout for each of the package's, in Layout's order.
constexpr int32_t kPixels[] = {ZOETRA_PIXELS_RGBA, ZOETRA_PIXELS_BGRA, ZOETRA_PIXELS_RGBA_PREMULTIPLIED,
                               ZOETRA_PIXELS_BGRA_PREMULTIPLIED, ZOETRA_PIXELS_RGBA16};

int32_t Decoder::open(ApngOpenOptions &options) {
  // The enum value is the index, so a new Layout needs its entry at the same position in kPixels.
  options.pixels = kPixels[static_cast<int>(settings_.layout)];
  options.maxPixels = settings_.maxPixels;
  options.maxFrames = settings_.maxFrames;
  options.maxBytes = settings_.maxBytes;
  options.threads = settings_.threads;
  if (settings_.trace) {
    options.trace = trace;
    options.traceContext = this;
  }
  const int32_t opened = apiApngOpen(&options, &handle_);
  if (opened != ZOETRA_OK) return opened;

  timeline_.width = apiApngGetWidth(handle_);
  timeline_.height = apiApngGetHeight(handle_);
  timeline_.frameCount = apiApngGetFrames(handle_);
  timeline_.loopCount = apiApngGetLoopCount(handle_);
  timeline_.format = apiApngGetPixelFormat(handle_);
  timeline_.pitch = apiApngGetPitch(handle_);
  refreshTimeline();
  // The first fill is the baseline, not a change to report. It has to precede the seek, since
  // frameAt searches these delays.
  timelineChanged_ = false;
  if (settings_.hasStart) {
    const int32_t sought = seek(settings_.startUs);
    if (sought != ZOETRA_OK) {
      close();
      return sought;
    }
  }
  return ZOETRA_OK;
}

// Continues after the delays already known and stops at the first negative one, so delaysUs stays
// a prefix without gaps in which entry i belongs to frame i.
void Decoder::refreshTimeline() {
  if (handle_ == nullptr) return;
  const std::size_t known = timeline_.delaysUs.size();
  const int64_t duration = apiApngGetDuration(handle_);
  for (int32_t i = static_cast<int32_t>(known); i < timeline_.frameCount; ++i) {
    const int64_t delay = apiApngGetFrameDelay(handle_, i);
    if (delay < 0) break;
    timeline_.delaysUs.push_back(delay);
  }
  if (duration != timeline_.durationUs || timeline_.delaysUs.size() != known) timelineChanged_ = true;
  timeline_.durationUs = duration;
}

bool Decoder::takeTimelineChange() {
  const bool changed = timelineChanged_;
  timelineChanged_ = false;
  return changed;
}

std::size_t Decoder::frameBytes() const {
  return static_cast<std::size_t>(timeline_.pitch) * static_cast<std::size_t>(timeline_.height);
}

int32_t Decoder::read(uint8_t *dest, FrameInfo &info) {
  int32_t size = static_cast<int32_t>(frameBytes());
  int64_t end = 0;
  const int32_t r = apiApngReadNextFrame(handle_, dest, &size, &end, 0);
  if (r != ZOETRA_OK) return r;
  info.endUs = end;
  apiApngGetLastFrame(handle_, &info.index, &info.startUs);
  apiApngGetChangedRect(handle_, &info.x, &info.y, &info.width, &info.height);
  return r;
}

// With 10 frames and index 3 delivered last, 6 are left. If the handle reports no delivered frame,
// nextIndex_ decides: 4 also gives 6, and -1 gives the full 10 as an upper bound.
int32_t Decoder::framesLeft() const {
  int32_t delivered;
  if (apiApngGetLastFrame(handle_, &delivered, nullptr) == ZOETRA_OK) {
    return timeline_.frameCount - delivered - 1;
  }
  return nextIndex_ >= 0 ? timeline_.frameCount - nextIndex_ : timeline_.frameCount;
}

// The count grows only after a frame succeeds, so on failure the first `delivered` frames in dest
// are complete.
int32_t Decoder::readAll(uint8_t *dest, int32_t capacity, int32_t &delivered) {
  const std::size_t bytes = frameBytes();
  delivered = 0;
  for (;;) {
    int32_t size = static_cast<int32_t>(bytes);
    // One frame more than there is room for is never asked for: the
    // playthrough ends there, as the frame count says.
    if (delivered == capacity) return ZOETRA_END;
    const int32_t r = apiApngReadNextFrame(
        handle_, dest + static_cast<std::size_t>(delivered) * bytes, &size, nullptr, 0);
    if (r != ZOETRA_OK) return r;
    delivered += 1;
  }
}

int32_t Decoder::seek(int64_t timeUs) {
  const int32_t r = apiApngSeekTime(handle_, timeUs, nullptr, nullptr);
  // After a seek that failed on the way the frame that broke is not known;
  // one the input could not make left the handle where it was.
  if (r == ZOETRA_OK) nextIndex_ = frameAt(timeUs);
  else if (r != ZOETRA_SEEK_TIME_NOT_SEEKABLE) nextIndex_ = -1;
  return r;
}

// Delays of 100, 0 and 50 put time 100 in frame 2, as a frame's end is exclusive and the
// zero-length one is passed over. Time 150 lies past the end: frameCount if all delays are known,
// otherwise -1.
int32_t Decoder::frameAt(int64_t timeUs) const {
  if (timeUs <= 0) return 0;
  int64_t start = 0;
  for (std::size_t i = 0; i < timeline_.delaysUs.size(); ++i) {
    const int64_t delay = timeline_.delaysUs[i];
    if (delay > 0 && timeUs < start + delay) return static_cast<int32_t>(i);
    start += delay;
  }
  return timeline_.delaysUs.size() == static_cast<std::size_t>(timeline_.frameCount)
             ? timeline_.frameCount
             : -1;
}

int32_t Decoder::brokenFrame() const {
  int32_t last;
  if (apiApngGetLastFrame(handle_, &last, nullptr) == ZOETRA_OK) return last + 1;
  return nextIndex_;
}

// Clearing the handle makes a second call harmless, as when the destructor follows a failed start
// seek.
void Decoder::close() {
  if (handle_ != nullptr) {
    apiApngClose(handle_);
    handle_ = nullptr;
  }
}

}  // namespace zoetra_node
