// What every plugin's tests expect of a file, taken from the library itself:
// the frames it delivers in the fixed layout the plugin asks for, and the
// delays the file gives. Each plugin's fixture writer lays these out as its
// framework lays out pictures; the animations here are the ones more than
// one plugin plays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalog.h"

namespace zoetra::testing {

using fixtures::Animation;
using fixtures::Bytes;

// A frame's delay in microseconds, as APNG defines it: num / den seconds, a
// denominator of 0 meaning 1/100 s; truncated as the library truncates.
uint64_t delay_us(const fixtures::Frame &frame);

struct LibraryFrames {
  std::size_t width = 0, height = 0;
  std::size_t pixelBytes = 0;  // 4, or 8 in R,G,B,A of 16 bits
  int32_t declaredFrames = 0;
  std::vector<Bytes> frames;  // up to the first damaged one
};

// The library's frames of the file in a fixed layout (`pixels`, a
// ZOETRA_PIXELS_ value), up to the first damaged one: what a plugin that asks
// for that layout passes on, the canvas's transparency included. Throws
// std::runtime_error if the library refuses the file.
LibraryFrames library_frames(const std::string &path, int32_t pixels);

// The frames one after the other, as the library delivered them.
Bytes joined(const LibraryFrames &decoded);

// Whether a frame in a fixed layout has a pixel of alpha 0: what a fixture
// that shows the canvas's transparency must hold.
bool has_transparent_pixel(const LibraryFrames &decoded);

// Each frame's start and delay on the file's time line, "START DELAY" a
// line, in microseconds times `scale` (1000 for nanoseconds).
std::string start_and_delay_lines(const Animation &animation, uint64_t scale);

// Writes `text` to `path`; throws std::runtime_error if it cannot.
void write_text(const std::string &path, const std::string &text);

// Delays that test a time line: a third of a second (not a whole number of
// microseconds), a frame with no delay, 1/4 s, 1/25 s (40 ms, the shortest
// a test must see), a denominator of 0 (1/100 s); after a whole first frame,
// frames of half the canvas at offsets (multiples of `step`), every other
// one blended over the ones before, the fourth disposed to the previous
// picture.
Animation timeline_animation(uint32_t width, uint32_t height, uint32_t step, uint32_t plays);

// 64x48 opaque R,G,B for a screenshot: two whole frames of 1/5 s, then a
// sub-frame over the second that stays up for `last_seconds`.
Animation screen_animation(uint16_t last_seconds);

// `frames` frames of `width` x `height` R,G,B at 1/10 s, looping forever,
// as a screen recording is encoded: a whole frame every fifth, and between
// them the rectangle that changed, a quarter of the canvas each way,
// moving across it.
Animation recording_animation(uint32_t width, uint32_t height, uint32_t frames);

}  // namespace zoetra::testing
