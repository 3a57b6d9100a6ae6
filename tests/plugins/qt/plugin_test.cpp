// The image format plugin through Qt's own API, as applications use it:
// QImageReader and QMovie on the files make_qt_fixtures writes, from a file
// named .png or .apng, from memory and from a sequential device. Frames
// must equal the library's in order with their delays, the loop count must
// be Qt's, jumps must land on their frame, still PNGs must stay with Qt's
// own reader, and damaged files must end in Qt's error path with the
// library's reason in the plugin's logging category.
//
// Usage: plugin_test FIXTURE_DIR [QTest options]
//        plugin_test --report FILE
// The second form reads one file as an application would and prints a line
// per frame (number, size, QImage format, delay, MD5 of its pixels' bytes),
// then "end" or "error"; it exits 0 only when the file was read to its end.
#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QMovie>
#include <QPixmap>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>
#include <cstring>

namespace {

struct Fixture {
  QString name;
  bool still = false;
  int frames = 0;  // declared; 0 when no frame is read at all
  int goodFrames = 0;
  int plays = 0;
  QImage::Format format = QImage::Format_Invalid;
  QSize size;
  QVector<QByteArray> pictures;  // each frame's rows in `format`, without padding
  QVector<int> delays;
  QString reason;  // of the plugin's warning; empty: none expected
};

QString fixtureDir;
QVector<Fixture> fixtures;

QByteArray readAll(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qUtf8Printable(path));
  return file.readAll();
}

QImage::Format formatNamed(const QByteArray &name) {
  const QMetaEnum formats = QMetaEnum::fromType<QImage::Format>();
  return name == "-" ? QImage::Format_Invalid
                     : static_cast<QImage::Format>(formats.keyToValue(name.constData()));
}

void loadFixtures() {
  const QList<QByteArray> lines = readAll(fixtureDir + "/manifest").split('\n');
  for (const QByteArray &line : lines) {
    const QList<QByteArray> f = line.split(' ');
    if (f.size() != 7) continue;
    Fixture fixture;
    fixture.name = QString::fromLatin1(f[0]);
    fixture.still = f[1] == "still";
    fixture.frames = fixture.still ? 0 : f[1].toInt();
    fixture.goodFrames = f[2].toInt();
    fixture.plays = f[3].toInt();
    fixture.format = formatNamed(f[4]);
    fixture.size = QSize(f[5].toInt(), f[6].toInt());
    const QString base = fixtureDir + "/" + fixture.name;
    if (fixture.frames > 0) {
      const QByteArray pictures = readAll(base + ".frames");
      const int frameBytes = static_cast<int>(pictures.size() / qMax(fixture.goodFrames, 1));
      for (int i = 0; i < fixture.goodFrames; ++i)
        fixture.pictures << pictures.mid(i * frameBytes, frameBytes);
      for (const QByteArray &d : readAll(base + ".delays").split('\n')) {
        if (!d.isEmpty()) fixture.delays << d.toInt();
      }
    }
    if (QFile::exists(base + ".reason")) {
      fixture.reason = QString::fromUtf8(readAll(base + ".reason").trimmed());
    }
    fixtures << fixture;
  }
  if (fixtures.isEmpty()) qFatal("no fixtures in %s", qUtf8Printable(fixtureDir));
}

const Fixture &fixture(const QString &name) {
  for (const Fixture &f : fixtures) {
    if (f.name == name) return f;
  }
  qFatal("no fixture %s", qUtf8Printable(name));
}

// The image's rows as it holds them, without padding.
QByteArray pixelBytes(const QImage &image) {
  QByteArray bytes;
  const int row = image.width() * image.depth() / 8;
  for (int y = 0; y < image.height(); ++y)
    bytes.append(reinterpret_cast<const char *>(image.constScanLine(y)), row);
  return bytes;
}

QByteArray rgbaBytes(const QImage &image) {
  return pixelBytes(image.convertToFormat(QImage::Format_RGBA8888));
}

