// The package's native side: a Decoder object per open animation, whose
// operations run as tasks off the main thread and settle promises on it.
// Paths and memory are decoded on libuv's pool (an AsyncWorker a task); a
// stream is decoded on a thread of its animation's own, since its reads
// wait for the stream's bytes and a waiting pool thread would hold up the
// process's file system, DNS, crypto and zlib work. lib/index.js builds the
// public interface on it.
#include <napi.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "decoder.h"

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace zoetra_node {
namespace {

struct StatusName {
  int32_t status;
  const char *name;
};
// Every status code of the installed zoetra.h, generated at configure.
constexpr StatusName kStatusNames[] = {
#include "status_names.inc"
};

const char *statusName(int32_t status) {
  for (const StatusName &s : kStatusNames) {
    if (s.status == status) return s.name;
  }
  return "ZOETRA_UNKNOWN_STATUS";
}

// An Error whose message is the library's text for the status and whose
// code is the status's name; `frame` the frame that broke, when known.
Napi::Error statusError(Napi::Env env, int32_t status, int32_t frame = -1) {
  Napi::Error error = Napi::Error::New(env, apiApngStatusText(status));
  error.Set("code", statusName(status));
  if (frame >= 0) error.Set("frame", Napi::Number::New(env, frame));
  return error;
}

Napi::Error packageError(Napi::Env env, const char *code, const char *message) {
  Napi::Error error = Napi::Error::New(env, message);
  error.Set("code", code);
  return error;
}

Napi::Error outOfMemory(Napi::Env env) {
  return packageError(env, "ERR_MEMORY_ALLOCATION_FAILED", "not enough memory");
}

Napi::Object timelineObject(Napi::Env env, const Timeline &t) {
  Napi::Object o = Napi::Object::New(env);
  o.Set("durationUs", static_cast<double>(t.durationUs));
  Napi::Array delays = Napi::Array::New(env, t.delaysUs.size());
  for (std::size_t i = 0; i < t.delaysUs.size(); ++i) {
    delays.Set(static_cast<uint32_t>(i), static_cast<double>(t.delaysUs[i]));
  }
  o.Set("delaysUs", delays);
  return o;
}

// The frames' memory. What the garbage collector hands back is kept, up to
// kKeptBytes, for the next frames of its size while animations are open:
// a fresh block costs its pages' faults again, as much as decoding a frame
// that changes little. The rest is freed off the main thread, where
// unmapping megabytes a frame in the collector's finalizers would hold up
// the event loop. One freeing thread for the process, never ended.
class Memory {
 public:
  static constexpr std::size_t kKeptBytes = 32 << 20;

  static Memory &instance() {
    static Memory *memory = new Memory();
    return *memory;
  }

  // Any thread: a kept block of `bytes`, or a new one (null without memory).
  void *take(std::size_t bytes) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (std::size_t i = 0; i < kept_.size(); ++i) {
        if (kept_[i].bytes == bytes) {
          void *block = kept_[i].block;
          kept_[i] = kept_.back();
          kept_.pop_back();
          keptBytes_ -= bytes;
          return block;
        }
      }
    }
    return std::malloc(bytes == 0 ? 1 : bytes);
  }

  // Any thread: the block back, kept or freed.
  void give(void *block, std::size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (users_ > 0 && keptBytes_ + bytes <= kKeptBytes) {
      kept_.push_back({block, bytes});
      keptBytes_ += bytes;
    } else {
      freeLocked(block);
    }
  }

  // Animations open: while none is, nothing is kept.
  void opened() {
    std::lock_guard<std::mutex> lock(mutex_);
    users_ += 1;
  }
  void closed() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--users_ > 0) return;
    for (const Kept &k : kept_) freeLocked(k.block);
    kept_.clear();
    keptBytes_ = 0;
  }

 private:
  struct Kept {
    void *block;
    std::size_t bytes;
  };

  Memory() { std::thread([this] { run(); }).detach(); }
  void freeLocked(void *block) {
    dropped_.push_back(block);
    if (dropped_.size() == 1) droppedSome_.notify_one();
  }
  void run() {
    std::vector<void *> freeing;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        droppedSome_.wait(lock, [this] { return !dropped_.empty(); });
        freeing.swap(dropped_);
      }
      for (void *block : freeing) std::free(block);
      freeing.clear();
    }
  }

  std::mutex mutex_;
  std::condition_variable droppedSome_;
  std::vector<Kept> kept_;
  std::size_t keptBytes_ = 0;
  int users_ = 0;
  std::vector<void *> dropped_;
};

