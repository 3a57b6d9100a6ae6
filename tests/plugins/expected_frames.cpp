/*
 * Makes both sides of a plugin test: animations described in memory, and what playing them should
 * give. One half builds the descriptions, with frame contents drawn from a seed so that every run
 * gets the same input. The other half opens an encoded file through the library's own API for the
 * pictures, while the time line is computed from the description alone, without decoding.
 */
#include "expected_frames.h"

#include <zoetra.h>

#include <fstream>
#include <stdexcept>

namespace zoetra::testing {

using fixtures::Frame;

uint64_t delay_us(const Frame &frame) {
  // Widened to 64 bits before multiplying, as a numerator above 4294 would overflow 32 bits. 1/3
  // gives 333333, and 5/0 counts as 5/100, so 50000.
  const uint64_t den = frame.delayDen == 0 ? 100 : frame.delayDen;
  return uint64_t{frame.delayNum} * 1000000 / den;
}

LibraryFrames library_frames(const std::string &path, int32_t pixels) {
  ApngOpenOptions options;
  apiApngInitOptions(&options, sizeof options);
  options.path = path.c_str();
  options.pixels = pixels;
  ApngHandle *h = nullptr;
  if (apiApngOpen(&options, &h) != ZOETRA_OK)
    throw std::runtime_error("the library refuses " + path);
  LibraryFrames decoded;
  decoded.width = static_cast<std::size_t>(apiApngGetWidth(h));
  decoded.height = static_cast<std::size_t>(apiApngGetHeight(h));
  decoded.pixelBytes = static_cast<std::size_t>(apiApngGetPitch(h)) / decoded.width;
  decoded.declaredFrames = apiApngGetFrames(h);
  const int32_t bytes = apiApngGetPitch(h) * apiApngGetHeight(h);
  for (;;) {
    // A new buffer each round, since the last one was moved into the result; the size is reset
    // too, as the call may write to it.
    Bytes picture(static_cast<std::size_t>(bytes));
    int32_t size = bytes;
    // The end and a damaged frame both stop the loop; comparing the number of frames with
    // declaredFrames tells them apart.
    if (apiApngReadNextFrame(h, picture.data(), &size, nullptr, 0) != ZOETRA_OK) break;
    decoded.frames.push_back(std::move(picture));
  }
  apiApngClose(h);
  return decoded;
}

Bytes joined(const LibraryFrames &decoded) {
  Bytes out;
  for (const Bytes &picture : decoded.frames) out.insert(out.end(), picture.begin(), picture.end());
  return out;
}

bool has_transparent_pixel(const LibraryFrames &decoded) {
  // Alpha is the last sample of a pixel: one byte, or two in R,G,B,A of 16 bits.
  const std::size_t pixel = decoded.pixelBytes, alpha = pixel == 8 ? 2 : 1;
  for (const Bytes &picture : decoded.frames) {
    // Starts at the first pixel's alpha: byte 6 of 8, tested with byte 7, or byte 3 of 4, tested
    // twice.
    for (std::size_t i = pixel - alpha; i < picture.size(); i += pixel) {
      if (picture[i] == 0 && picture[i + alpha - 1] == 0) return true;
    }
  }
  return false;
}

std::string start_and_delay_lines(const Animation &animation, uint64_t scale) {
  std::string lines;
  uint64_t start = 0;
  for (const Frame &f : animation.frames) {
    // Scaled after truncation, so 1/3 s in nanoseconds is 333333000, and starts add up the
    // truncated delays.
    const uint64_t delay = delay_us(f) * scale;
    lines += std::to_string(start) + " " + std::to_string(delay) + "\n";
    start += delay;
  }
  return lines;
}

void write_text(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

Animation timeline_animation(uint32_t width, uint32_t height, uint32_t step, uint32_t plays) {
  Animation a;
  a.width = width;
  a.height = height;
  a.colorType = 6;
  a.plays = plays;
  const uint16_t delays[][2] = {{1, 10}, {1, 3}, {0, 10}, {1, 4}, {1, 25}, {5, 0}};
  uint32_t seed = 0;
  for (const auto &d : delays) {
    const bool whole = seed == 0;
    Frame f =
        fixtures::pattern_frame(a, whole ? width : width / 2, whole ? height : height / 2, seed);
    // Offsets reach 3 * step across and 2 * step down, so step must be at most width / 6 and
    // height / 4 to keep the half-size frames on the canvas.
    f.x = whole ? 0 : seed % 4 * step;
    f.y = whole ? 0 : seed % 3 * step;
    f.blend = seed % 2 == 0 ? fixtures::kBlendSource : fixtures::kBlendOver;
    f.dispose = seed == 3 ? fixtures::kDisposePrevious : fixtures::kDisposeNone;
    f.delayNum = d[0];
    f.delayDen = d[1];
    a.frames.push_back(f);
    ++seed;
  }
  return a;
}

Animation screen_animation(uint16_t last_seconds) {
  Animation a;
  a.width = 64;
  a.height = 48;
  a.colorType = 2;
  for (uint32_t seed : {0u, 5u}) {
    Frame f = fixtures::pattern_frame(a, 64, 48, seed);
    f.delayNum = 1;
    f.delayDen = 5;
    a.frames.push_back(f);
  }
  Frame last = fixtures::pattern_frame(a, 32, 24, 9);
  last.x = 16;
  last.y = 12;
  last.delayNum = last_seconds;
  last.delayDen = 1;
  a.frames.push_back(last);
  return a;
}

Animation recording_animation(uint32_t width, uint32_t height, uint32_t frames) {
  Animation a;
  a.width = width;
  a.height = height;
  a.colorType = 2;
  const uint32_t patch_width = width / 4, patch_height = height / 4;
  for (uint32_t i = 0; i < frames; ++i) {
    if (i % 5 == 0) {
      a.frames.push_back(fixtures::pattern_frame(a, width, height, i));
      continue;
    }
    Frame f = fixtures::pattern_frame(a, patch_width, patch_height, i);
    // The remainder keeps the patch inside the canvas: at width 640, frame 11 gives 541 % 480 =
    // 61.
    f.x = i * width / 13 % (width - patch_width);
    f.y = i * height / 13 % (height - patch_height);
    a.frames.push_back(f);
  }
  return a;
}

}  // namespace zoetra::testing
