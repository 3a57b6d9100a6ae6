// A Qt program as any other reads an image, with no plugin path of its own:
// QImageReader on FILE, held to what expected_frames wrote for it (BASE.size,
// BASE.times, BASE.rgba). It must be read as an animation of that many
// frames, each frame's picture the library's, each delay the file's in
// milliseconds, rounded on the file's timeline as the plugin does. Built
// for Qt 5 and Qt 6 alike, for scripts/check-packages.sh.
//
// Usage: qt_reader FILE BASE
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QByteArray readAll(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "qt_reader: cannot read %s\n", qPrintable(path));
    std::exit(1);
  }
  return file.readAll();
}

// frame < 0: the file as a whole.
int fail(const char *what, int frame = -1) {
  if (frame < 0)
    std::printf("qt_reader: FAIL: %s\n", what);
  else
    std::printf("qt_reader: FAIL: frame %d: %s\n", frame, what);
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE BASE\n", argv[0]);
    return 2;
  }
  const QString base = QString::fromLocal8Bit(argv[2]);
  const QList<QByteArray> size = readAll(base + ".size").trimmed().split(' ');
  const int width = size.value(0).toInt(), height = size.value(1).toInt();
  QList<qint64> starts, delays;
  for (const QByteArray &line : readAll(base + ".times").split('\n')) {
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() != 2) continue;
    starts.append(fields[0].toLongLong());
    delays.append(fields[1].toLongLong());
  }
  const QByteArray rgba = readAll(base + ".rgba");
  const qsizetype frameBytes = qsizetype{width} * height * 4;
  if (width <= 0 || rgba.size() != frameBytes * starts.size()) {
    std::fprintf(stderr, "qt_reader: %s.* do not describe an animation\n", argv[2]);
    return 2;
  }

  QImageReader reader(QString::fromLocal8Bit(argv[1]));
  std::printf("format %s, animation %s, %d frames, loop count %d\n", reader.format().constData(),
              reader.supportsAnimation() ? "yes" : "no", reader.imageCount(), reader.loopCount());
  if (!reader.supportsAnimation() || reader.imageCount() != starts.size())
    return fail("not read as an animation of the file's frames");
  for (int i = 0; i < starts.size(); ++i) {
    const QImage image = reader.read();
    if (image.isNull()) return fail(qPrintable(reader.errorString()), i);
    const QImage picture = image.convertToFormat(QImage::Format_RGBA8888);
    // Rounded as the plugin rounds: the frame's end less its start, in ms.
    const auto ms = [](qint64 us) { return static_cast<int>(std::llround(us / 1000.0)); };
    const int delay = ms(starts[i] + delays[i]) - ms(starts[i]);
    std::printf("frame %d %dx%d delay %d ms\n", i, picture.width(), picture.height(),
                reader.nextImageDelay());
    if (picture.width() != width || picture.height() != height) return fail("wrong size", i);
    for (int y = 0; y < height; ++y)
      if (std::memcmp(picture.constScanLine(y), rgba.constData() + i * frameBytes + y * width * 4,
                      static_cast<size_t>(width) * 4) != 0)
        return fail("not the library's picture", i);
    if (reader.nextImageDelay() != delay) return fail("not the file's delay", i);
  }
  if (reader.canRead()) return fail("more frames than the file has");
  std::printf("qt_reader: ok\n");
  return 0;
}
