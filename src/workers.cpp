#include "workers.h"

#include <system_error>

#include "reader.h"

namespace zoetra {

FrameWorkers::FrameWorkers(uint32_t workers, MemoryBudget &budget)
    : budget_(&budget), wanted_(workers < kMostWorkers ? workers : kMostWorkers) {
  for (Worker &w : workers_) {
    w.owner = this;
    w.trace = trace_into(&w.log);
  }
  for (DecodedFrame &place : places_) {
    place.texts.bind(budget);
    place.afterTexts.bind(budget);
  }
}

FrameWorkers::~FrameWorkers() {
  stop();
  budget_->refund(sizeof *this);
}

bool FrameWorkers::start(const Input &source, const FrameIndex &index,
                         const WorkerPrologue &prologue, uint32_t frames, int32_t pixels,
                         uint32_t pixelBytes, bool bgr) {
  index_ = &index;
  prologue_ = &prologue;
  frames_ = frames;
  pixels_ = pixels;
  pixelBytes_ = pixelBytes;
  bgr_ = bgr;
  const std::size_t frameBytes = std::size_t{prologue.width} * prologue.height * pixelBytes;
  // As many workers as the byte limit holds beside what the handle's own
  // reader still needs (libpng's row and inflate buffers for the first
  // frame): large pictures under the default limit still gain from some.
  const uint64_t rowBytes = uint64_t{index.width} * pixelBytes + 1;
  const uint64_t hostNeeds = kReaderBytes + 2 * rowBytes;
  const uint64_t workerNeeds = uint64_t{kFramesPerWorker} * frameBytes +
                               uint64_t{prologue.height} * sizeof(png_bytep) + kReaderBytes +
                               2 * (uint64_t{prologue.width} * pixelBytes + 1);
  const uint64_t available = budget_->available();
  const uint64_t fitting = available > hostNeeds ? (available - hostNeeds) / workerNeeds : 0;
  if (fitting < wanted_) wanted_ = static_cast<uint32_t>(fitting);
  if (wanted_ == 0) return false;
  placeCount_ = wanted_ * kFramesPerWorker;
  refill_ = placeCount_ / 2;
  pictures_ = allocate_large_buffer<uint8_t>(*budget_, frameBytes * placeCount_);
  if (!pictures_) return false;
  for (uint32_t i = 0; i < placeCount_; ++i) places_[i].pixels = pictures_.get() + i * frameBytes;
  for (uint32_t i = 0; i < wanted_; ++i) {
    Worker &w = workers_[i];
    w.rows = allocate_buffer<png_bytep>(*budget_, prologue.height);
    if (!w.rows || w.input.open_like(source, *budget_) != ZOETRA_OK) return false;
  }
  // Each worker's inflater, from what the workers' and the host's readers
  // leave; without one a worker decodes as it would without.
  const InflaterSizes sizes = inflater_sizes(index, 1);
  const uint64_t readers =
      hostNeeds + wanted_ * (kReaderBytes + 2 * (uint64_t{prologue.width} * pixelBytes + 1));
  for (uint32_t i = 0; i < wanted_; ++i) workers_[i].inflater.reserve(*budget_, sizes, readers);
  try {
    for (; workerCount_ < wanted_; ++workerCount_) {
      Worker &w = workers_[workerCount_];
      w.thread = std::thread([this, &w] { run(w); });
    }
  } catch (const std::system_error &) {
    stop();
    return false;
  }
  return true;
}

void FrameWorkers::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    generation_.fetch_add(1);
  }
  workWaiting_.notify_all();
  for (uint32_t i = 0; i < workerCount_; ++i) workers_[i].thread.join();
  workerCount_ = 0;
}

void FrameWorkers::pause() {
  std::unique_lock<std::mutex> lock(mutex_);
  paused_ = true;
  generation_.fetch_add(1);
  workWaiting_.notify_all();
  // A worker still decoding fails its stream's next read.
  idle_.wait(lock, [this] { return busy_ == 0; });
  first_ = UINT32_MAX;
}

void FrameWorkers::restart_at(uint32_t first) {
  pause();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (uint32_t i = 0; i < placeCount_; ++i) places_[i].state = DecodedFrame::State::Free;
    first_ = first;
    end_ = index_->count < frames_ ? index_->count : frames_;
    nextToTake_ = first;
    base_ = first;
    paused_ = false;
  }
  workWaiting_.notify_all();
}

void FrameWorkers::exchange_red_blue() {
  std::lock_guard<std::mutex> lock(mutex_);
  bgr_ = true;
}

bool FrameWorkers::can_take() const { return !paused_ && takeable() > 0; }