// Pixels decoded off the main thread, handed to JavaScript without a copy:
// `size` of the block of `capacity` bytes.
Napi::Buffer<uint8_t> adoptPixels(Napi::Env env, uint8_t *pixels, std::size_t size, std::size_t capacity) {
  return Napi::Buffer<uint8_t>::NewOrCopy(
      env, pixels, size, [capacity](Napi::Env, uint8_t *data) { Memory::instance().give(data, capacity); });
}

class Core;

// One operation on a decoder: execute() off the main thread (or on it, for
// the synchronous twins), then settle() on the main thread, which returns
// the promise's value or throws its rejection.
class Task {
 public:
  explicit Task(Core &core) : core_(core) {}
  virtual ~Task() = default;
  virtual void execute() = 0;
  virtual Napi::Value settle(Napi::Env env) = 0;

  void setDeferred(Napi::Promise::Deferred deferred) { deferred_.emplace_back(deferred); }
  // Resolves or rejects the promise with what settle() gives.
  void finish(Napi::Env env) {
    Napi::HandleScope scope(env);
    try {
      deferred_.front().Resolve(settle(env));
    } catch (const Napi::Error &e) {
      deferred_.front().Reject(e.Value());
    }
  }

 protected:
  Core &core_;

 private:
  std::vector<Napi::Promise::Deferred> deferred_;  // one, once queued
};

// The thread a stream's animation decodes on: it runs the animation's
// tasks in order, each in a decoding slot, and hands each back to be
// settled on the main thread.
class TaskThread {
 public:
  explicit TaskThread(std::function<void(std::unique_ptr<Task>)> done)
      : done_(std::move(done)), thread_([this] { run(); }) {}
  ~TaskThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      posted_.notify_one();
    }
    thread_.join();
  }

  void post(std::unique_ptr<Task> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(task));
    posted_.notify_one();
  }

 private:
  void run() {
#ifdef __linux__
    // Below the event loop's priority: what a stream decodes waits for the
    // main thread, never the other way round (Linux's niceness is a
    // thread's own).
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
#endif
    for (;;) {
      std::unique_ptr<Task> task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        posted_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      DecodingSlots::instance().acquire();
      task->execute();
      DecodingSlots::instance().release();
      done_(std::move(task));
    }
  }

  std::function<void(std::unique_ptr<Task>)> done_;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::unique_ptr<Task>> queue_;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the rest is ready
};

// The line from the decoding threads to the main thread: a thread-safe
// function calling the JavaScript side's service(). Its call ignores a
// failure to run JavaScript (the environment going), where node-addon-api's
// own would throw; Node finalizes it itself when the environment goes,
// maybe before its owner, so it is used only while it lives.
class MainLine {
 public:
  MainLine(napi_env env, napi_value service) {
    napi_value name;
    napi_create_string_utf8(env, "zoetra", NAPI_AUTO_LENGTH, &name);
    auto *alive = new std::shared_ptr<std::atomic<bool>>(alive_);
    if (napi_create_threadsafe_function(env, service, nullptr, name, 0, 1, alive, finalize, nullptr, call,
                                        &function_) != napi_ok) {
      delete alive;
      throw Napi::Error::New(env, "zoetra: the main thread's line cannot be made");
    }
    napi_unref_threadsafe_function(env, function_);
  }

  bool usable() const { return function_ != nullptr && *alive_; }
  void wake() {
    if (usable()) napi_call_threadsafe_function(function_, nullptr, napi_tsfn_nonblocking);
  }
  void ref(napi_env env) {
    if (usable()) napi_ref_threadsafe_function(env, function_);
  }
  void unref(napi_env env) {
    if (usable()) napi_unref_threadsafe_function(env, function_);
  }
  void release() {
    if (usable()) napi_release_threadsafe_function(function_, napi_tsfn_release);
    function_ = nullptr;
  }

