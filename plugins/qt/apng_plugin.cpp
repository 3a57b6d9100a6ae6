#include "apng_plugin.h"

#include "apng_decoder.h"
#include "apng_handler.h"

QImageIOPlugin::Capabilities ZoetraApngPlugin::capabilities(QIODevice *device,
                                                            const QByteArray &format) const {
  // Without a device Qt asks which formats can be read at all
  // (QImageReader::supportedImageFormats, and so QMovie::supportedFormats).
  if (device == nullptr) return format == "apng" ? CanRead : Capabilities();
  if (!device->isReadable() || (format != "apng" && format != "png" && !format.isEmpty())) {
    return {};
  }
  const int32_t kind = ZoetraApngDecoder::probe(device);
  // Data that cannot be told yet (an empty buffer, as QMovie::supportedFormats
  // passes) is APNG only when named so.
  if (kind == ZOETRA_PROBE_UNDECIDED) return format == "apng" ? CanRead : Capabilities();
  // A still PNG stays with Qt's own PNG reader, also under the name apng,
  // and so does an animation the library refuses (chunks that break the
  // APNG layout rules, more than the limits allow): Qt's reader shows its
  // image data as a still, as browsers do. A sequential device cannot be
  // tried without consuming it; the handler reports the refusal there.
  if (kind != ZOETRA_PROBE_ANIMATED) return {};
  if (!device->isSequential() && !ZoetraApngDecoder::opens(device)) return {};
  return CanRead;
}

QImageIOHandler *ZoetraApngPlugin::create(QIODevice *device, const QByteArray &format) const {
  auto *handler = new ZoetraApngHandler;
  handler->setDevice(device);
  handler->setFormat(format);
  return handler;
}