uint32_t FrameWorkers::takeable() const {
  const uint32_t limit = end_ < base_ + placeCount_ ? end_ : base_ + placeCount_;
  return limit > nextToTake_ ? limit - nextToTake_ : 0;
}

uint32_t FrameWorkers::take() {
  const uint32_t frame = nextToTake_++;
  DecodedFrame &place = place_of(frame);
  place.state = DecodedFrame::State::Taken;
  place.after = DecodedFrame::After::Pending;
  place.frame = frame;
  place.texts.clear();
  place.afterTexts.clear();
  place.imageTexts = 0;
  return frame;
}

bool FrameWorkers::read_after(uint32_t frame, const Trace &trace) {
  DecodedFrame &place = place_of(frame);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (place.after == DecodedFrame::After::Pending) {
      hostWait_ = HostWait{HostWait::Kind::After, frame, frame};
      frameDone_.wait(lock, [&] { return place.after != DecodedFrame::After::Pending; });
      hostWait_ = HostWait{};
    }
  }
  place.afterTexts.replay(trace);
  const bool read = place.after == DecodedFrame::After::Read;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    place.state = DecodedFrame::State::Free;
    base_ = frame + 1;
    wake = takeable() >= refill_;
  }
  if (wake) workWaiting_.notify_all();
  return read;
}

DecodedFrame *FrameWorkers::decoded(uint32_t frame, const Trace &trace) {
  DecodedFrame &place = place_of(frame);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!done(frame)) {
      // Workers left waiting for a fuller window take the frame now.
      if (can_take()) workWaiting_.notify_all();
      // The host is woken once the frames after this one, as many as there
      // are workers, are done too: a wait then serves several frames.
      hostWait_ = HostWait{HostWait::Kind::Decoded, frame, frame + workerCount_ - 1};
      frameDone_.wait(lock, [&] { return host_may_go(); });
      hostWait_ = HostWait{};
    }
  }
  place.texts.replay(trace, frame == first_ ? place.imageTexts : 0);
  return place.state == DecodedFrame::State::Decoded ? &place : nullptr;
}

void FrameWorkers::run(Worker &worker) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    workWaiting_.wait(lock, [this] { return stopping_ || can_take(); });
    if (stopping_) break;
    const uint32_t frame = take();
    worker.generation = generation_.load();
    worker.bgr = bgr_;
    ++busy_;
    lock.unlock();
    decode_from(worker, frame);
    worker.png.destroy();
    lock.lock();
    if (--busy_ == 0) idle_.notify_all();
  }
}

// libpng on a stream of the worker's own whose first frame is the place's:
// the header and the default image read, then the frame's control.
bool FrameWorkers::start_stream(Worker &worker, DecodedFrame &place) {
  // The header's texts were the handle's own reader's to write, at open.
  worker.log = nullptr;
  PngReader &png = worker.png;
  if (!png.create(worker.trace, *budget_)) return false;
  worker.stream.start(worker.input, *index_, *prologue_, place.frame, generation_,
                      worker.generation);
  worker.inflater.attach(png.reader, png.info, worker.stream, *index_);
  uint8_t signature[8];
  HeaderFacts facts;
  if (!worker.stream.read(signature, sizeof signature) ||
      !read_png_header(png.reader, png.info, pixels_, worker.bgr, &facts) || !facts.animated ||
      !facts.defaultImageHidden) {
    return false;
  }
  if (!guarded_read_zero_image(png.reader, png.info)) return false;
  worker.log = &place.texts;
  return read_frame_head(worker);
}

// libpng on to the next frame's image data, which it inflates whole if it can.
bool FrameWorkers::read_frame_head(Worker &worker) {
  worker.inflater.expect_frame(true);
  const bool read = guarded_read_frame_head(worker.png.reader, worker.png.info);
  worker.inflater.expect_frame(false);
  return read;
}

// The frame control libpng read is the indexed one (at 0,0 in the stream,
// where the file has the record's offsets).
bool FrameWorkers::agrees(const Worker &worker, uint32_t frame) const {
  const FrameRecord &record = index_->frames[frame];
  png_uint_32 width = 0, height = 0, x = 0, y = 0;
  png_uint_16 delayNum = 0, delayDen = 0;
  png_byte dispose = 0, blend = 0;
  if (png_get_next_frame_fcTL(worker.png.reader, worker.png.info, &width, &height, &x, &y,
                              &delayNum, &delayDen, &dispose, &blend) == 0) {
    return false;
  }
  const FrameRect r = record.rect;
  return width == r.width && height == r.height && x == 0 && y == 0 &&
         worker.stream.control_x() == r.x && worker.stream.control_y() == r.y &&
         delayNum == record.delayNum && delayDen == record.delayDen &&
         static_cast<Dispose>(dispose) == record.dispose;
}

