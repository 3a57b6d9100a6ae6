// One APNG file read through a QIODevice by the library: the frames as
// QImages in file order, their delays in Qt's milliseconds, positioning on
// any frame. The device's bytes are read through the library's stream
// callbacks; a sequential device reads only forwards.
#pragma once

#include <zoetra.h>

#include <QImage>
#include <QSize>

class QIODevice;

// The device as the library's stream callbacks see it: offsets count from
// the file's first byte, which need not be the device's.
struct ZoetraDeviceStream {
  QIODevice *device = nullptr;
  qint64 origin = 0;    // the device's position at the file's first byte
  qint64 position = 0;  // where the library's next read starts, from the origin
  // A sequential device keeps what it gives, to give it again (a read
  // transaction), while this is true.
  bool keeping = false;
};

class ZoetraApngDecoder {
 public:
  ZoetraApngDecoder() = default;
  ~ZoetraApngDecoder();
  ZoetraApngDecoder(const ZoetraApngDecoder &) = delete;
  ZoetraApngDecoder &operator=(const ZoetraApngDecoder &) = delete;

  // What the first bytes of `device` tell (a ZOETRA_PROBE_ value), peeked
  // without consuming them.
  static int32_t probe(QIODevice *device);

  // Whether the library opens the file that starts at the device's
  // position; the device is left where it was.
  static bool opens(QIODevice *device);

  // Opens the file that starts at the device's position. ZOETRA_OK, or the
  // status code that says why the file is refused.
  int32_t open(QIODevice *device);

  QSize size() const { return size_; }
  QImage::Format format() const { return format_; }
  int frameCount() const { return frameCount_; }
  // How many times the file asks to be played; 0 = forever.
  int plays() const { return plays_; }
  // The frame the next read delivers.
  int nextFrame() const { return nextFrame_; }
  bool failed() const { return failed_; }
  bool seekable() const { return seekable_; }

  // The next frame's whole picture. ZOETRA_OK, ZOETRA_END after the last
  // frame, or the status code of the failure (every later read fails too,
  // until a successful positionAt).
  int32_t read(QImage *image);
  // How long the frame last read stays on screen, in milliseconds. The
  // file's microseconds are rounded on the file's timeline, so that the
  // delays add up to its duration rather than drifting from it.
  int lastDelayMs() const { return lastDelayMs_; }

  // Makes `frame` the next one read. ZOETRA_OK, or why it cannot: a status
  // code of the library, ZOETRA_DELAY_BAD_INDEX for a frame that does not
  // exist, ZOETRA_SEEK_NOT_SEEKABLE for a frame behind a sequential
  // device's position.
  int32_t positionAt(int frame);

 private:
  // Opens the handle on the device's file in the library's layout `pixels`.
  int32_t openIn(int32_t pixels);
  int32_t fail(int32_t status);
  // The frame's start on the file's timeline (µs), if every delay before
  // it is known.
  bool frameStart(int frame, int64_t *start) const;

  ZoetraDeviceStream stream_;
  ApngHandle *handle_ = nullptr;
  QSize size_;
  QImage::Format format_ = QImage::Format_Invalid;
  int32_t pitch_ = 0;  // bytes a row of the library's picture
  int frameCount_ = 0;
  int plays_ = 0;
  int nextFrame_ = 0;
  bool failed_ = false;
  bool seekable_ = false;
  int lastDelayMs_ = 0;
};
