// A call on a handle from inside one of that handle's own callbacks (the
// stop callback, the trace sink, the host's stream) is refused with its own
// status, and the call that was running goes on unharmed; other handles
// stay usable from the callbacks.
#include <gtest/gtest.h>

#include <vector>

#include "catalog.h"
#include "host_stream.h"
#include "open_helpers.h"
#include "playback_helpers.h"

namespace zoetra::testing {
namespace {

using namespace fixtures;

// Calls every function that changes a handle on `target`, once, and on
// `other` a frame read; what each returned.
struct Reentry {
  ApngHandle *target = nullptr;
  ApngHandle *other = nullptr;
  bool done = false;
  std::vector<int32_t> results;
  int32_t otherRead = 0;

  void enter() {
    if (done || target == nullptr) return;
    done = true;
    std::vector<uint8_t> picture(static_cast<std::size_t>(apiApngGetPitch(target)) *
                                 static_cast<std::size_t>(apiApngGetHeight(target)));
    int32_t size = static_cast<int32_t>(picture.size());
    const uint8_t *pixels = nullptr;
    results = {apiApngReadNextFrame(target, picture.data(), &size, nullptr, 0),
               apiApngReadNextFrameView(target, &pixels, nullptr, 0),
               apiApngSeekFrame(target),
               apiApngSeekTime(target, 0, nullptr, nullptr),
               apiApngSetBGRAFormat(target),
               apiApngSetCopyChangedOnly(target, 1),
               apiApngClose(target)};
    // Queries only look.
    EXPECT_GT(apiApngGetWidth(target), 0);
    EXPECT_GE(apiApngGetDuration(target), 0);
    if (other != nullptr) {
      std::vector<uint8_t> otherPicture(picture.size());
      int32_t otherSize = static_cast<int32_t>(otherPicture.size());
      otherRead = apiApngReadNextFrame(other, otherPicture.data(), &otherSize, nullptr, 0);
    }
  }
  void expect_refused() const {
    ASSERT_TRUE(done);
    EXPECT_EQ(results, (std::vector<int32_t>{ZOETRA_READ_BUSY, ZOETRA_VIEW_BUSY, ZOETRA_SEEK_BUSY,
                                             ZOETRA_SEEK_TIME_BUSY, ZOETRA_BGRA_BUSY,
                                             ZOETRA_COPY_CHANGED_BUSY, ZOETRA_CLOSE_BUSY}));
    EXPECT_EQ(otherRead, ZOETRA_OK);
  }
};

int32_t ZOETRA_CALL stop_and_enter(void *context) {
  static_cast<Reentry *>(context)->enter();
  return 0;
}

void ZOETRA_CALL trace_and_enter(void *context, int32_t, const char *) {
  static_cast<Reentry *>(context)->enter();
}

struct EnteringStream : HostStream {
  Reentry *reentry = nullptr;
  static int32_t ZOETRA_CALL read_and_enter(void *context, uint8_t *dest, int32_t bytes) {
    auto *s = static_cast<EnteringStream *>(context);
    s->reentry->enter();
    return HostStream::read(context, dest, bytes);
  }
};

TEST(Reentry, CallsFromTheHandlesOwnCallbacksAreRefused) {
  // Only its first frame needs nothing before it: a seek to the third
  // decodes the two before it, reading the stream again.
  const Bytes png = encode_apng(dispose_blend_animation(kDisposeNone, kBlendOver));
  Handle reference(apiApngLoadMemory(png.data(), png.size(), 0, nullptr, nullptr));
  const auto expected = read_all(reference.get(), 0);
  for (const char *callback : {"stop", "trace", "stream"}) {
    SCOPED_TRACE(callback);
    Reentry reentry;
    Handle other(apiApngLoadMemory(png.data(), png.size(), 0, nullptr, nullptr));
    reentry.other = other.get();
    EnteringStream stream;
    stream.bytes = &png;
    stream.reentry = &reentry;
    ApngOpenOptions options = stream.options();
    options.read = EnteringStream::read_and_enter;
    if (std::string(callback) == "trace") {
      options.trace = trace_and_enter;
      options.traceContext = &reentry;
    }
    ApngHandle *opened = nullptr;
    ASSERT_EQ(apiApngOpen(&options, &opened), ZOETRA_OK);
    Handle h(opened);
    reentry.target = h.get();
    const int64_t third = expected[1].pts;  // where the third frame comes on screen
    read_all(h.get(), 0);
    if (std::string(callback) == "stop") {
      ASSERT_EQ(apiApngSeekTime(h.get(), third, &reentry, stop_and_enter), ZOETRA_OK);
    } else {
      ASSERT_EQ(apiApngSeekTime(h.get(), third, nullptr, nullptr), ZOETRA_OK);
    }
    reentry.expect_refused();
    // The seek went on to where it was asked, and the handle plays on.
    const auto rest = read_all(h.get(), 0);
    expect_same_frames(rest, std::vector<DeliveredFrame>(expected.begin() + 2, expected.end()));
  }
}

}  // namespace
}  // namespace zoetra::testing
