// Frames without a copy (apiApngReadNextFrameView), the changed rectangle
// (apiApngGetChangedRect) and copying only what changed
// (apiApngSetCopyChangedOnly), against the copying read and the reference
// compositor on every fixture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "catalog.h"
#include "open_helpers.h"
#include "playback_helpers.h"
#include "reference.h"

namespace {

using namespace zoetra::fixtures;
using namespace zoetra::testing;
using Picture = std::vector<uint8_t>;

std::vector<NamedAnimation> fixtures_with_every_pair() {
  std::vector<NamedAnimation> all = all_fixtures();
  all.push_back({"every_pair", every_pair_animation()});
  return all;
}

std::size_t picture_bytes(ApngHandle *h) {
  return static_cast<std::size_t>(apiApngGetPitch(h)) *
         static_cast<std::size_t>(apiApngGetHeight(h));
}

uint32_t channels_of(ApngHandle *h) {
  return static_cast<uint32_t>(apiApngGetPitch(h) / apiApngGetWidth(h));
}

// One frame by the view read, copied out of the library's picture.
int32_t read_view(ApngHandle *h, Picture &out, int64_t &pts) {
  const uint8_t *pixels = reinterpret_cast<const uint8_t *>(&pts);  // must be overwritten
  const int32_t result = apiApngReadNextFrameView(h, &pixels, &pts, 0);
  if (result == ZOETRA_OK) {
    out.assign(pixels, pixels + picture_bytes(h));
  } else {
    EXPECT_EQ(pixels, nullptr);
  }
  return result;
}

int32_t read_copy(ApngHandle *h, Picture &out, int64_t &pts) {
  out.assign(picture_bytes(h), 0);
  auto size = static_cast<int32_t>(out.size());
  return apiApngReadNextFrame(h, out.data(), &size, &pts, 0);
}

enum class Pattern { Copy, View, ViewThenCopy, CopyThenView };
const Pattern kPatterns[] = {Pattern::Copy, Pattern::View, Pattern::ViewThenCopy,
                             Pattern::CopyThenView};
const char *name_of(Pattern p) {
  switch (p) {
    case Pattern::Copy: return "copy";
    case Pattern::View: return "view";
    case Pattern::ViewThenCopy: return "view, copy, ...";
    default: return "copy, view, ...";
  }
}
bool by_view(Pattern p, std::size_t frame) {
  switch (p) {
    case Pattern::Copy: return false;
    case Pattern::View: return true;
    case Pattern::ViewThenCopy: return frame % 2 == 0;
    default: return frame % 2 == 1;
  }
}

// Pictures and time stamps of every read pattern equal the reference, in
// R,G,B,A from the start, in B,G,R,A from the start, and with B,G,R,A asked
// for after the second frame (what the canvas and the PREVIOUS save already
// hold is exchanged then).
TEST(View, EveryReadPatternDeliversTheReferencePictures) {
  TempDir dir;
  for (const NamedAnimation &fixture : fixtures_with_every_pair()) {
    const auto expected = reference::canvases(fixture.animation);
    const std::string path = dir.write(fixture.name + ".png", encode_apng(fixture.animation));
    const auto copied = play(path);
    ASSERT_EQ(copied.size(), expected.size()) << fixture.name;
    for (const Pattern pattern : kPatterns) {
      for (const int bgraFrom : {-1, 0, 2}) {
        SCOPED_TRACE(fixture.name + ", " + name_of(pattern) + ", B,G,R,A from frame " +
                     std::to_string(bgraFrom));
        Handle h = open_path(path);
        ASSERT_NE(h, nullptr);
        const uint32_t channels = channels_of(h.get());
        for (std::size_t i = 0; i < expected.size(); ++i) {
          if (static_cast<int>(i) == bgraFrom) {
            ASSERT_EQ(apiApngSetBGRAFormat(h.get()), ZOETRA_OK);
          }
          Picture picture;
          int64_t pts = -1;
          const int32_t result = by_view(pattern, i) ? read_view(h.get(), picture, pts)
                                                     : read_copy(h.get(), picture, pts);
          ASSERT_EQ(result, ZOETRA_OK) << "frame " << i;
          const bool bgra = bgraFrom >= 0 && static_cast<int>(i) >= bgraFrom;
          EXPECT_EQ(picture, bgra ? reference::swapped(expected[i], channels) : expected[i])
              << "frame " << i;
          EXPECT_EQ(pts, copied[i].pts) << "frame " << i;
        }
        Picture picture;
        int64_t pts = -1;
        EXPECT_EQ(read_view(h.get(), picture, pts), ZOETRA_END);
        EXPECT_EQ(pts, copied.back().pts);
      }
    }
  }
}

// The smallest rectangle holding every byte that differs between two
// pictures; width 0 when they are equal.
struct Box {
  int32_t x = 0, y = 0, width = 0, height = 0;
};
Box difference(const Picture &before, const Picture &after, int32_t width, int32_t height,
               uint32_t channels) {
  int32_t x0 = width, y0 = height, x1 = -1, y1 = -1;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                              static_cast<std::size_t>(x)) *
                             channels;
      if (std::memcmp(&before[at], &after[at], channels) != 0) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
    }
  }
  if (x1 < 0) return {};
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