 private:
  static void finalize(napi_env, void *data, void *) {
    auto *alive = static_cast<std::shared_ptr<std::atomic<bool>> *>(data);
    **alive = false;
    delete alive;
  }
  static void call(napi_env env, napi_value service, void *, void *) {
    if (env == nullptr || service == nullptr) return;
    napi_value undefined;
    napi_get_undefined(env, &undefined);
    napi_call_function(env, undefined, service, 0, nullptr, nullptr);
  }

  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  napi_threadsafe_function function_ = nullptr;
};

// What one Decoder object owns: the library's decoder, a stream's bytes and
// thread, and the line to the main thread (a thread-safe function calling
// the JavaScript side's service(), which drains the log lines, resumes a
// paused stream and settles a stream's finished tasks).
class Core {
 public:
  Core(Napi::Env env, Settings settings, Napi::Function service, bool stream)
      : decoder_(settings, [this] { wake(); }) {
    Memory::instance().opened();
    if (!service.IsEmpty()) line_ = std::make_unique<MainLine>(env, service);
    if (stream) {
      stream_ = std::make_unique<StreamSource>([this] {
        resume_ = true;
        wake();
      });
      thread_ = std::make_unique<TaskThread>([this](std::unique_ptr<Task> task) {
        {
          std::lock_guard<std::mutex> lock(doneMutex_);
          done_.push_back(std::move(task));
        }
        wake();
      });
    }
  }

  ~Core() {
    // Nothing may call the line once it is released: the stream's thread
    // is stopped (a read waiting for bytes fails at once) and the handle,
    // whose trace sink calls it, is closed first.
    if (stream_) stream_->cancel();
    thread_.reset();
    decoder_.close();
    if (line_) line_->release();
    Memory::instance().closed();
  }

  Decoder &decoder() { return decoder_; }
  StreamSource *stream() { return stream_.get(); }
  bool hasThread() const { return thread_ != nullptr; }

  // Runs a task off the main thread; the promise settles with it.
  Napi::Promise run(Napi::Env env, std::unique_ptr<Task> task, std::shared_ptr<Core> self);

  // Main thread, from service(): the finished tasks of the stream's thread.
  std::vector<std::unique_ptr<Task>> takeDone() {
    std::lock_guard<std::mutex> lock(doneMutex_);
    std::vector<std::unique_ptr<Task>> done;
    done.swap(done_);
    return done;
  }
  bool takeResume() { return resume_.exchange(false); }

  // While a stream's task runs, its line keeps the process alive.
  void hold(Napi::Env env) {
    if (line_ && held_++ == 0) line_->ref(env);
  }
  void release(Napi::Env env) {
    if (line_ && --held_ == 0) line_->unref(env);
  }

  // Once the handle is closed: the stream's thread stops and the line to
  // the main thread goes (nothing calls it any more).
  void finishClosing() {
    thread_.reset();
    if (line_) line_->release();
  }

 private:
  void wake() {
    if (line_) line_->wake();
  }

  Decoder decoder_;
  std::unique_ptr<MainLine> line_;
  std::unique_ptr<StreamSource> stream_;
  std::atomic<bool> resume_{false};
  std::mutex doneMutex_;
  std::vector<std::unique_ptr<Task>> done_;
  int held_ = 0;
  std::unique_ptr<TaskThread> thread_;  // last: stopped before the rest goes
};

// A task on libuv's pool; the core lives until the task is settled.
class PoolWorker : public Napi::AsyncWorker {
 public:
  PoolWorker(Napi::Env env, std::unique_ptr<Task> task, std::shared_ptr<Core> core)
      : Napi::AsyncWorker(env, "zoetra"), task_(std::move(task)), core_(std::move(core)) {}
  void Execute() override { task_->execute(); }
  void OnOK() override { task_->finish(Env()); }

 private:
  std::unique_ptr<Task> task_;
  std::shared_ptr<Core> core_;
};