QImage expectedImage(const Fixture &f, int frame) {
  const QByteArray &picture = f.pictures[frame];
  return QImage(reinterpret_cast<const uchar *>(picture.constData()), f.size.width(),
                f.size.height(), static_cast<int>(picture.size() / f.size.height()), f.format);
}

// What QMovie shows for a frame: QMovie keeps its frames as QPixmaps, which
// hold translucent pixels premultiplied.
QByteArray asShown(const Fixture &f, int frame) {
  return rgbaBytes(QPixmap::fromImage(expectedImage(f, frame)).toImage());
}

// Qt's loop count: repeats after the first play, -1 forever.
int qtLoops(int plays) { return plays == 0 ? -1 : plays - 1; }

// A device that reads only forwards and hands out at most a kilobyte a
// call, as a pipe or a socket does once the data is there.
class SequentialDevice : public QIODevice {
 public:
  explicit SequentialDevice(QByteArray data) : data_(std::move(data)) { open(ReadOnly); }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override {
    return data_.size() - position_ + QIODevice::bytesAvailable();
  }

 protected:
  qint64 readData(char *dest, qint64 max) override {
    const qint64 n = qMin<qint64>(qMin<qint64>(max, 1024), data_.size() - position_);
    std::memcpy(dest, data_.constData() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
  }
  qint64 writeData(const char *, qint64) override { return -1; }

 private:
  QByteArray data_;
  qint64 position_ = 0;
};

// How a test hands a fixture to Qt.
enum class Source { PngName, ApngName, Memory, Sequential };

// A reader on the fixture's bytes, with the device it reads kept alive.
struct Opened {
  QScopedPointer<QIODevice> device;
  QScopedPointer<QImageReader> reader;
  QByteArray bytes;
};

void openFixture(Opened &o, const QString &name, Source source) {
  const QString base = fixtureDir + "/" + name;
  switch (source) {
    case Source::PngName: o.reader.reset(new QImageReader(base + ".png")); return;
    case Source::ApngName: o.reader.reset(new QImageReader(base + ".apng")); return;
    case Source::Memory: {
      o.bytes = readAll(base + ".png");
      auto *buffer = new QBuffer(&o.bytes);
      buffer->open(QIODevice::ReadOnly);
      o.device.reset(buffer);
      break;
    }
    case Source::Sequential: o.device.reset(new SequentialDevice(readAll(base + ".png"))); break;
  }
  o.reader.reset(new QImageReader(o.device.data()));
}

const char *sourceName(Source source) {
  switch (source) {
    case Source::PngName: return "png name";
    case Source::ApngName: return "apng name";
    case Source::Memory: return "memory";
    default: return "sequential";
  }
}

// The rows of a test that runs on every fixture `keep` takes, from each
// source: columns name and source.
template <typename Keep>
void addFixtureRows(Keep keep) {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("source");
  for (const Fixture &f : fixtures) {
    if (!keep(f)) continue;
    for (Source s : {Source::PngName, Source::ApngName, Source::Memory, Source::Sequential}) {
      QTest::addRow("%s, %s", qUtf8Printable(f.name), sourceName(s)) << f.name << int(s);
    }
  }
}

// The messages of the plugin's category while it lives.
class CapturedLog {
 public:
  CapturedLog() {
    current_ = this;
    previous_ = qInstallMessageHandler(&CapturedLog::handle);
  }
  ~CapturedLog() {
    qInstallMessageHandler(previous_);
    current_ = nullptr;
  }
  QStringList warnings, debug, others;

 private:
  static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (qstrcmp(context.category, "zoetra.imageformats") != 0) {
      current_->others << text;
    } else if (type == QtDebugMsg) {
      current_->debug << text;
    } else {
      current_->warnings << text;
    }
  }
  static CapturedLog *current_;
  QtMessageHandler previous_ = nullptr;
};
CapturedLog *CapturedLog::current_ = nullptr;

// Drives a QMovie frame by frame as its timer would, collecting the frames
// it shows, until it finishes or `limit` steps were taken.
struct MovieRun {
  QVector<int> numbers;
  QVector<QByteArray> pictures;
  int finished = 0;
  int errors = 0;
};