Box changed_rect(ApngHandle *h) {
  Box b{-1, -1, -1, -1};
  EXPECT_EQ(apiApngGetChangedRect(h, &b.x, &b.y, &b.width, &b.height), ZOETRA_OK);
  return b;
}

bool holds(const Box &outer, const Box &inner) {
  if (inner.width == 0) return true;
  return outer.x <= inner.x && outer.y <= inner.y &&
         inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

// On every fixture and read pattern: the first frame's rectangle is the
// whole canvas; each later one lies inside the canvas and holds every pixel
// that differs from the picture before. A rewind starts again with the
// whole canvas.
TEST(ChangedRect, HoldsEveryChangedPixelOfEveryFixture) {
  TempDir dir;
  for (const NamedAnimation &fixture : fixtures_with_every_pair()) {
    const std::string path = dir.write(fixture.name + ".png", encode_apng(fixture.animation));
    for (const Pattern pattern : kPatterns) {
      SCOPED_TRACE(fixture.name + ", " + name_of(pattern));
      Handle h = open_path(path);
      ASSERT_NE(h, nullptr);
      const int32_t width = apiApngGetWidth(h.get());
      const int32_t height = apiApngGetHeight(h.get());
      const Box whole{0, 0, width, height};
      for (int pass = 0; pass < 2; ++pass) {
        Picture before;
        for (std::size_t i = 0;; ++i) {
          Picture picture;
          int64_t pts = 0;
          const int32_t result = by_view(pattern, i) ? read_view(h.get(), picture, pts)
                                                     : read_copy(h.get(), picture, pts);
          if (result == ZOETRA_END) break;
          ASSERT_EQ(result, ZOETRA_OK);
          const Box rect = changed_rect(h.get());
          if (i == 0) {
            EXPECT_TRUE(holds(rect, whole) && holds(whole, rect)) << "pass " << pass;
          } else {
            EXPECT_TRUE(rect.width > 0 && rect.height > 0 && holds(whole, rect)) << "frame " << i;
            const Box diff = difference(before, picture, width, height, channels_of(h.get()));
            EXPECT_TRUE(holds(rect, diff))
                << "frame " << i << ": reported " << rect.x << "," << rect.y << " " << rect.width
                << "x" << rect.height << ", changed " << diff.x << "," << diff.y << " "
                << diff.width << "x" << diff.height;
          }
          before = picture;
        }
        ASSERT_EQ(apiApngSeekFrame(h.get()), ZOETRA_OK);
      }
    }
  }
}

// By hand on dispose_blend_animation (6x6: the whole canvas; 3x2 at (1,2);
// 3x3 at (2,1)): the third frame's rectangle is its own, or also the
// second's where that one's disposal changed the canvas.
TEST(ChangedRect, FrameRectangleAndThePreviousDisposalByHand) {
  struct Case {
    uint8_t dispose;
    Box third;
  };
  const Case cases[] = {
      {kDisposeNone, {2, 1, 3, 3}},
      {kDisposeBackground, {1, 1, 4, 3}},
      {kDisposePrevious, {1, 1, 4, 3}},
  };
  TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE("dispose " + std::to_string(c.dispose));
    Handle h = open_animation(dir, dispose_blend_animation(c.dispose, kBlendOver));
    ASSERT_NE(h, nullptr);
    Picture picture;
    int64_t pts = 0;
    ASSERT_EQ(read_copy(h.get(), picture, pts), ZOETRA_OK);
    ASSERT_EQ(read_view(h.get(), picture, pts), ZOETRA_OK);
    const Box second = changed_rect(h.get());
    EXPECT_TRUE(second.x == 1 && second.y == 2 && second.width == 3 && second.height == 2);
    ASSERT_EQ(read_copy(h.get(), picture, pts), ZOETRA_OK);
    const Box third = changed_rect(h.get());
    EXPECT_TRUE(third.x == c.third.x && third.y == c.third.y && third.width == c.third.width &&
                third.height == c.third.height)
        << third.x << "," << third.y << " " << third.width << "x" << third.height;
    // Past the end, the rectangle still describes the last frame.
    ASSERT_EQ(read_view(h.get(), picture, pts), ZOETRA_END);
    const Box after = changed_rect(h.get());
    EXPECT_TRUE(after.x == third.x && after.width == third.width);

    // The switch to B,G,R,A changes every byte of the next picture.
    ASSERT_EQ(apiApngSeekFrame(h.get()), ZOETRA_OK);
    ASSERT_EQ(read_view(h.get(), picture, pts), ZOETRA_OK);
    ASSERT_EQ(apiApngSetBGRAFormat(h.get()), ZOETRA_OK);
    ASSERT_EQ(read_view(h.get(), picture, pts), ZOETRA_OK);
    const Box switched = changed_rect(h.get());
    EXPECT_TRUE(switched.x == 0 && switched.y == 0 && switched.width == 6 && switched.height == 6);
  }
}

