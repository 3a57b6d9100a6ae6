// Reads every frame of FILE with QImageReader, as an application reads an
// animation through the image format plugins.
// Usage: qt_read FILE; prints FRAMES CPU_US (cpu_time.h).
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include "cpu_time.h"

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  QImageReader reader(QString::fromLocal8Bit(argv[1]));
  long frames = 0;
  while (reader.canRead() && !reader.read().isNull()) ++frames;
  print_frames_and_cpu(frames);
  return frames == reader.imageCount() ? 0 : 1;
}
