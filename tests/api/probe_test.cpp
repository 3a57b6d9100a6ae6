// apiApngProbe tells an animated PNG from a still one and from anything
// else by the first bytes, and says when they are too few to tell.
#include <gtest/gtest.h>

#include "catalog.h"
#include "zoetra.h"

namespace {

using namespace zoetra::fixtures;

// Copies the PNG with one filler chunk right after IHDR, pushing everything behind it, acTL
// included, back by length + 12 bytes. The input must hold at least 33 bytes and begin with
// signature and IHDR.
Bytes with_chunk_before_actl(const Bytes &png, const std::string &type, std::size_t length) {
  Bytes out(png.begin(), png.begin() + 8 + 25);  // signature and IHDR
  const Bytes chunk = make_chunk(type, Bytes(length, 'x'));
  out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), png.begin() + 8 + 25, png.end());
  return out;
}

TEST(Probe, TellsAnimatedStillAndOtherFilesApart) {
  const Bytes animated = encode_apng(rgba_animation(8));
  const Bytes still = encode_still_png(rgba_animation(8));
  Bytes noHeaderFirst = animated;
  // Offset 12 is the 8-byte signature plus the chunk's 4-byte length field.
  noHeaderFirst[12] = 'X';  // the first chunk's type
  const Bytes profileFirst = with_chunk_before_actl(animated, "iCCP", 5000);
  const struct {
    const char *name;
    const Bytes &bytes;
    // A prefix of 8 + 25 + 8 = 41 bytes ends with acTL's length and type, which is enough to
    // decide; 40 lacks the type's last letter. With the 5000-byte profile in front, 4096 bytes end
    // inside the profile's data, before any acTL.
    std::size_t size;  // of the first bytes handed over
    int32_t kind;
  } cases[] = {
      {"animated", animated, animated.size(), ZOETRA_PROBE_ANIMATED},
      {"animated, up to its acTL", animated, 8 + 25 + 8, ZOETRA_PROBE_ANIMATED},
      {"animated, before its acTL", animated, 8 + 25 + 7, ZOETRA_PROBE_UNDECIDED},
      {"still", still, still.size(), ZOETRA_PROBE_STILL},
      {"the signature only", animated, 8, ZOETRA_PROBE_UNDECIDED},
      {"part of the signature", animated, 5, ZOETRA_PROBE_UNDECIDED},
      {"nothing", animated, 0, ZOETRA_PROBE_UNDECIDED},
      {"no IHDR first", noHeaderFirst, noHeaderFirst.size(), ZOETRA_PROBE_NOT_PNG},
      {"acTL after a large profile", profileFirst, 4096, ZOETRA_PROBE_UNDECIDED},
      {"acTL after a large profile, all of it", profileFirst, profileFirst.size(),
       ZOETRA_PROBE_ANIMATED},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(apiApngProbe(c.bytes.data(), c.size), c.kind) << c.name;
  }
  const Bytes text = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
  EXPECT_EQ(apiApngProbe(text.data(), text.size()), ZOETRA_PROBE_NOT_PNG);
  // One wrong byte already settles it, while a matching part of the signature stays undecided.
  EXPECT_EQ(apiApngProbe(text.data(), 1), ZOETRA_PROBE_NOT_PNG);
  // Null with size 0 counts as no bytes yet; null with a size is an argument error.
  EXPECT_EQ(apiApngProbe(nullptr, 0), ZOETRA_PROBE_UNDECIDED);
  EXPECT_EQ(apiApngProbe(nullptr, 8), ZOETRA_PROBE_NULL_DATA);
}

}  // namespace