// With copying only what changed, the host's buffer ends up as a full copy
// would leave it, on every fixture and through the events that must make
// the next copy whole: a view read, a rewind, the B,G,R,A switch, another
// buffer.
TEST(CopyChangedOnly, BufferEndsAsAFullCopyLeavesIt) {
  TempDir dir;
  for (const NamedAnimation &fixture : fixtures_with_every_pair()) {
    SCOPED_TRACE(fixture.name);
    const auto expected = reference::canvases(fixture.animation);
    Handle h = open_animation(dir, fixture.animation, fixture.name + ".png");
    ASSERT_NE(h, nullptr);
    const uint32_t channels = channels_of(h.get());
    ASSERT_EQ(apiApngSetCopyChangedOnly(h.get(), 1), ZOETRA_OK);
    Picture host(picture_bytes(h.get()), 0xA5);
    Picture other(host.size(), 0x5A);
    auto copy_into = [&](Picture &buffer) {
      auto size = static_cast<int32_t>(buffer.size());
      int64_t pts = 0;
      return apiApngReadNextFrame(h.get(), buffer.data(), &size, &pts, 0);
    };
    bool bgra = false;
    auto want = [&](std::size_t i) {
      return bgra ? reference::swapped(expected[i], channels) : expected[i];
    };

    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(copy_into(host), ZOETRA_OK);
      EXPECT_EQ(host, want(i)) << "frame " << i;
    }
    ASSERT_EQ(apiApngSeekFrame(h.get()), ZOETRA_OK);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      Picture viewed;
      int64_t pts = 0;
      switch (i % 4) {
        case 1: ASSERT_EQ(read_view(h.get(), viewed, pts), ZOETRA_OK); continue;
        case 2:
          ASSERT_EQ(copy_into(other), ZOETRA_OK);
          EXPECT_EQ(other, want(i));
          continue;
        case 3:
          ASSERT_EQ(apiApngSetBGRAFormat(h.get()), ZOETRA_OK);
          bgra = true;
          break;
        default: break;
      }
      ASSERT_EQ(copy_into(host), ZOETRA_OK);
      EXPECT_EQ(host, want(i)) << "frame " << i;
    }
  }
}

// What the host promises is what makes it fast: bytes outside the changed
// rectangle are not written again, so a mark left there survives. Turned
// off, every copy is whole again.
TEST(CopyChangedOnly, CopiesOnlyTheChangedRectangle) {
  TempDir dir;
  Handle h = open_animation(dir, dispose_blend_animation(kDisposeNone, kBlendSource));
  ASSERT_NE(h, nullptr);
  Picture host(picture_bytes(h.get()), 0);
  auto copy = [&] {
    auto size = static_cast<int32_t>(host.size());
    int64_t pts = 0;
    return apiApngReadNextFrame(h.get(), host.data(), &size, &pts, 0);
  };
  ASSERT_EQ(apiApngSetCopyChangedOnly(h.get(), 1), ZOETRA_OK);
  ASSERT_EQ(copy(), ZOETRA_OK);
  host[0] = static_cast<uint8_t>(host[0] ^ 0xFF);  // pixel (0,0), outside the 3x2 at (1,2)
  const uint8_t mark = host[0];
  ASSERT_EQ(copy(), ZOETRA_OK);
  EXPECT_EQ(host[0], mark);

  ASSERT_EQ(apiApngSetCopyChangedOnly(h.get(), 0), ZOETRA_OK);
  ASSERT_EQ(copy(), ZOETRA_OK);
  EXPECT_EQ(host[0], static_cast<uint8_t>(mark ^ 0xFF));
}

