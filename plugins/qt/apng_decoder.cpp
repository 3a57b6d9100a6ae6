#include "apng_decoder.h"

#include <QByteArray>
#include <QIODevice>
#include <QImageIOHandler>
#include <cstring>

#include "logging.h"

namespace {

// Where the probe stops looking for acTL: chunks before it are few and
// small, but a colour profile or text can push it past the first peek.
constexpr qint64 kFirstPeek = 4096;
constexpr qint64 kLastPeek = 1 << 20;
// What a sequential device keeps for a second open, at most: as much as the
// probe may peek.
constexpr qint64 kMostKept = kLastPeek;

int32_t ZOETRA_CALL readDevice(void *context, uint8_t *dest, int32_t bytes) {
  auto *stream = static_cast<ZoetraDeviceStream *>(context);
  QIODevice *device = stream->device;
  // Qt's reader moves the device between the handler's calls (it seeks back
  // after asking canRead), so each read starts where the library left off.
  if (!device->isSequential() && device->pos() != stream->origin + stream->position &&
      !device->seek(stream->origin + stream->position)) {
    return -1;
  }
  const qint64 got = device->read(reinterpret_cast<char *>(dest), bytes);
  if (got < 0) return -1;
  stream->position += got;
  if (stream->keeping && stream->position > kMostKept) {
    device->commitTransaction();
    stream->keeping = false;
  }
  return static_cast<int32_t>(got);
}

int32_t ZOETRA_CALL seekDevice(void *context, int64_t offset) {
  auto *stream = static_cast<ZoetraDeviceStream *>(context);
  if (!stream->device->seek(stream->origin + offset)) return -1;
  stream->position = offset;
  return 0;
}

int64_t ZOETRA_CALL deviceSize(void *context) {
  const auto *stream = static_cast<ZoetraDeviceStream *>(context);
  const qint64 size = stream->device->size();
  return size < stream->origin ? -1 : size - stream->origin;
}

void ZOETRA_CALL traceToLog(void *, int32_t kind, const char *text) {
  switch (kind) {
    case ZOETRA_TRACE_PNG_WARNING: qCDebug(lcZoetraImageFormats, "libpng warning: %s", text); break;
    case ZOETRA_TRACE_PNG_ERROR: qCDebug(lcZoetraImageFormats, "libpng error: %s", text); break;
    default: qCDebug(lcZoetraImageFormats, "%s", text); break;
  }
}

int64_t roundedMs(int64_t us) { return (us + 500) / 1000; }

}  // namespace

ZoetraApngDecoder::~ZoetraApngDecoder() {
  if (handle_ != nullptr) apiApngClose(handle_);
}

int32_t ZoetraApngDecoder::probe(QIODevice *device) {
  for (qint64 peek = kFirstPeek;; peek *= 16) {
    const QByteArray head = device->peek(peek);
    const int32_t kind = apiApngProbe(head.constData(), static_cast<size_t>(head.size()));
    if (kind != ZOETRA_PROBE_UNDECIDED || head.size() < peek || peek >= kLastPeek) return kind;
  }
}

bool ZoetraApngDecoder::opens(QIODevice *device) {
  const qint64 position = device->pos();
  int32_t status = ZOETRA_OK;
  {
    ZoetraApngDecoder decoder;
    status = decoder.open(device);
  }
  device->seek(position);
  if (status != ZOETRA_OK)
    qCDebug(lcZoetraImageFormats, "not read as an animation: %s", apiApngStatusText(status));
  return status == ZOETRA_OK;
}

int32_t ZoetraApngDecoder::open(QIODevice *device) {
  stream_.device = device;
  stream_.origin = device->pos();
  seekable_ = !device->isSequential();
  // Frames come as Qt's own PNG reader gives a picture of the file's depth:
  // Format_RGBA64 for a 16-bit file, Format_RGBA8888 for any other, always
  // with alpha, so that the canvas's transparency shows in a file without
  // any. Only an open handle tells the depth, so a 16-bit file is opened
  // again, from its first byte. A sequential device keeps what the first
  // open reads to give it again, up to kMostKept bytes; a 16-bit file whose
  // header runs longer stays in 8 bits there.
  stream_.keeping = !seekable_;
  if (stream_.keeping) device->startTransaction();
  int32_t status = openIn(ZOETRA_PIXELS_RGBA);
  ApngFileFormat file{};
  if (status == ZOETRA_OK) apiApngGetFileFormat(handle_, &file);
  const bool again = file.bitDepth == 16 && (seekable_ || stream_.keeping);
  if (stream_.keeping) {
    if (again) {
      device->rollbackTransaction();
    } else {
      device->commitTransaction();
    }
    stream_.keeping = false;
  }
  if (again) {
    apiApngClose(handle_);
    handle_ = nullptr;
    stream_.position = 0;
    status = openIn(ZOETRA_PIXELS_RGBA16);
  }
  if (status != ZOETRA_OK) return status;

  format_ = apiApngGetPixelFormat(handle_) == ZOETRA_PIXELS_RGBA16 ? QImage::Format_RGBA64
                                                                   : QImage::Format_RGBA8888;
  size_ = QSize(apiApngGetWidth(handle_), apiApngGetHeight(handle_));
  pitch_ = apiApngGetPitch(handle_);
  frameCount_ = apiApngGetFrames(handle_);
  plays_ = apiApngGetLoopCount(handle_);
  return ZOETRA_OK;
}