MovieRun runMovie(QMovie &movie, int limit) {
  MovieRun run;
  QObject scope;  // the connections end with the run
  QObject::connect(&movie, &QMovie::frameChanged, &scope, [&](int number) {
    run.numbers << number;
    run.pictures << rgbaBytes(movie.currentImage());
  });
  QObject::connect(&movie, &QMovie::finished, &scope, [&] { ++run.finished; });
  QObject::connect(&movie, &QMovie::error, &scope, [&] { ++run.errors; });
  for (int step = 0; step < limit && run.finished == 0; ++step) movie.jumpToNextFrame();
  return run;
}

}  // namespace

class PluginTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { loadFixtures(); }

  // Qt lists the format, and QMovie takes it for an animation format.
  void formats() {
    QVERIFY(QImageReader::supportedImageFormats().contains("apng"));
    QVERIFY(QMovie::supportedFormats().contains("apng"));
    QVERIFY(QImageReader::supportedMimeTypes().contains("image/apng"));
  }

  void frames_data() {
    addFixtureRows([](const Fixture &f) { return f.frames != 0 && f.goodFrames == f.frames; });
  }

  // Every frame in order, with the file's geometry, format, delays and loop
  // count, then the end; from the first frame again after the end.
  void frames() {
    QFETCH(QString, name);
    QFETCH(int, source);
    const Fixture &f = fixture(name);
    Opened o;
    openFixture(o, name, Source(source));
    QImageReader &reader = *o.reader;
    QVERIFY(reader.canRead());
    QCOMPARE(reader.format(),
             Source(source) == Source::PngName ? QByteArray("png") : QByteArray("apng"));
    QVERIFY(reader.supportsAnimation());
    QCOMPARE(reader.imageCount(), f.frames);
    QCOMPARE(reader.loopCount(), qtLoops(f.plays));
    QCOMPARE(reader.size(), f.size);
    QCOMPARE(reader.imageFormat(), f.format);
    QCOMPARE(reader.currentImageNumber(), -1);
    for (int i = 0; i < f.frames; ++i) {
      QVERIFY2(reader.canRead(), qPrintable(QString("frame %1").arg(i)));
      const QImage image = reader.read();
      QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
      QCOMPARE(image.format(), f.format);
      QCOMPARE(image.size(), f.size);
      QVERIFY2(pixelBytes(image) == f.pictures[i], qPrintable(QString("frame %1 differs").arg(i)));
      QCOMPARE(reader.nextImageDelay(), f.delays[i]);
      QCOMPARE(reader.currentImageNumber(), i);
    }
    QVERIFY(!reader.canRead());
    QVERIFY(reader.read().isNull());
    if (Source(source) == Source::Sequential) {
      // Read once, forwards: nothing to go back to.
      QVERIFY(!reader.jumpToImage(0));
      return;
    }
    QVERIFY(reader.jumpToImage(0));
    QVERIFY(reader.canRead());
    QVERIFY(pixelBytes(reader.read()) == f.pictures[0]);
  }

  void movie_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("source");
    for (const char *name : {"rgba8", "thirds", "mixed_delays", "zero_delays", "zero_delay_middle",
                             "translucent_rgba", "grey1", "rgb8", "rgba16"}) {
      for (Source s : {Source::PngName, Source::Memory}) {
        QTest::addRow("%s, %s", name, sourceName(s)) << QString(name) << int(s);
      }
    }
  }

  // QMovie plays the frames in order, as many times as the file asks
  // (forever: three times checked), then finishes without an error.
  void movie() {
    QFETCH(QString, name);
    QFETCH(int, source);
    const Fixture &f = fixture(name);
    Opened o;
    openFixture(o, name, Source(source));
    QScopedPointer<QMovie> movie(o.device ? new QMovie(o.device.data())
                                          : new QMovie(fixtureDir + "/" + name + ".png"));
    QVERIFY(movie->isValid());
    QCOMPARE(movie->frameCount(), f.frames);
    QCOMPARE(movie->loopCount(), qtLoops(f.plays));
    // A finite file: one step more meets the end of its last play.
    const int passes = f.plays == 0 ? 3 : f.plays;
    const MovieRun run = runMovie(*movie, passes * f.frames + (f.plays == 0 ? 0 : 1));
    QCOMPARE(run.numbers.size(), passes * f.frames);
    for (int i = 0; i < run.numbers.size(); ++i) {
      QCOMPARE(run.numbers[i], i % f.frames);
      QVERIFY2(run.pictures[i] == asShown(f, i % f.frames), qPrintable(QString("frame %1").arg(i)));
    }
    QCOMPARE(run.finished, f.plays == 0 ? 0 : 1);
    QCOMPARE(run.errors, 0);
  }

  void transparency_data() {
    QTest::addColumn<QString>("name");
    for (const char *name : {"rgb8", "rgb16", "grey1", "palette4"}) QTest::newRow(name) << name;
  }

  // A file without alpha whose second frame is disposed to BACKGROUND: the
  // third frame shows the canvas transparent where the second was and not
  // drawn over since, at (1,1), opaque elsewhere; so does QMovie's pixmap.
  void transparency() {
    QFETCH(QString, name);
    QImageReader reader(fixtureDir + "/" + name + ".apng");
    QVERIFY(reader.jumpToImage(2));
    const QImage image = reader.read();
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(image.pixelColor(1, 1).alpha(), 0);
    QCOMPARE(image.pixelColor(0, 0).alpha(), 255);
    QMovie movie(fixtureDir + "/" + name + ".png");
    QVERIFY(movie.jumpToFrame(2));
    QCOMPARE(movie.currentImage().pixelColor(1, 1).alpha(), 0);
    QCOMPARE(movie.currentImage().pixelColor(0, 0).alpha(), 255);
  }

  // On its own timer (ten times as fast), QMovie plays the file's passes
  // and stops by itself.
  void moviePlaysOnItsTimer() {
    const Fixture &f = fixture("thirds");
    QMovie movie(fixtureDir + "/thirds.apng");
    movie.setSpeed(1000);
    int shown = 0;
    connect(&movie, &QMovie::frameChanged, [&] { ++shown; });
    QSignalSpy finished(&movie, &QMovie::finished);
    int errors = 0;  // QImageReader::ImageReaderError is no metatype in Qt 5: no QSignalSpy
    connect(&movie, &QMovie::error, [&] { ++errors; });
    movie.start();
    QVERIFY(finished.wait(20000));
    QCOMPARE(shown, f.plays * f.frames);
    QCOMPARE(errors, 0);
    QCOMPARE(movie.state(), QMovie::NotRunning);
  }

  void jumps_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVector<int>>("targets");
    // Backwards and forwards, onto a frame of zero delay (never on screen,
    // so no seek by time lands on it), onto the frame already next, past
    // the end (-1: the jump fails and reading goes on where it was).
    QTest::newRow("rgba8") << QString("rgba8") << QVector<int>{2, 0, 1, 1, 0, 2};
    QTest::newRow("zero delay frame") << QString("zero_delay_middle") << QVector<int>{1, 2, 1, 0};
    QTest::newRow("mixed delays") << QString("mixed_delays") << QVector<int>{5, 3, 4, 0, 3};
    QTest::newRow("all delays zero") << QString("zero_delays") << QVector<int>{2, 1, 0};
    QTest::newRow("previous disposal") << QString("chained_previous") << QVector<int>{2, 1, 2, 0};
    QTest::newRow("past the end") << QString("rgba8") << QVector<int>{1, -1, 0};
  }

  // jumpToImage, then read(): the frame jumped to, as a playthrough shows
  // it; QMovie::jumpToFrame the same.
  void jumps() {
    QFETCH(QString, name);
    QFETCH(QVector<int>, targets);
    const Fixture &f = fixture(name);
    QImageReader reader(fixtureDir + "/" + name + ".png");
    QMovie movie(fixtureDir + "/" + name + ".apng");
    int next = 0;
    for (int target : targets) {
      if (target < 0) {
        QVERIFY(!reader.jumpToImage(f.frames));
        QVERIFY(!movie.jumpToFrame(f.frames + 5));
      } else {
        QVERIFY(reader.jumpToImage(target));
        QCOMPARE(reader.currentImageNumber(), target - 1);
        QVERIFY(movie.jumpToFrame(target));
        QCOMPARE(movie.currentFrameNumber(), target);
        QVERIFY(rgbaBytes(movie.currentImage()) == asShown(f, target));
        next = target;
      }
      const QImage image = reader.read();
      QVERIFY2(pixelBytes(image) == f.pictures[next],
               qPrintable(QString("after a jump to %1").arg(target)));
      QCOMPARE(reader.currentImageNumber(), next);
      QCOMPARE(reader.nextImageDelay(), f.delays[next]);
      next = (next + 1) % f.frames;
      if (next == 0) QVERIFY(reader.jumpToImage(0));
    }
  }

  // jumpToNextImage steps over the frame read() would deliver.
  void jumpToNextImage() {
    const Fixture &f = fixture("rgba8");
    QImageReader reader(fixtureDir + "/rgba8.apng");
    QVERIFY(reader.jumpToNextImage());
    QCOMPARE(reader.currentImageNumber(), 0);
    QVERIFY(pixelBytes(reader.read()) == f.pictures[1]);
    QVERIFY(!reader.jumpToNextImage());  // over the last frame: nothing follows it
    QVERIFY(pixelBytes(reader.read()) == f.pictures[2]);
  }

  // A sequential device reads forwards only: jumps ahead decode their way,
  // jumps back fail, and QMovie plays it once.
  void sequential() {
    const Fixture &f = fixture("thirds");
    SequentialDevice device(readAll(fixtureDir + "/thirds.png"));
    QImageReader reader(&device);
    QVERIFY(reader.jumpToImage(2));
    QVERIFY(pixelBytes(reader.read()) == f.pictures[2]);
    QVERIFY(!reader.jumpToImage(1));

    SequentialDevice played(readAll(fixtureDir + "/thirds.png"));
    QMovie movie(&played);
    QCOMPARE(movie.loopCount(), qtLoops(f.plays));
    const MovieRun run = runMovie(movie, 10 * f.frames);
    QCOMPARE(run.numbers, (QVector<int>{0, 1, 2}));
    // Where it would loop, QMovie finds no way back and reports it, as it
    // does for Qt's own GIF reader on such a device.
    QCOMPARE(run.errors, 1);
    QCOMPARE(run.finished, 1);
  }

  // A 16-bit file whose chunks before its first frame run past what a
  // sequential device keeps to open it again in 16 bits: every frame there
  // in 8 bits, and in 16 from the file.
  void longHeader() {
    const QString base = fixtureDir + "/long_header16";
    const struct {
      QIODevice *device;
      QImage::Format format;
      QByteArray frames;
    } cases[] = {
        {new SequentialDevice(readAll(base + ".png")), QImage::Format_RGBA8888,
         readAll(base + ".frames8")},
        {new QFile(base + ".png"), QImage::Format_RGBA64, readAll(base + ".frames")},
    };
    for (const auto &c : cases) {
      QScopedPointer<QIODevice> device(c.device);
      if (!device->isOpen()) QVERIFY(device->open(QIODevice::ReadOnly));
      QImageReader reader(device.data());
      QByteArray read;
      for (QImage image = reader.read(); !image.isNull(); image = reader.read()) {
        QCOMPARE(image.format(), c.format);
        read += pixelBytes(image);
      }
      QCOMPARE(reader.currentImageNumber(), 2);
      QVERIFY(read == c.frames);
    }
  }

  void stills_data() {
    addFixtureRows([](const Fixture &f) { return f.still; });
  }

  // A still PNG is read by Qt's own PNG reader, whatever its name: the
  // plugin never takes it and says nothing.
  void stills() {
    QFETCH(QString, name);
    QFETCH(int, source);
    CapturedLog log;
    Opened o;
    openFixture(o, name, Source(source));
    QCOMPARE(o.reader->format(), QByteArray("png"));
    QVERIFY(!o.reader->supportsAnimation());
    QVERIFY(!o.reader->read().isNull());
    QCOMPARE(log.warnings + log.debug, QStringList());
  }

  void damaged_data() {
    addFixtureRows(
        [](const Fixture &f) { return !f.still && f.frames != 0 && f.goodFrames < f.frames; });
  }

  // A file damaged after its header: the good frames, then a failed read
  // with Qt's error, and one warning in the plugin's category that gives
  // the library's reason.
  void damaged() {
    QFETCH(QString, name);
    QFETCH(int, source);
    const Fixture &f = fixture(name);
    CapturedLog log;
    Opened o;
    openFixture(o, name, Source(source));
    QImageReader &reader = *o.reader;
    QCOMPARE(reader.imageCount(), f.frames);
    for (int i = 0; i < f.goodFrames; ++i) {
      QVERIFY2(pixelBytes(reader.read()) == f.pictures[i], qPrintable(QString("frame %1").arg(i)));
    }
    QVERIFY(reader.canRead());  // a frame is left, damaged
    QVERIFY(reader.read().isNull());
    QCOMPARE(reader.error(), QImageReader::InvalidDataError);
    QVERIFY(!reader.canRead());
    QVERIFY(reader.read().isNull());
    QCOMPARE(log.warnings.size(), 1);
    QVERIFY2(log.warnings[0].endsWith(f.reason), qPrintable(log.warnings[0]));
  }

  void refused_data() {
    addFixtureRows([](const Fixture &f) { return !f.still && f.frames == 0; });
  }

  // A file the library refuses at open is left to Qt's own readers, which
  // show its image data as a still or fail, without a word from the
  // plugin. A sequential device cannot be tried first: the plugin takes
  // it and it ends in Qt's error path, at open or at the frame where the
  // library, reading forwards, meets the fault.
  void refused() {
    QFETCH(QString, name);
    QFETCH(int, source);
    const Fixture &f = fixture(name);
    CapturedLog log;
    Opened o;
    openFixture(o, name, Source(source));
    QImageReader &reader = *o.reader;
    if (Source(source) == Source::Sequential && !f.reason.isEmpty()) {
      int frames = 0;
      while (!reader.read().isNull()) ++frames;
      QVERIFY(frames < reader.imageCount() || reader.imageCount() == 0);
      QCOMPARE(reader.error(), QImageReader::InvalidDataError);
      QCOMPARE(log.warnings.size(), 1);
      return;
    }
    QVERIFY(!reader.supportsAnimation());
    const QImage still = reader.read();
    QVERIFY(still.isNull() || reader.imageCount() <= 1);
    QCOMPARE(log.warnings, QStringList());
  }

  void damagedMovie_data() {
    QTest::addColumn<QString>("name");
    for (const Fixture &f : fixtures) {
      if (!f.still && f.goodFrames < f.frames) QTest::newRow(qUtf8Printable(f.name)) << f.name;
    }
  }

  // QMovie shows the good frames, reports an error and finishes, also for a
  // file that asks to be played forever.
  void damagedMovie() {
    QFETCH(QString, name);
    const Fixture &f = fixture(name);
    CapturedLog log;
    QMovie movie(fixtureDir + "/" + name + ".png");
    QCOMPARE(movie.loopCount(), qtLoops(f.plays));
    const MovieRun run = runMovie(movie, 10 * f.frames);
    QCOMPARE(run.numbers.size(), f.goodFrames);
    QCOMPARE(run.finished, 1);
    QCOMPARE(run.errors, 1);
  }

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  // A frame over the application's allocation limit for images is not
  // allocated: Qt's error path, with the reason.
  void allocationLimit() {
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1);  // megabytes; a frame of "large" takes 1.44
    CapturedLog log;
    QImageReader reader(fixtureDir + "/large.apng");
    const QImage image = reader.read();
    QImageReader::setAllocationLimit(limit);
    QVERIFY(image.isNull());
    QCOMPARE(reader.error(), QImageReader::InvalidDataError);
    QCOMPARE(log.warnings,
             QStringList{fixtureDir + "/large.apng: frame 1 of 2: not enough memory"});
  }