Napi::Promise Core::run(Napi::Env env, std::unique_ptr<Task> task, std::shared_ptr<Core> self) {
  Napi::Promise::Deferred deferred = Napi::Promise::Deferred::New(env);
  task->setDeferred(deferred);
  if (thread_) {
    hold(env);
    thread_->post(std::move(task));
  } else {
    (new PoolWorker(env, std::move(task), std::move(self)))->Queue();
  }
  return deferred.Promise();
}

// Memory a task allocates off the main thread, adopted by a Buffer or freed.
// `size` bytes used of a block of `capacity`.
struct Pixels {
  uint8_t *data = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;
  Pixels() = default;
  Pixels(Pixels &&other) noexcept : data(other.data), size(other.size), capacity(other.capacity) {
    other.data = nullptr;
  }
  Pixels &operator=(Pixels &&) = delete;
  ~Pixels() {
    if (data != nullptr) Memory::instance().give(data, capacity);
  }
  bool allocate(std::size_t bytes) {
    data = static_cast<uint8_t *>(Memory::instance().take(bytes));
    size = capacity = bytes;
    return data != nullptr;
  }
  Napi::Buffer<uint8_t> adopt(Napi::Env env) {
    uint8_t *owned = data;
    data = nullptr;
    return adoptPixels(env, owned, size, capacity);
  }
};

class OpenTask : public Task {
 public:
  enum class Input { Path, Bytes, Stream };
  OpenTask(Core &core, Input input, std::string path, std::vector<uint8_t> bytes)
      : Task(core), input_(input), path_(std::move(path)), bytes_(std::move(bytes)) {}

  void execute() override {
    Decoder &d = core_.decoder();
    switch (input_) {
      case Input::Path: status_ = d.openPath(path_); break;
      case Input::Bytes: status_ = d.openBytes(std::move(bytes_)); break;
      case Input::Stream: status_ = d.openStream(core_.stream()); break;
    }
  }

  Napi::Value settle(Napi::Env env) override {
    if (status_ != ZOETRA_OK) throw statusError(env, status_);
    const Timeline &t = core_.decoder().timeline();
    Napi::Object info = timelineObject(env, t);
    info.Set("width", t.width);
    info.Set("height", t.height);
    info.Set("frameCount", t.frameCount);
    info.Set("loopCount", t.loopCount);
    info.Set("format", t.format);
    info.Set("pitch", t.pitch);
    return info;
  }

 private:
  Input input_;
  std::string path_;
  std::vector<uint8_t> bytes_;
  int32_t status_ = ZOETRA_OPEN_OUT_OF_MEMORY;
};

// Up to `frames` frames, fewer once `kBatchBytes` of pixels are decoded:
// a round trip to the main thread costs tens of microseconds, more than a
// small frame's decoding, so small frames come in batches.
class ReadTask : public Task {
 public:
  static constexpr std::size_t kBatchBytes = 8 << 20;
  // Frames up to this size share one block of memory a batch (up to
  // kSharedBytes), each a Buffer over its part, as Node pools small
  // Buffers: a Buffer over memory of the package's costs the main thread
  // its making and, through the garbage collector, its freeing.
  static constexpr std::size_t kSharedFrameBytes = 64 << 10;
  static constexpr std::size_t kSharedBytes = 1 << 20;
  ReadTask(Core &core, int32_t frames) : Task(core), frames_(frames) {}

  void execute() override {
    Decoder &d = core_.decoder();
    const std::size_t bytes = d.frameBytes();
    if (bytes <= kSharedFrameBytes) {
      frames_ = std::min<int32_t>({frames_, std::max<int32_t>(1, d.framesLeft()),
                                   static_cast<int32_t>(std::max<std::size_t>(1, kSharedBytes / bytes))});
      if (!shared_.allocate(bytes * static_cast<std::size_t>(frames_))) {
        outOfMemory_ = true;
        return;
      }
    }
    std::size_t decoded = 0;
    StreamSource *stream = core_.stream();
    while (static_cast<int32_t>(read_.size()) < frames_ && (read_.empty() || decoded < kBatchBytes)) {
      // A stream's frames come as soon as the next would wait for bytes.
      if (!read_.empty() && stream != nullptr && !stream->ready()) break;
      Pixels pixels;
      if (shared_.data == nullptr && !pixels.allocate(bytes)) {
        outOfMemory_ = true;
        break;
      }
      FrameInfo info;
      status_ = d.read(shared_.data != nullptr ? shared_.data + read_.size() * bytes : pixels.data, info);
      if (status_ != ZOETRA_OK) {
        if (status_ < 0) broken_ = d.brokenFrame();
        break;
      }
      read_.push_back({std::move(pixels), info});
      decoded += bytes;
    }
    d.refreshTimeline();
  }