int32_t ZoetraApngDecoder::openIn(int32_t pixels) {
  ApngOpenOptions options;
  apiApngInitOptions(&options, sizeof options);
  options.read = readDevice;
  if (seekable_) {
    options.seek = seekDevice;
    options.size = deviceSize;
  }
  options.streamContext = &stream_;
  options.trace = traceToLog;
  options.pixels = pixels;
  return apiApngOpen(&options, &handle_);
}

int32_t ZoetraApngDecoder::fail(int32_t status) {
  failed_ = true;
  return status;
}

int32_t ZoetraApngDecoder::read(QImage *image) {
  const uint8_t *pixels = nullptr;
  const int32_t result = apiApngReadNextFrameView(handle_, &pixels, nullptr, 0);
  if (result == ZOETRA_END) return ZOETRA_END;
  if (result != ZOETRA_OK) return fail(result);

  int32_t index = 0;
  int64_t start = 0;
  apiApngGetLastFrame(handle_, &index, &start);

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  // Within the application's allocation limit for images.
  if (!QImageIOHandler::allocateImage(size_, format_, image))
    return fail(ZOETRA_OPEN_OUT_OF_MEMORY);
#else
  *image = QImage(size_, format_);
  if (image->isNull()) return fail(ZOETRA_OPEN_OUT_OF_MEMORY);
#endif
  for (int y = 0; y < size_.height(); ++y) {
    std::memcpy(image->scanLine(y), pixels + static_cast<qsizetype>(y) * pitch_,
                static_cast<size_t>(pitch_));
  }
  const int64_t delay = apiApngGetFrameDelay(handle_, index);
  lastDelayMs_ = static_cast<int>(roundedMs(start + delay) - roundedMs(start));
  nextFrame_ = index + 1;
  return ZOETRA_OK;
}

bool ZoetraApngDecoder::frameStart(int frame, int64_t *start) const {
  *start = 0;
  for (int i = 0; i < frame; ++i) {
    const int64_t delay = apiApngGetFrameDelay(handle_, i);
    if (delay < 0) return false;
    *start += delay;
  }
  return true;
}

int32_t ZoetraApngDecoder::positionAt(int frame) {
  if (frame < 0 || frame >= frameCount_) return ZOETRA_DELAY_BAD_INDEX;
  if (frame == nextFrame_ && !failed_) return ZOETRA_OK;
  // A frame with a delay of its own is the one on screen at its start, so a
  // seek by time lands on it, from the library's nearest resume point. A
  // zero-delay frame is never on screen: it is reached frame by frame.
  int64_t start = 0;
  if (seekable_ && frameStart(frame, &start) && start > 0 &&
      apiApngGetFrameDelay(handle_, frame) > 0) {
    const int32_t result = apiApngSeekTime(handle_, start, nullptr, nullptr);
    if (result != ZOETRA_OK) return fail(result);
    nextFrame_ = frame;
    failed_ = false;
    return ZOETRA_OK;
  }
  if (frame < nextFrame_ || failed_) {
    const int32_t result = apiApngSeekFrame(handle_);
    if (result != ZOETRA_OK) return result;
    nextFrame_ = 0;
    failed_ = false;
  }
  while (nextFrame_ < frame) {
    const uint8_t *pixels = nullptr;
    const int32_t result = apiApngReadNextFrameView(handle_, &pixels, nullptr, 0);
    if (result != ZOETRA_OK) return fail(result == ZOETRA_END ? ZOETRA_READ_DECODE_ERROR : result);
    ++nextFrame_;
  }
  return ZOETRA_OK;
}
