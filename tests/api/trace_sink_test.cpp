// With a trace sink the library writes nothing to the host's standard output
// or error: the sink receives, in order, the lines apiApngLoad prints (those
// written while skipping to a start time included) and libpng's own texts,
// which apiApngLoad leaves to libpng's handlers on standard error. Without
// a sink, a handle opened by apiApngOpen is silent.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "catalog.h"
#include "open_helpers.h"

namespace zoetra::testing {
namespace {

using namespace fixtures;

struct Sink {
  std::vector<std::pair<int32_t, std::string>> lines;

  static void ZOETRA_CALL receive(void *context, int32_t kind, const char *text) {
    static_cast<Sink *>(context)->lines.emplace_back(kind, text);
  }
  // As apiApngLoad prints them on standard output.
  std::string printed() const {
    std::string out;
    for (const auto &[kind, text] : lines) {
      if (kind == ZOETRA_TRACE_FRAME || kind == ZOETRA_TRACE_SKIPPED) out += text + "\n";
    }
    return out;
  }
  // As libpng's own handlers write them on standard error.
  std::string png_texts() const {
    std::string out;
    for (const auto &[kind, text] : lines) {
      if (kind == ZOETRA_TRACE_PNG_WARNING) out += "libpng warning: " + text + "\n";
      if (kind == ZOETRA_TRACE_PNG_ERROR) out += "libpng error: " + text + "\n";
    }
    return out;
  }
};

// What a host does with a handle: read every frame, rewind, seek to the
// middle and read on.
void use(ApngHandle *h) {
  read_all(h, 0);
  apiApngSeekFrame(h);
  const int64_t middle = apiApngGetDuration(h) / 2;
  apiApngSeekTime(h, middle, nullptr, nullptr);
  read_all(h, 0);
}

struct Output {
  std::string out;
  std::string err;
};

template <typename Run>
Output output_of(Run &&run) {
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  run();
  std::fflush(stdout);
  Output o;
  o.err = ::testing::internal::GetCapturedStderr();
  o.out = ::testing::internal::GetCapturedStdout();
  return o;
}

TEST(TraceSink, ReceivesWhatApngLoadPrintsAndNothingReachesTheStreams) {
  const struct {
    const char *name;
    Bytes png;
    int64_t startTime;
    bool pngTexts;  // libpng has something to say
  } cases[] = {
      {"skipping to a start time", encode_apng(mixed_delays_animation()), 300000, false},
      // libpng warns about OVER on a picture without alpha.
      {"libpng's warnings", encode_apng(grey_animation(8)), 0, true},
      {"libpng's error on a damaged frame", bad_crc_in_frame(encode_apng(rgba_animation(8)), 1), 0,
       true},
  };
  TempDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("trace.png", c.png);
    const Output printed = output_of([&] {
      Handle h(apiApngLoad(path.c_str(), c.startTime, nullptr, nullptr));
      ASSERT_NE(h, nullptr);
      use(h.get());
    });
    ASSERT_NE(printed.out, "");
    EXPECT_EQ(printed.err.empty(), !c.pngTexts) << printed.err;

    Sink sink;
    const Output silent = output_of([&] {
      ApngOpenOptions options;
      apiApngInitOptions(&options, sizeof options);
      options.path = path.c_str();
      options.startTime = c.startTime;
      options.trace = Sink::receive;
      options.traceContext = &sink;
      ApngHandle *opened = nullptr;
      ASSERT_EQ(apiApngOpen(&options, &opened), ZOETRA_OK);
      Handle h(opened);
      use(h.get());
    });
    EXPECT_EQ(silent.out, "");
    EXPECT_EQ(silent.err, "");
    EXPECT_EQ(sink.printed(), printed.out);
    EXPECT_EQ(sink.png_texts(), printed.err);

    const Output withoutSink = output_of([&] {
      ApngOpenOptions options;
      apiApngInitOptions(&options, sizeof options);
      options.path = path.c_str();
      options.startTime = c.startTime;
      ApngHandle *opened = nullptr;
      ASSERT_EQ(apiApngOpen(&options, &opened), ZOETRA_OK);
      Handle h(opened);
      use(h.get());
    });
    EXPECT_EQ(withoutSink.out, "");
    EXPECT_EQ(withoutSink.err, "");
  }
}

}  // namespace
}  // namespace zoetra::testing
