// Opening files: what is refused, the geometry queries and the status codes
// for a null handle.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "catalog.h"
#include "open_helpers.h"

namespace {

using namespace zoetra::fixtures;
using namespace zoetra::testing;

// A valid APNG with one chunk's data changed by `edit`, its CRC fixed up.
Bytes with_chunk_edited(const std::string &type, void (*edit)(uint8_t *data)) {
  Bytes png = encode_apng(rgba_animation(8));
  // A type that does not occur leaves the file unedited, and a test expecting a refusal then fails
  // because the file opens.
  for (const Chunk &c : list_chunks(png)) {
    if (c.type != type) continue;
    // A chunk starts with a four-byte length and a four-byte type, so its data begins 8 bytes in.
    edit(&png[c.offset + 8]);
    // Without a matching CRC the file could be refused for its checksum instead of for the edited
    // value.
    fix_crc(png, c);
    break;
  }
  return png;
}

TEST(Open, RefusesWhatIsNotAnAnimation) {
  const Bytes good = encode_apng(rgba_animation(8));
  Bytes badHeaderCrc = good;
  badHeaderCrc[8 + 8 + 13] ^= 0xFF;  // the IHDR CRC, right after the signature
  // In IHDR data the width is bytes 0-3, the bit depth byte 8 and the colour type byte 9; in acTL
  // the frame count is bytes 0-3. Width and count are small enough that clearing byte 3 makes them
  // zero. The 20-byte cut ends right after the IHDR width.
  const struct {
    const char *name;
    Bytes bytes;
  } cases[] = {
      {"empty file", {}},
      {"not PNG", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}},
      {"signature only", kPngSignature},
      {"cut inside the header", Bytes(good.begin(), good.begin() + 20)},
      {"still PNG", encode_still_png(rgba_animation(8))},
      {"IHDR CRC broken", badHeaderCrc},
      {"RGB at 4 bits", with_chunk_edited("IHDR", [](uint8_t *d) { d[8] = 4; })},
      {"unknown colour type", with_chunk_edited("IHDR", [](uint8_t *d) { d[9] = 5; })},
      {"zero width", with_chunk_edited("IHDR", [](uint8_t *d) { d[3] = 0; })},
      {"acTL with no frames", with_chunk_edited("acTL", [](uint8_t *d) { d[3] = 0; })},
      {"wider than libpng allows", header_only_apng(1000001, 1, 6, 8)},
  };
  TempDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(open_path(dir.write("refused.png", c.bytes)), nullptr);
  }
  // Calls the interface directly, because open_path takes a std::string and cannot pass a null
  // path.
  EXPECT_EQ(apiApngLoad(nullptr, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(open_path(dir.path("missing.png")), nullptr);
  // The unedited file must open, which shows that the refusals above come from the changes made to
  // it.
  EXPECT_NE(open_path(dir.write("good.png", good)), nullptr);
}

// Pictures whose delivered canvas would exceed 2,147,483,647 bytes are
// refused from the header alone: these files hold no image data worth the
// name, so an open that went on to allocate or decode would show.
TEST(Open, RefusesCanvasesBeyondTwoGigabytes) {
  // Sizes sit just past the limit where possible: 23171 x 23171 x 4 is 2,147,580,964, while 23170
  // squared x 4 is 2,147,395,600 and would fit. 26755 squared x 3 is 2,147,490,075, 46341 squared
  // is 2,147,488,281, and 32768 squared x 2 is exactly 2,147,483,648.
  const struct {
    const char *name;
    Bytes bytes;
  } cases[] = {
      {"RGBA 25000 x 25000", header_only_apng(25000, 25000, 6, 8)},
      {"RGBA 23171 x 23171, just over", header_only_apng(23171, 23171, 6, 8)},
      {"RGB 16-bit 26755 x 26755, three bytes after stripping",
       header_only_apng(26755, 26755, 2, 16)},
      {"grey 46341 x 46341", header_only_apng(46341, 46341, 0, 8)},
      {"grey+alpha 32768 x 32768, one byte over", header_only_apng(32768, 32768, 4, 8)},
  };
  TempDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(open_path(dir.write("huge.png", c.bytes)), nullptr);
  }
  // The same construction at a small size opens; its frame then fails.
  Handle small = open_path(dir.write("small.png", header_only_apng(2, 2, 6, 8)));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(apiApngGetFrames(small.get()), 1);
  // 2 x 2 x 4 bytes, exactly one picture, so the read gets past the buffer size check and reaches
  // the decoder.
  std::vector<uint8_t> picture(16);
  int32_t size = 16;
  EXPECT_EQ(apiApngReadNextFrame(small.get(), picture.data(), &size, nullptr, 0),
            ZOETRA_READ_DECODE_ERROR);
}