TEST(View, ArgumentsCheckedInOrderAndStatusCodes) {
  TempDir dir;
  const Animation a = rgba_animation(8);
  const Bytes png = encode_apng(a);
  Handle h = open_path(dir.write("ok.png", png));
  ASSERT_NE(h, nullptr);
  const uint8_t *pixels = nullptr;
  int64_t pts = -1;
  EXPECT_EQ(apiApngReadNextFrameView(nullptr, nullptr, &pts, 0), ZOETRA_VIEW_NULL_HANDLE);
  EXPECT_EQ(apiApngReadNextFrameView(nullptr, &pixels, &pts, 0), ZOETRA_VIEW_NULL_HANDLE);
  EXPECT_EQ(apiApngReadNextFrameView(h.get(), nullptr, &pts, 0), ZOETRA_VIEW_NULL_PIXELS);
  EXPECT_EQ(pts, -1);

  int32_t x = -1, y = -1, w = -1, hgt = -1;
  EXPECT_EQ(apiApngGetChangedRect(nullptr, nullptr, nullptr, nullptr, nullptr),
            ZOETRA_CHANGED_NULL_HANDLE);
  EXPECT_EQ(apiApngGetChangedRect(h.get(), nullptr, &y, &w, &hgt), ZOETRA_CHANGED_NULL_X);
  EXPECT_EQ(apiApngGetChangedRect(h.get(), &x, nullptr, nullptr, nullptr), ZOETRA_CHANGED_NULL_Y);
  EXPECT_EQ(apiApngGetChangedRect(h.get(), &x, &y, nullptr, nullptr), ZOETRA_CHANGED_NULL_WIDTH);
  EXPECT_EQ(apiApngGetChangedRect(h.get(), &x, &y, &w, nullptr), ZOETRA_CHANGED_NULL_HEIGHT);
  EXPECT_EQ(apiApngGetChangedRect(h.get(), &x, &y, &w, &hgt), ZOETRA_CHANGED_NO_FRAME);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(apiApngSetCopyChangedOnly(nullptr, 1), ZOETRA_COPY_CHANGED_NULL_HANDLE);

  // A null time stamp pointer is allowed; no frame used up by the refusals.
  ASSERT_EQ(apiApngReadNextFrameView(h.get(), &pixels, nullptr, 0), ZOETRA_OK);
  EXPECT_EQ(Picture(pixels, pixels + picture_bytes(h.get())), reference::canvases(a)[0]);
  EXPECT_EQ(apiApngGetChangedRect(h.get(), &x, &y, &w, &hgt), ZOETRA_OK);
  ASSERT_EQ(apiApngSeekFrame(h.get()), ZOETRA_OK);
  EXPECT_EQ(apiApngGetChangedRect(h.get(), &x, &y, &w, &hgt), ZOETRA_CHANGED_NO_FRAME);

  // A damaged frame: the view's own decode error, then again on every call.
  Handle damaged = open_path(dir.write("damaged.png", truncated_in_frame(png, 1)));
  ASSERT_NE(damaged, nullptr);
  ASSERT_EQ(apiApngReadNextFrameView(damaged.get(), &pixels, &pts, 0), ZOETRA_OK);
  for (int i = 0; i < 2; ++i) {
    pixels = reinterpret_cast<const uint8_t *>(&pts);
    EXPECT_EQ(apiApngReadNextFrameView(damaged.get(), &pixels, &pts, 0), ZOETRA_VIEW_DECODE_ERROR);
    EXPECT_EQ(pixels, nullptr);
  }
}

// A view read writes the same trace line as the copying read.
TEST(View, TraceLineAsTheCopyingRead) {
  TempDir dir;
  Handle h = open_animation(dir, rgba_animation(8));
  ASSERT_NE(h, nullptr);
  const std::string out = stdout_of([&] {
    const uint8_t *pixels = nullptr;
    int64_t pts = 0;
    apiApngReadNextFrameView(h.get(), &pixels, &pts, 40000);
    apiApngReadNextFrameView(h.get(), &pixels, &pts, 0);
  });
  EXPECT_EQ(out, frame_line(40000) + frame_line(200000));
}

}  // namespace