  // The frames' pixels (a Buffer a frame, or one to share), and their
  // numbers side by side (index, start, end, left, top, width, height a
  // frame), for lib/index.js to make the frames of: a few objects a batch
  // rather than several a frame.
  Napi::Value settle(Napi::Env env) override {
    Napi::Object batch = Napi::Object::New(env);
    Napi::Array frames = Napi::Array::New(env, shared_.data != nullptr ? 0 : read_.size());
    Napi::Float64Array numbers = Napi::Float64Array::New(env, read_.size() * 7);
    if (shared_.data != nullptr) {
      shared_.size = read_.size() * core_.decoder().frameBytes();
      batch.Set("shared", shared_.adopt(env));
    }
    for (std::size_t i = 0; i < read_.size(); ++i) {
      Read &r = read_[i];
      if (r.pixels.data != nullptr) frames.Set(static_cast<uint32_t>(i), r.pixels.adopt(env));
      double *n = numbers.Data() + i * 7;
      n[0] = r.info.index;
      n[1] = static_cast<double>(r.info.startUs);
      n[2] = static_cast<double>(r.info.endUs);
      n[3] = r.info.x;
      n[4] = r.info.y;
      n[5] = r.info.width;
      n[6] = r.info.height;
    }
    batch.Set("numbers", numbers);
    batch.Set("frames", frames);
    batch.Set("end", status_ == ZOETRA_END);
    if (outOfMemory_) {
      batch.Set("error", outOfMemory(env).Value());
    } else if (status_ < 0) {
      batch.Set("error", statusError(env, status_, broken_).Value());
    }
    return batch;
  }

 private:
  struct Read {
    Pixels pixels;
    FrameInfo info;
  };
  int32_t frames_;
  Pixels shared_;
  std::vector<Read> read_;
  int32_t status_ = ZOETRA_OK;
  int32_t broken_ = -1;
  bool outOfMemory_ = false;
};

// Every frame left, stacked one under the other in one buffer. Its size
// counts against the byte limit, like the handle's own memory.
class ReadAllTask : public Task {
 public:
  ReadAllTask(Core &core, double maxLength) : Task(core), maxLength_(maxLength) {}

  void execute() override {
    Decoder &d = core_.decoder();
    const int32_t capacity = d.framesLeft();
    const double total = static_cast<double>(capacity) * static_cast<double>(d.frameBytes());
    const int64_t limit = d.settings().maxBytes;
    if (limit > 0 && total > static_cast<double>(limit)) {
      status_ = ZOETRA_OPEN_OVER_BYTE_LIMIT;
      return;
    }
    if (total > maxLength_) {
      tooLarge_ = true;
      return;
    }
    if (!pixels_.allocate(static_cast<std::size_t>(total))) {
      outOfMemory_ = true;
      return;
    }
    status_ = d.readAll(pixels_.data, capacity, delivered_);
    if (status_ < 0) {
      broken_ = d.brokenFrame();
      return;
    }
    const std::size_t used = static_cast<std::size_t>(delivered_) * d.frameBytes();
    if (used < pixels_.size) {
      // A stream's delays are not known ahead: from a start past its first
      // frame, the declared count is more than there is to deliver.
      if (auto *shrunk = static_cast<uint8_t *>(std::realloc(pixels_.data, used == 0 ? 1 : used))) {
        pixels_.data = shrunk;
        pixels_.capacity = used;
      }
      pixels_.size = used;
    }
    core_.decoder().refreshTimeline();
  }