// Decodes `frame`, then each frame its stream goes on to, until the stream
// ends: at the last frame, a failure, or new work.
void FrameWorkers::decode_from(Worker &worker, uint32_t frame) {
  worker.frame = frame;
  bool read = start_stream(worker, place_of(frame));
  for (;;) {
    DecodedFrame &place = place_of(worker.frame);
    const FrameRect r = index_->frames[worker.frame].rect;
    bool decoded = read && agrees(worker, worker.frame);
    place.imageTexts = place.texts.mark();
    if (decoded) {
      png_bytepp rows = worker.rows.get();
      const std::size_t stride = std::size_t{r.width} * pixelBytes_;
      for (uint32_t i = 0; i < r.height; ++i) rows[i] = place.pixels + i * stride;
      decoded = guarded_read_image(worker.png.reader, rows);
    }
    worker.log = &place.afterTexts;
    if (!publish(worker, decoded) || !decoded || worker.frame + 1 >= frames_) return;
    // On to the next frame's control, where the stream asks which frame
    // this worker takes next.
    worker.asked = false;
    worker.stream.ask_at_next_control(next_for, &worker);
    read = read_frame_head(worker);
    if (!worker.asked) {
      // The next frame is past the index: what libpng read on is that
      // frame's, and this stream ends.
      publish_after(worker, read ? DecodedFrame::After::Read : DecodedFrame::After::Failed);
      return;
    }
    if (worker.next == WorkerStream::kNoFrame) return;
    worker.frame = worker.next;
  }
}

bool FrameWorkers::publish(const Worker &worker, bool decoded) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (worker.generation != generation_.load()) return false;
    DecodedFrame &place = place_of(worker.frame);
    place.state = decoded ? DecodedFrame::State::Decoded : DecodedFrame::State::Failed;
    place.bgr = worker.bgr;
    // The host stops at a failed frame: none after it is needed.
    if (!decoded && worker.frame + 1 < end_) end_ = worker.frame + 1;
    if (!host_may_go()) return true;
  }
  frameDone_.notify_one();
  return true;
}

bool FrameWorkers::done(uint32_t frame) const {
  const DecodedFrame &place = places_[frame % placeCount_];
  return place.frame == frame && (place.state == DecodedFrame::State::Decoded ||
                                  place.state == DecodedFrame::State::Failed);
}

bool FrameWorkers::host_may_go() const {
  switch (hostWait_.kind) {
    case HostWait::Kind::None: return false;
    case HostWait::Kind::After:
      return places_[hostWait_.frame % placeCount_].after != DecodedFrame::After::Pending;
    case HostWait::Kind::Decoded: break;
  }
  if (!done(hostWait_.frame)) return false;
  // Frames past a failure, or past the window, are never decoded.
  const uint32_t limit = end_ < base_ + placeCount_ ? end_ : base_ + placeCount_;
  for (uint32_t f = hostWait_.frame + 1; f <= hostWait_.last && f < limit; ++f) {
    if (!done(f)) return false;
  }
  return true;
}

void FrameWorkers::publish_after(const Worker &worker, DecodedFrame::After after) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (worker.generation != generation_.load()) return;
    place_of(worker.frame).after = after;
    if (after == DecodedFrame::After::Failed && worker.frame + 1 < end_) end_ = worker.frame + 1;
    if (!host_may_go()) return;
  }
  frameDone_.notify_one();
}

// Called inside the worker's libpng, at the control of `reached`: what came
// after the frame before it was read without fault; the worker takes the
// next frame to be taken when there is one, or ends its stream.
uint32_t FrameWorkers::next_for(void *context, uint32_t reached) {
  Worker &worker = *static_cast<Worker *>(context);
  FrameWorkers &self = *worker.owner;
  worker.asked = true;
  worker.next = WorkerStream::kNoFrame;
  // libpng read past the frame's own chunks into the next frame's while
  // decoding it: what follows is not that frame's to judge.
  self.publish_after(worker, reached == worker.frame + 1 ? DecodedFrame::After::Read
                                                         : DecodedFrame::After::Failed);
  std::unique_lock<std::mutex> lock(self.mutex_);
  self.workWaiting_.wait(lock, [&] {
    return self.stopping_ || worker.generation != self.generation_.load() || self.can_take();
  });
  if (self.stopping_ || worker.generation != self.generation_.load()) return worker.next;
  worker.next = self.take();
  worker.log = &self.place_of(worker.next).texts;
  return worker.next;
}

}  // namespace zoetra
