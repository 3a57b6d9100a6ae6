#include "apng_handler.h"

#include <QFileDevice>
#include <QVariant>

#include "logging.h"

bool ZoetraApngHandler::open() const {
  if (state_ == State::Unopened) {
    QIODevice *in = device();
    const int32_t status =
        in != nullptr && in->isReadable() ? decoder_.open(in) : ZOETRA_OPEN_READ_FAILED;
    state_ = status == ZOETRA_OK ? State::Open : State::Refused;
    if (status != ZOETRA_OK) warn(status);
  }
  return state_ == State::Open;
}

void ZoetraApngHandler::warn(int32_t status) const {
  const auto *file = qobject_cast<const QFileDevice *>(device());
  const QString name = file != nullptr ? file->fileName() : QStringLiteral("APNG data");
  if (state_ == State::Open) {
    qCWarning(lcZoetraImageFormats, "%s: frame %d of %d: %s", qUtf8Printable(name),
              decoder_.nextFrame() + 1, decoder_.frameCount(), apiApngStatusText(status));
  } else {
    qCWarning(lcZoetraImageFormats, "%s: %s", qUtf8Printable(name), apiApngStatusText(status));
  }
}

// True while a frame is left to read, so that QMovie, meeting false after
// the last one, loops; a damaged frame answers true, and its read fails.
bool ZoetraApngHandler::canRead() const {
  if (!open()) return false;
  if (format().isEmpty()) setFormat("apng");
  return !decoder_.failed() && decoder_.nextFrame() < decoder_.frameCount();
}

bool ZoetraApngHandler::read(QImage *image) {
  if (!open() || decoder_.failed()) return false;
  const int32_t result = decoder_.read(image);
  if (result == ZOETRA_OK) return true;
  if (result != ZOETRA_END) warn(result);
  return false;
}

bool ZoetraApngHandler::supportsOption(ImageOption option) const {
  return option == Size || option == ImageFormat || option == Animation;
}

QVariant ZoetraApngHandler::option(ImageOption option) const {
  if (option == Animation) return true;
  if (!open()) return {};
  if (option == Size) return decoder_.size();
  if (option == ImageFormat) return decoder_.format();
  return {};
}

int ZoetraApngHandler::imageCount() const { return open() ? decoder_.frameCount() : 0; }

// Qt counts the repeats after the first play (-1 forever); the file counts
// plays (0 forever).
int ZoetraApngHandler::loopCount() const {
  if (!open()) return 0;
  return decoder_.plays() == 0 ? -1 : decoder_.plays() - 1;
}

int ZoetraApngHandler::nextImageDelay() const { return decoder_.lastDelayMs(); }

// The frame read last; -1 before the first, and again after a jump to the
// first frame.
int ZoetraApngHandler::currentImageNumber() const { return open() ? decoder_.nextFrame() - 1 : -1; }

bool ZoetraApngHandler::jumpToImage(int imageNumber) {
  if (!open()) return false;
  const int32_t result = decoder_.positionAt(imageNumber);
  if (result == ZOETRA_OK) return true;
  if (decoder_.failed()) warn(result);
  return false;
}

// Steps over the frame read() would deliver.
bool ZoetraApngHandler::jumpToNextImage() {
  return open() && jumpToImage(decoder_.nextFrame() + 1);
}
