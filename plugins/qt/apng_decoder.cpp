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

// The signature (8), IHDR's length and type (8), width and height (8), then
// the bit depth and the colour type.
constexpr int kBitDepthOffset = 24;
constexpr int kColourTypeOffset = 25;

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

QImage::Format qtFormat(int32_t pixelFormat) {
  switch (pixelFormat) {
    case ZOETRA_PIXELS_GRAY: return QImage::Format_Grayscale8;
    case ZOETRA_PIXELS_RGB: return QImage::Format_RGB888;
    // R,G,B,A and grey+alpha (Qt has none: spread over R, G and B),
    // non-premultiplied so that translucent pixels keep the file's values.
    default: return QImage::Format_RGBA8888;
  }
}

uint8_t greyGain(const QByteArray &header, int32_t pixelFormat) {
  if (pixelFormat != ZOETRA_PIXELS_GRAY || header.size() <= kColourTypeOffset) return 1;
  const int bitDepth = static_cast<uint8_t>(header[kBitDepthOffset]);
  if (bitDepth >= 8 || bitDepth < 1) return 1;
  return static_cast<uint8_t>(255 / ((1 << bitDepth) - 1));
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
  // IHDR's bit depth, which the library's pixel format does not tell.
  const QByteArray header = device->peek(kColourTypeOffset + 1);

  ApngOpenOptions options;
  apiApngInitOptions(&options, sizeof options);
  options.read = readDevice;
  if (seekable_) {
    options.seek = seekDevice;
    options.size = deviceSize;
  }
  options.streamContext = &stream_;
  options.trace = traceToLog;
  const int32_t status = apiApngOpen(&options, &handle_);
  if (status != ZOETRA_OK) return status;

  pixelFormat_ = apiApngGetPixelFormat(handle_);
  format_ = qtFormat(pixelFormat_);
  size_ = QSize(apiApngGetWidth(handle_), apiApngGetHeight(handle_));
  pitch_ = apiApngGetPitch(handle_);
  greyGain_ = greyGain(header, pixelFormat_);
  frameCount_ = apiApngGetFrames(handle_);
  plays_ = apiApngGetLoopCount(handle_);
  return ZOETRA_OK;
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
  copyPicture(pixels, image);
  const int64_t delay = apiApngGetFrameDelay(handle_, index);
  lastDelayMs_ = static_cast<int>(roundedMs(start + delay) - roundedMs(start));
  nextFrame_ = index + 1;
  return ZOETRA_OK;
}

void ZoetraApngDecoder::copyPicture(const uint8_t *pixels, QImage *image) const {
  const int width = size_.width();
  for (int y = 0; y < size_.height(); ++y) {
    const uint8_t *in = pixels + static_cast<qsizetype>(y) * pitch_;
    uchar *out = image->scanLine(y);
    if (pixelFormat_ == ZOETRA_PIXELS_GRAY_ALPHA) {
      for (int x = 0; x < width; ++x) {
        out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = in[2 * x];
        out[4 * x + 3] = in[2 * x + 1];
      }
    } else if (greyGain_ != 1) {
      for (int x = 0; x < width; ++x) out[x] = static_cast<uchar>(in[x] * greyGain_);
    } else {
      std::memcpy(out, in, static_cast<size_t>(pitch_));
    }
  }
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
