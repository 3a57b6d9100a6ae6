// What a host must receive for a file, worked out without the decoder: the
// chunks are walked by the APNG rules, each frame's own pixels are decoded
// through a second, plain libpng reader (one still picture per frame, no
// APNG calls), and the frames are composed by the test suite's reference
// compositor, in the layout the host opens with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "apng_writer.h"
#include "chunks.h"
#include "zoetra.h"

namespace zoetra::fuzz {

// A frame as its control chunk describes it.
struct FrameControl {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t x = 0;
  uint32_t y = 0;
  uint16_t delayNum = 0;
  uint16_t delayDen = 0;
  uint8_t dispose = 0;
  uint8_t blend = 0;
};

struct Expectation {
  // The file obeys the APNG rules, every chunk's checksum holds, and it is
  // read up to IEND: the decoder must open it and deliver exactly the frames
  // that decode, then end (or fail at the first that does not).
  bool wellFormed = false;
  // The file obeys the rules as far as it goes but stops before IEND: every
  // frame delivered must be one that decodes, with the pictures below.
  bool cutShort = false;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t channels = 0;               // bytes per pixel in the file's own layout
  uint32_t pixelBytes = 0;             // bytes per delivered pixel in the layout opened with
  uint32_t frameCount = 0;             // acTL's frame count
  uint32_t plays = 0;                  // acTL's play count
  std::vector<FrameControl> controls;  // every animation frame's control, in file order
  std::vector<int64_t> delays;         // each frame's delay in microseconds
  // The leading frames whose data decodes, and the canvas after each, as
  // the layout delivers it (the file's own in R,G,B(,A) order). Frames
  // after a palette index the palette lacks are left out (decoders differ
  // there), and pixelsKnown is false.
  std::size_t decodable = 0;
  bool pixelsKnown = true;
  bool defaultImageDecodes = true;
  std::vector<std::vector<uint8_t>> canvases;
  // Per frame: 1 if its data decodes exactly, 0 if it is damaged, 2 if
  // decoders may differ on it.
  std::vector<uint8_t> frameStates;
  // Per frame past the first that does not decode: the canvas after it as a
  // decoder shows it that starts again at a frame needing nothing drawn
  // before it, when the frames from there decode; else empty.
  std::vector<std::vector<uint8_t>> canvasesAfterDamage;
  // Per frame past the first that does not decode and without such a
  // canvas: true if that is because a frame since the last one standing
  // alone is one decoders may differ on (otherwise it depends on a damaged
  // frame, and no decoder may show it).
  std::vector<bool> unknownAfterDamage;
  // For measuring how deep fuzzing reaches: per decodable R,G,B,A frame,
  // the kinds of 16-pixel runs its rows hold (the bits below).
  std::vector<uint8_t> blockKinds;
};

enum : uint8_t {
  kBlockTransparent = 1,     // a run of 16 (or a row's tail) with alpha 0 only
  kBlockOpaque = 2,          // ... with alpha 255 only
  kBlockTranslucent = 4,     // 16 pixels, some neither
  kBlockTranslucentTail = 8  // a row's tail shorter than 16, some neither
};

// Only files whose canvas has at most this many bytes are modelled.
constexpr uint64_t kModelledCanvasBytes = uint64_t{16} << 20;

// `pixels`: the layout the host opens with, as ApngOpenOptions::pixels.
Expectation expect_frames(const uint8_t *png, std::size_t size, int32_t pixels);

// The delay as a frame's time stamp counts it: num/den seconds truncated to
// whole microseconds, a denominator of 0 counting as 100.
int64_t delay_in_microseconds(uint16_t num, uint16_t den);

FrameControl parse_frame_control(const Bytes &fcTL);

}  // namespace zoetra::fuzz