TEST(Open, NullHandleCodesAreExactAndDistinct) {
  // The other arguments are valid, so the null handle is the only thing to report.
  uint8_t byte = 0;
  int32_t size = 1;
  int64_t pts = 0;
  const struct {
    const char *function;
    int32_t result;
    // Unsigned because these values do not fit in int32_t; the result is cast to match before
    // comparing.
    uint32_t code;
  } cases[] = {
      {"apiApngGetWidth", apiApngGetWidth(nullptr), 0xFEE0FFF2U},
      {"apiApngGetHeight", apiApngGetHeight(nullptr), 0xFED7FFF2U},
      {"apiApngGetPitch", apiApngGetPitch(nullptr), 0xFECEFFF2U},
      {"apiApngGetFrames", apiApngGetFrames(nullptr), 0xFEC5FFF2U},
      {"apiApngSeekFrame", apiApngSeekFrame(nullptr), 0xFEBCFFF2U},
      {"apiApngSetBGRAFormat", apiApngSetBGRAFormat(nullptr), 0xFEB0FFF2U},
      {"apiApngReadNextFrame", apiApngReadNextFrame(nullptr, &byte, &size, &pts, 0), 0xFE9FFFF2U},
      {"apiApngClose", apiApngClose(nullptr), 0xFE4DFFF2U},
  };
  std::set<int32_t> seen;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.function);
    EXPECT_EQ(static_cast<uint32_t>(c.result), c.code);
    EXPECT_LT(c.result, 0);
    // insert reports false for a value already in the set, which exposes two functions sharing a
    // code.
    EXPECT_TRUE(seen.insert(c.result).second);
  }
  // Kept out of the table because its answer is 0, not a negative code.
  EXPECT_EQ(apiApngGetTotalTime(nullptr), 0);
}

TEST(Open, QueriesStayTheSameBeforeBetweenAndAfterFrames) {
  TempDir dir;
  Handle h = open_animation(dir, palette_animation(8, true));
  ASSERT_NE(h, nullptr);
  const auto check = [&](const char *when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(apiApngGetWidth(h.get()), 5);
    EXPECT_EQ(apiApngGetHeight(h.get()), 4);
    EXPECT_EQ(apiApngGetPitch(h.get()), 20);
    EXPECT_EQ(apiApngGetFrames(h.get()), 3);
  };
  // Four rows at a pitch of 20 bytes.
  std::vector<uint8_t> picture(80);
  int32_t size = 80;
  check("before");
  ASSERT_EQ(apiApngReadNextFrame(h.get(), picture.data(), &size, nullptr, 0), ZOETRA_OK);
  check("after one frame");
  // Switching the byte order between frames lets the later checks show that it leaves the geometry
  // alone.
  ASSERT_EQ(apiApngSetBGRAFormat(h.get()), ZOETRA_OK);
  ASSERT_EQ(apiApngReadNextFrame(h.get(), picture.data(), &size, nullptr, 0), ZOETRA_OK);
  ASSERT_EQ(apiApngReadNextFrame(h.get(), picture.data(), &size, nullptr, 0), ZOETRA_OK);
  check("after the last frame");
  ASSERT_EQ(apiApngReadNextFrame(h.get(), picture.data(), &size, nullptr, 0), ZOETRA_END);
  check("at the end");
  // release gives up ownership, so the status of the close can be checked without the handle being
  // closed again at the end of the scope.
  EXPECT_EQ(apiApngClose(h.release()), ZOETRA_OK);
}

}  // namespace