  Napi::Value settle(Napi::Env env) override {
    if (tooLarge_) {
      Napi::Error error = Napi::RangeError::New(env, "the frames together are larger than a Buffer can be");
      error.Set("code", "ERR_BUFFER_TOO_LARGE");
      throw error;
    }
    if (outOfMemory_) {
      throw outOfMemory(env);
    }
    if (status_ < 0) throw statusError(env, status_, broken_);
    Napi::Object all = Napi::Object::New(env);
    all.Set("frameCount", delivered_);
    all.Set("data", pixels_.adopt(env));
    return all;
  }

 private:
  double maxLength_;
  Pixels pixels_;
  int32_t status_ = ZOETRA_OK;
  int32_t delivered_ = 0;
  int32_t broken_ = -1;
  bool tooLarge_ = false;
  bool outOfMemory_ = false;
};

class SeekTask : public Task {
 public:
  SeekTask(Core &core, int64_t timeUs) : Task(core), timeUs_(timeUs) {}
  void execute() override {
    status_ = core_.decoder().seek(timeUs_);
    core_.decoder().refreshTimeline();
  }
  Napi::Value settle(Napi::Env env) override {
    if (status_ < 0) throw statusError(env, status_);
    return env.Undefined();
  }

 private:
  int64_t timeUs_;
  int32_t status_ = ZOETRA_OK;
};

class CloseTask : public Task {
 public:
  explicit CloseTask(Core &core) : Task(core) {}
  void execute() override { core_.decoder().close(); }
  Napi::Value settle(Napi::Env env) override {
    core_.finishClosing();
    return env.Undefined();
  }
};

class DecoderObject : public Napi::ObjectWrap<DecoderObject> {
 public:
  static Napi::Function define(Napi::Env env) {
    return DefineClass(env, "Decoder",
                       {InstanceMethod<&DecoderObject::open>("open"),
                        InstanceMethod<&DecoderObject::openSync>("openSync"),
                        InstanceMethod<&DecoderObject::read>("read"),
                        InstanceMethod<&DecoderObject::readSync>("readSync"),
                        InstanceMethod<&DecoderObject::readAll>("readAll"),
                        InstanceMethod<&DecoderObject::readAllSync>("readAllSync"),
                        InstanceMethod<&DecoderObject::seek>("seek"),
                        InstanceMethod<&DecoderObject::seekSync>("seekSync"),
                        InstanceMethod<&DecoderObject::close>("close"),
                        InstanceMethod<&DecoderObject::closeSync>("closeSync"),
                        InstanceMethod<&DecoderObject::cancel>("cancel"),
                        InstanceMethod<&DecoderObject::push>("push"),
                        InstanceMethod<&DecoderObject::end>("end"),
                        InstanceMethod<&DecoderObject::fail>("fail"),
                        InstanceMethod<&DecoderObject::takeTimeline>("takeTimeline"),
                        InstanceMethod<&DecoderObject::service>("service")});
  }

  // new Decoder(settings, service, stream): settings as lib/index.js checked
  // them; service (or undefined) is called on the main thread whenever
  // lines, a stream's demand or a stream's finished task wait.
  explicit DecoderObject(const Napi::CallbackInfo &info) : Napi::ObjectWrap<DecoderObject>(info) {
    Napi::Object s = info[0].As<Napi::Object>();
    Settings settings;
    settings.layout = static_cast<Layout>(s.Get("layout").As<Napi::Number>().Int32Value());
    settings.threads = s.Get("threads").As<Napi::Number>().Int32Value();
    settings.maxPixels = s.Get("maxPixels").As<Napi::Number>().Int64Value();
    settings.maxFrames = s.Get("maxFrames").As<Napi::Number>().Int32Value();
    settings.maxBytes = s.Get("maxBytes").As<Napi::Number>().Int64Value();
    Napi::Value start = s.Get("startUs");
    if (start.IsNumber()) {
      settings.hasStart = true;
      settings.startUs = start.As<Napi::Number>().Int64Value();
    }
    settings.trace = s.Get("trace").ToBoolean();
    Napi::Function service = info[1].IsFunction() ? info[1].As<Napi::Function>() : Napi::Function();
    core_ = std::make_shared<Core>(info.Env(), settings, service, info[2].ToBoolean());
  }

