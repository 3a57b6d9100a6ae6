// Qt's reader of one APNG file: one frame a read(), the animation's frame
// count, loop count and delays in Qt's terms, and jumps to any frame.
#pragma once

#include <QImageIOHandler>

#include "apng_decoder.h"

class ZoetraApngHandler : public QImageIOHandler {
 public:
  bool canRead() const override;
  bool read(QImage *image) override;
  bool supportsOption(ImageOption option) const override;
  QVariant option(ImageOption option) const override;
  int imageCount() const override;
  int loopCount() const override;
  int nextImageDelay() const override;
  int currentImageNumber() const override;
  bool jumpToImage(int imageNumber) override;
  bool jumpToNextImage() override;

 private:
  enum class State { Unopened, Open, Refused };
  // Opens the file on first use. Qt's queries are const, and any of them
  // may come first.
  bool open() const;
  // The reason a file or a frame fails, once, where the application's
  // logging shows it: Qt's reader has no place for a handler's reason.
  void warn(int32_t status) const;

  mutable ZoetraApngDecoder decoder_;
  mutable State state_ = State::Unopened;
};
