// The image format plugin: "apng", and "png" for the PNG files that are
// animated, which Qt asks this plugin about before its own PNG reader.
#pragma once

#include <QImageIOPlugin>

class ZoetraApngPlugin : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "zoetra.json")

 public:
  Capabilities capabilities(QIODevice *device, const QByteArray &format) const override;
  QImageIOHandler *create(QIODevice *device, const QByteArray &format) const override;
};