 private:
  // One operation at a time; lib/index.js queues them, this is the guard.
  void claim(Napi::Env env) {
    if (busy_) throw packageError(env, "ERR_ZOETRA_BUSY", "another operation is running on this animation");
    if (closed_) throw packageError(env, "ERR_ZOETRA_CLOSED", "the animation is closed");
  }

  // Runs the task off the main thread; `busy_` holds until it settles.
  Napi::Value start(Napi::Env env, std::unique_ptr<Task> task) {
    claim(env);
    busy_ = true;
    Napi::Promise promise = core_->run(env, std::make_unique<Settled>(std::move(task), *this), core_);
    return promise;
  }

  // Runs the task here, now, for the synchronous twins.
  Napi::Value now(Napi::Env env, std::unique_ptr<Task> task) {
    claim(env);
    if (core_->hasThread()) {
      throw Napi::TypeError::New(env, "a stream is read asynchronously only");
    }
    try {
      task->execute();
    } catch (const std::bad_alloc &) {
      throw outOfMemory(env);
    }
    return task->settle(env);
  }

  // Clears the busy mark on the main thread as the task settles, and lets
  // go of the process once a stream's task is done.
  class Settled : public Task {
   public:
    Settled(std::unique_ptr<Task> inner, DecoderObject &owner)
        : Task(owner.core()), inner_(std::move(inner)), owner_(owner), ref_(Napi::Persistent(owner.Value())) {}
    void execute() override {
      try {
        inner_->execute();
      } catch (const std::bad_alloc &) {
        outOfMemory_ = true;
      }
    }
    Napi::Value settle(Napi::Env env) override {
      owner_.busy_ = false;
      if (owner_.core_->hasThread()) owner_.core_->release(env);
      if (outOfMemory_) throw outOfMemory(env);
      return inner_->settle(env);
    }

   private:
    std::unique_ptr<Task> inner_;
    DecoderObject &owner_;
    Napi::ObjectReference ref_;  // the object outlives its running task
    bool outOfMemory_ = false;
  };

  Core &core() { return *core_; }

  static std::vector<uint8_t> copyBytes(const Napi::Value &value) {
    Napi::Uint8Array bytes = value.As<Napi::Uint8Array>();
    const uint8_t *data = bytes.Data();
    return std::vector<uint8_t>(data, data + bytes.ByteLength());
  }

  std::unique_ptr<Task> openTask(const Napi::CallbackInfo &info) {
    if (core_->stream() != nullptr) {
      return std::make_unique<OpenTask>(*core_, OpenTask::Input::Stream, std::string(), std::vector<uint8_t>());
    }
    if (info[0].IsString()) {
      return std::make_unique<OpenTask>(*core_, OpenTask::Input::Path, info[0].As<Napi::String>().Utf8Value(),
                                        std::vector<uint8_t>());
    }
    // A copy: the caller may change or reuse its buffer while the
    // animation is open, and worker threads read the memory in place.
    return std::make_unique<OpenTask>(*core_, OpenTask::Input::Bytes, std::string(), copyBytes(info[0]));
  }

  Napi::Value open(const Napi::CallbackInfo &info) { return start(info.Env(), openTask(info)); }
  Napi::Value openSync(const Napi::CallbackInfo &info) { return now(info.Env(), openTask(info)); }

  Napi::Value read(const Napi::CallbackInfo &info) {
    return start(info.Env(), std::make_unique<ReadTask>(*core_, info[0].As<Napi::Number>().Int32Value()));
  }
  Napi::Value readSync(const Napi::CallbackInfo &info) {
    return now(info.Env(), std::make_unique<ReadTask>(*core_, 1));
  }
  Napi::Value readAll(const Napi::CallbackInfo &info) {
    return start(info.Env(), std::make_unique<ReadAllTask>(*core_, info[0].As<Napi::Number>().DoubleValue()));
  }
  Napi::Value readAllSync(const Napi::CallbackInfo &info) {
    return now(info.Env(), std::make_unique<ReadAllTask>(*core_, info[0].As<Napi::Number>().DoubleValue()));
  }
  Napi::Value seek(const Napi::CallbackInfo &info) {
    return start(info.Env(), std::make_unique<SeekTask>(*core_, info[0].As<Napi::Number>().Int64Value()));
  }
  Napi::Value seekSync(const Napi::CallbackInfo &info) {
    return now(info.Env(), std::make_unique<SeekTask>(*core_, info[0].As<Napi::Number>().Int64Value()));
  }