#endif

  // The library's trace lines go to the plugin's category as debug
  // messages, one a decoded frame, and libpng's texts with them.
  void traceLines() {
    QLoggingCategory::setFilterRules("zoetra.imageformats.debug=true");
    CapturedLog log;
    QImageReader reader(fixtureDir + "/bad_crc_in_frame1.apng");
    while (!reader.read().isNull()) {
    }
    QLoggingCategory::setFilterRules(QString());
    QCOMPARE(log.debug.filter("apiApngReadNextFrame  pts = ").size(), 1);
    QCOMPARE(log.warnings.size(), 1);
    QCOMPARE(log.others, QStringList());
  }

  void report_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stderrText");
    QTest::newRow("good file") << "rgba8" << QString() << 0 << QString();
    QTest::newRow("damaged, warnings shown")
        << "cut_in_frame2" << QString() << 1
        << "zoetra.imageformats: " + fixtureDir +
               "/cut_in_frame2.png: frame 3 of 3: " + fixture("cut_in_frame2").reason + "\n";
    QTest::newRow("damaged, warnings off")
        << "cut_in_frame2" << QString("zoetra.imageformats.warning=false") << 1 << QString();
  }

  // In a process of its own with Qt's default message handler: the report
  // alone on standard output, nothing on standard error but the plugin's
  // warning, unless the application's rules turn it off.
  void report() {
    QFETCH(QString, name);
    QFETCH(QString, rules);
    QFETCH(int, exitCode);
    QFETCH(QString, stderrText);
    const Fixture &f = fixture(name);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_LOGGING_RULES");
    if (!rules.isEmpty()) environment.insert("QT_LOGGING_RULES", rules);
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationFilePath(),
                  {"--report", fixtureDir + "/" + name + ".png"});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), exitCode);
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()), stderrText);
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    QCOMPARE(lines.size(), f.goodFrames + 2);  // the frames, end or error, and the last line end
    for (int i = 0; i < f.goodFrames; ++i) {
      QVERIFY2(lines[i].startsWith("frame " + QByteArray::number(i) + " "), lines[i].constData());
      QVERIFY(lines[i].endsWith(
          QCryptographicHash::hash(f.pictures[i], QCryptographicHash::Md5).toHex()));
    }
    QCOMPARE(lines[f.goodFrames], exitCode == 0 ? QByteArray("end") : QByteArray("error"));
  }
};

namespace {

int report(const char *path) {
  QImageReader reader(QString::fromLocal8Bit(path));
  const QMetaEnum formats = QMetaEnum::fromType<QImage::Format>();
  for (int i = 0; reader.canRead(); ++i) {
    const QImage image = reader.read();
    if (image.isNull()) break;
    std::printf(
        "frame %d %dx%d %s %d %s\n", i, image.width(), image.height(),
        formats.valueToKey(image.format()), reader.nextImageDelay(),
        QCryptographicHash::hash(pixelBytes(image), QCryptographicHash::Md5).toHex().constData());
  }
  const bool complete =
      reader.imageCount() > 0 && reader.currentImageNumber() + 1 == reader.imageCount();
  std::printf("%s\n", complete ? "end" : "error");
  return complete ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--report") == 0) {
    QCoreApplication app(argc, argv);
    return report(argv[2]);
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FIXTURE_DIR [QTest options] | --report FILE\n", argv[0]);
    return 2;
  }
  QGuiApplication app(argc, argv);
  fixtureDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  QStringList arguments = app.arguments();
  arguments.removeAt(1);
  PluginTest test;
  return QTest::qExec(&test, arguments);
}

#include "plugin_test.moc"
