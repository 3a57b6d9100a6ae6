// apiApngReadNextFrame's arguments, checked in parameter order before any
// decoding.
#include <gtest/gtest.h>

#include "catalog.h"
#include "open_helpers.h"

namespace {

using namespace zoetra::fixtures;
using namespace zoetra::testing;

constexpr int32_t kPicture = 5 * 4 * 4;  // rgba_animation: 5x4, four bytes a pixel

struct ArgumentCase {
  const char *name;
  bool handle;
  bool dest;
  bool size;
  int32_t capacity;
  int32_t expected;
};

TEST(ReadNextFrame, ArgumentsCheckedInOrder) {
  const ArgumentCase cases[] = {
      {"all null", false, false, false, kPicture, ZOETRA_READ_NULL_HANDLE},
      {"null handle", false, true, true, kPicture, ZOETRA_READ_NULL_HANDLE},
      {"null dest", true, false, false, 0, ZOETRA_READ_NULL_DEST},
      {"null dest, capacity enough", true, false, true, kPicture, ZOETRA_READ_NULL_DEST},
      {"null size", true, true, false, 0, ZOETRA_READ_NULL_SIZE},
      {"capacity one short", true, true, true, kPicture - 1, ZOETRA_READ_SMALL_BUFFER},
      {"capacity zero", true, true, true, 0, ZOETRA_READ_SMALL_BUFFER},
      {"capacity negative", true, true, true, -1, ZOETRA_READ_SMALL_BUFFER},
  };
  TempDir dir;
  Handle h = open_animation(dir, rgba_animation(8));
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(apiApngGetPitch(h.get()) * apiApngGetHeight(h.get()), kPicture);
  std::vector<uint8_t> picture(kPicture + 8, 0xAB);
  for (const ArgumentCase &c : cases) {
    SCOPED_TRACE(c.name);
    int32_t size = c.capacity;
    int64_t pts = -1;
    EXPECT_EQ(apiApngReadNextFrame(c.handle ? h.get() : nullptr, c.dest ? picture.data() : nullptr,
                                   c.size ? &size : nullptr, &pts, 0),
              c.expected);
    EXPECT_EQ(size, c.capacity);
    EXPECT_EQ(pts, -1);
  }
  EXPECT_EQ(picture, std::vector<uint8_t>(kPicture + 8, 0xAB));

  // None of the refused calls used up a frame. Exactly pitch x height is
  // enough; a larger capacity is answered with the bytes written.
  for (const int32_t capacity : {kPicture, kPicture + 8, kPicture}) {
    int32_t size = capacity;
    int64_t pts = 0;
    EXPECT_EQ(apiApngReadNextFrame(h.get(), picture.data(), &size, &pts, 40000), ZOETRA_OK);
    EXPECT_EQ(size, kPicture);
  }
  EXPECT_EQ(picture[kPicture], 0xAB);  // nothing beyond the picture is written

  // At the end the checks still come first.
  int32_t size = kPicture - 1;
  int64_t pts = -1;
  EXPECT_EQ(apiApngReadNextFrame(h.get(), picture.data(), &size, &pts, 0),
            ZOETRA_READ_SMALL_BUFFER);
  EXPECT_EQ(pts, -1);
  EXPECT_EQ(apiApngReadNextFrame(h.get(), nullptr, &size, &pts, 0), ZOETRA_READ_NULL_DEST);
  size = kPicture;
  EXPECT_EQ(apiApngReadNextFrame(h.get(), picture.data(), &size, &pts, 40000), ZOETRA_END);
  EXPECT_EQ(pts, 120000);
}

}  // namespace