  Napi::Value close(const Napi::CallbackInfo &info) {
    Napi::Value promise = start(info.Env(), std::make_unique<CloseTask>(*core_));
    closed_ = true;
    return promise;
  }
  Napi::Value closeSync(const Napi::CallbackInfo &info) {
    Napi::Env env = info.Env();
    claim(env);
    cancel(info);
    core_->decoder().close();
    core_->finishClosing();
    closed_ = true;
    return env.Undefined();
  }
  // A stream's read waiting for bytes fails at once, and so does every
  // later one: what runs ends, so that a close queued after it can run.
  Napi::Value cancel(const Napi::CallbackInfo &info) {
    if (core_->stream() != nullptr) core_->stream()->cancel();
    return info.Env().Undefined();
  }

  // The stream's bytes, from the main thread. push() answers whether the
  // stream may go on flowing.
  Napi::Value push(const Napi::CallbackInfo &info) {
    Napi::Uint8Array chunk = info[0].As<Napi::Uint8Array>();
    return Napi::Boolean::New(info.Env(), core_->stream()->push(chunk.Data(), chunk.ByteLength()));
  }
  Napi::Value end(const Napi::CallbackInfo &info) {
    core_->stream()->end();
    return info.Env().Undefined();
  }
  Napi::Value fail(const Napi::CallbackInfo &info) {
    core_->stream()->fail();
    return info.Env().Undefined();
  }

  // The duration and delays when they changed since the last call (the
  // main thread asks between operations), else undefined.
  Napi::Value takeTimeline(const Napi::CallbackInfo &info) {
    Decoder &d = core_->decoder();
    if (busy_ || !d.takeTimelineChange()) return info.Env().Undefined();
    return timelineObject(info.Env(), d.timeline());
  }

  // Settles the stream's finished tasks and returns what else waits: the
  // library's lines since the last call ([kind, text] pairs) and whether the
  // stream should resume.
  Napi::Value service(const Napi::CallbackInfo &info) {
    Napi::Env env = info.Env();
    Napi::Object waiting = Napi::Object::New(env);
    std::vector<Line> lines = core_->decoder().takeLines();
    Napi::Array list = Napi::Array::New(env, lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      Napi::Array pair = Napi::Array::New(env, 2);
      pair.Set(0u, lines[i].kind);
      pair.Set(1u, lines[i].text);
      list.Set(static_cast<uint32_t>(i), pair);
    }
    waiting.Set("lines", list);
    waiting.Set("resume", core_->takeResume());
    for (std::unique_ptr<Task> &task : core_->takeDone()) task->finish(env);
    return waiting;
  }

  std::shared_ptr<Core> core_;
  bool busy_ = false;
  bool closed_ = false;
};

Napi::Value statusNameOf(const Napi::CallbackInfo &info) {
  return Napi::String::New(info.Env(), statusName(info[0].As<Napi::Number>().Int32Value()));
}

Napi::Object init(Napi::Env env, Napi::Object exports) {
  exports.Set("Decoder", DecoderObject::define(env));
  exports.Set("statusName", Napi::Function::New<statusNameOf>(env, "statusName"));
  exports.Set("libraryVersion", apiApngGetVersion());
  Napi::Object defaults = Napi::Object::New(env);
  defaults.Set("maxPixels", static_cast<double>(ZOETRA_DEFAULT_MAX_PIXELS));
  defaults.Set("maxFrames", ZOETRA_DEFAULT_MAX_FRAMES);
  defaults.Set("maxBytes", static_cast<double>(ZOETRA_DEFAULT_MAX_BYTES));
  exports.Set("defaults", defaults);
  return exports;
}

}  // namespace
}  // namespace zoetra_node

Napi::Object InitZoetra(Napi::Env env, Napi::Object exports) { return zoetra_node::init(env, exports); }

NODE_API_MODULE(zoetra, InitZoetra)
