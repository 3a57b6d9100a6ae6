/*
 * Produces fuzzing inputs made of a block of option bytes followed by an animated PNG held as a
 * list of chunks. An input is split into a ChunkFile, read_layout derives the pixel format,
 * mutate_file applies edits, obey_rules repairs what the edits upset, and the chunks are joined
 * behind the options again. New chunks carry zero sequence numbers and a new acTL a zero frame
 * count until obey_rules fills them in. A Span holds indices into the chunk list, so spans must be
 * found again after an insertion or removal. One Random is passed through everything, so the seed
 * and the inputs steer the result.
 */
#include "chunk_mutator.h"

#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>

#include "frames_input.h"

// libFuzzer supplies this at link time. It changes the buffer in place and returns the new length,
// which stays within maxSize.
extern "C" std::size_t LLVMFuzzerMutate(uint8_t *data, std::size_t size, std::size_t maxSize);

namespace zoetra::fuzz {
namespace {

// Wraps one engine that is passed by reference, so the draws form a single sequence. Adding or
// removing a draw anywhere changes what the later ones return for the same seed.
class Random {
 public:
  explicit Random(unsigned seed) : engine_(seed) {}
  // 0 .. n-1; 0 when n is 0.
  uint32_t below(uint32_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<uint32_t>(0, n - 1)(engine_);
  }
  // Both ends are included: between(1, 4) is 1 + below(4), giving 1 to 4. The caller must keep low
  // <= high, since the unsigned difference wraps otherwise.
  uint32_t between(uint32_t low, uint32_t high) { return low + below(high - low + 1); }
  bool percent(uint32_t p) { return below(100) < p; }
  // The raw engine value lies between 1 and 2147483646, so a 32-bit field written from it has its
  // top bit clear. Byte and 16-bit users take the low bits.
  uint32_t any() { return static_cast<uint32_t>(engine_()); }

 private:
  std::minstd_rand engine_;
};

// The picture format IHDR, PLTE and tRNS set for every frame's data.
struct Layout {
  // The defaults describe a single RGBA pixel of depth 8, which read_layout returns when IHDR is
  // missing or is not 13 bytes long.
  uint32_t width = 1;
  uint32_t height = 1;
  uint8_t depth = 8;
  uint8_t colorType = 6;
  uint8_t interlace = 0;
  uint32_t paletteEntries = 0;
  std::vector<uint16_t> transparent;  // a tRNS colour for colour types 0 and 2

  uint32_t samples() const {
    switch (colorType) {
      case 2: return 3;
      case 4: return 2;
      case 6: return 4;
      default: return 1;
    }
  }
  bool hasAlphaSample() const { return colorType == 4 || colorType == 6; }
  // The largest value a sample can hold: 1, 3, 15 or 255 for depths 1 to 8. Depth 16 has its own
  // branch, and callers add one to this value to get the range for below.
  uint32_t maxSample() const { return depth == 16 ? 0xFFFFU : (1U << depth) - 1U; }
  // Rounds up to whole bytes and leaves out the filter byte. Five palette pixels of depth 2 need
  // 10 bits, so (10 + 7) / 8 gives 2 bytes.
  std::size_t rowBytes(uint32_t pixels) const {
    return (std::size_t{pixels} * samples() * depth + 7) / 8;
  }
};

// New canvases stay within this side. Sizes found in an input are accepted up to four times as
// much, 320, which bounds a frame at 320 x 320 x 4 = 409600 samples.
constexpr uint32_t kMaxCanvasSide = 80;

bool is_type(const Chunk &c, const char *type) { return c.type == type; }

// Returns the chunk count when the type is absent, so callers compare with size() before indexing.
// The same value also serves as the append position.
std::size_t find_first(const ChunkFile &f, const char *type) {
  for (std::size_t i = 0; i < f.chunks.size(); ++i) {
    if (is_type(f.chunks[i], type)) return i;
  }
  return f.chunks.size();
}

// An insertion point just behind the image data. Without an IDAT it returns the chunk count, which
// is still valid for an insert but does not tell that case from an IDAT in last place.
std::size_t find_after_last_idat(const ChunkFile &f) {
  std::size_t last = f.chunks.size();
  for (std::size_t i = 0; i < f.chunks.size(); ++i) {
    if (is_type(f.chunks[i], "IDAT")) last = i;
  }
  return last == f.chunks.size() ? last : last + 1;
}

Layout read_layout(const ChunkFile &f) {
  Layout l;
  // The size check must come before the fixed offsets below are read, because an earlier mutation
  // may have changed the length of IHDR.
  const std::size_t ihdr = find_first(f, "IHDR");
  if (ihdr == f.chunks.size() || f.chunks[ihdr].data.size() != 13) return l;
  const Bytes &d = f.chunks[ihdr].data;
  // The clamp affects this Layout and not the file. A zero side becomes 1, so code that subtracts
  // from the width or draws from 1 up to it has a valid range.
  l.width = std::clamp<uint32_t>(read_be32(d.data()), 1, kMaxCanvasSide * 4);
  l.height = std::clamp<uint32_t>(read_be32(d.data() + 4), 1, kMaxCanvasSide * 4);
  l.depth = d[8];
  l.colorType = d[9];
  l.interlace = d[12] == 1 ? 1 : 0;
  // The colour type and depth pairs that PNG allows. Anything else is treated as RGBA of depth 8,
  // so the sample and packing code never meets a depth such as 0 or 3.
  const bool known =
      (l.colorType == 0 &&
       (l.depth == 1 || l.depth == 2 || l.depth == 4 || l.depth == 8 || l.depth == 16)) ||
      (l.colorType == 3 && (l.depth == 1 || l.depth == 2 || l.depth == 4 || l.depth == 8)) ||
      ((l.colorType == 2 || l.colorType == 4 || l.colorType == 6) &&
       (l.depth == 8 || l.depth == 16));
  if (!known) {
    l.colorType = 6;
    l.depth = 8;
  }
  const std::size_t plte = find_first(f, "PLTE");
  if (plte != f.chunks.size())
    l.paletteEntries = static_cast<uint32_t>(f.chunks[plte].data.size() / 3);
  const std::size_t trns = find_first(f, "tRNS");
  if (trns != f.chunks.size() && (l.colorType == 0 || l.colorType == 2)) {
    const Bytes &t = f.chunks[trns].data;
    // Reads whole 16-bit values and ignores an odd last byte. The count may still differ from the
    // samples in a pixel, which frame_samples checks before using them.
    for (std::size_t i = 0; i + 1 < t.size(); i += 2) l.transparent.push_back(read_be16(&t[i]));
  }
  return l;
}

// --- image data ---------------------------------------------------------

// Samples of a frame, w x h pixels in rows, in runs of a few chosen pixels:
// alpha 0, 255 and in between, palette indices inside the palette, the tRNS
// colour, so that skipped, copied and blended runs all occur.
std::vector<uint16_t> frame_samples(const Layout &l, uint32_t w, uint32_t h, Random &r) {
  const uint32_t spp = l.samples();
  const uint32_t maxValue = l.maxSample();
  const uint32_t choices = r.between(1, 4);
  std::vector<std::vector<uint16_t>> pixels(choices, std::vector<uint16_t>(spp));
  for (auto &pixel : pixels) {
    for (uint32_t s = 0; s < spp; ++s) pixel[s] = static_cast<uint16_t>(r.below(maxValue + 1));
    // Most indices are kept inside the palette. The remaining few keep the draw over the full
    // sample range, which can point past the last entry.
    if (l.colorType == 3 && l.paletteEntries > 0 && r.percent(97)) {
      pixel[0] = static_cast<uint16_t>(r.below(std::min(l.paletteEntries, maxValue + 1)));
    }
    // Alpha is fully clear a quarter of the time, fully opaque another quarter and otherwise
    // arbitrary, so the two extremes turn up far more often than a uniform draw would give.
    if (l.hasAlphaSample()) {
      const uint32_t pick = r.below(4);
      pixel[spp - 1] = static_cast<uint16_t>(pick == 0   ? 0
                                             : pick == 1 ? maxValue
                                                         : r.below(maxValue + 1));
    }
    // The size check keeps the copy within both vectors when tRNS has an unexpected length.
    if (!l.transparent.empty() && l.transparent.size() == spp && r.percent(30)) {
      for (uint32_t s = 0; s < spp; ++s) pixel[s] = l.transparent[s];
    }
  }
  std::vector<uint16_t> out;
  out.reserve(std::size_t{w} * h * spp);
  const bool noisy = r.percent(15);
  std::size_t run = 0;
  uint32_t current = 0;
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
    // The first pixel always starts a run. Runs continue across row ends, and half of them are at
    // most 4 pixels long while the others reach up to 40.
    if (run == 0) {
      current = r.below(choices);
      run = r.percent(50) ? r.between(1, 4) : r.between(1, 40);
    }
    --run;
    for (uint32_t s = 0; s < spp; ++s) {
      // Noise replaces every sample but the last, so an alpha channel keeps its runs while the
      // colours vary. Formats with one sample per pixel are left as they were.
      out.push_back(noisy && s + 1 < spp ? static_cast<uint16_t>(r.below(maxValue + 1))
                                         : pixels[current][s]);
    }
  }
  return out;
}

void pack_row(const Layout &l, const std::vector<uint16_t> &samples, uint32_t w, uint32_t y,
              uint32_t x0, uint32_t dx, Bytes &out) {
  // Takes the pixels x0, x0 + dx and so on from row y of the full image, where w is the full width
  // even in an interlace pass. Samples must fit the depth, or the shift below would mix their high
  // bits into the neighbouring ones.
  const uint32_t spp = l.samples();
  uint32_t bits = 0;
  uint32_t acc = 0;
  for (uint32_t x = x0; x < w; x += dx) {
    for (uint32_t s = 0; s < spp; ++s) {
      const uint16_t v = samples[(std::size_t{y} * w + x) * spp + s];
      if (l.depth == 16) {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
      } else if (l.depth == 8) {
        out.push_back(static_cast<uint8_t>(v));
      } else {
        // Packs from the most significant bit down. Depths 1, 2 and 4 divide 8, so the bit count
        // reaches exactly 8 and no sample straddles two bytes.
        acc = (acc << l.depth) | v;
        bits += l.depth;
        if (bits == 8) {
          out.push_back(static_cast<uint8_t>(acc));
          acc = 0;
          bits = 0;
        }
      }
    }
  }
  // Pads the last byte with zero bits on the right. At depth 2 the samples 1, 2, 3 give acc = 27
  // with 6 bits, and the shift by 2 stores 108.
  if (bits != 0) out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
}

// The uncompressed image data: a filter byte before each row of each pass.
Bytes raw_image(const Layout &l, uint32_t w, uint32_t h, Random &r) {
  // Start offsets and steps of the seven Adam7 passes, indexed by pass in all four tables.
  static const uint32_t xStart[7] = {0, 4, 0, 2, 0, 1, 0};
  static const uint32_t yStart[7] = {0, 0, 4, 0, 2, 0, 1};
  static const uint32_t xStep[7] = {8, 8, 4, 4, 2, 2, 1};
  static const uint32_t yStep[7] = {8, 8, 8, 4, 4, 2, 2};
  const std::vector<uint16_t> samples = frame_samples(l, w, h, r);
  // The filter byte is chosen without filtering the row to match. The length stays right, but a
  // nonzero filter makes the decoder rebuild other pixel values than those in samples.
  const bool anyFilter = r.percent(25);
  Bytes out;
  const int passes = l.interlace != 0 ? 7 : 1;
  for (int p = 0; p < passes; ++p) {
    const uint32_t x0 = passes == 1 ? 0 : xStart[p];
    const uint32_t y0 = passes == 1 ? 0 : yStart[p];
    const uint32_t dx = passes == 1 ? 1 : xStep[p];
    const uint32_t dy = passes == 1 ? 1 : yStep[p];
    // PNG stores nothing for an empty pass, not even filter bytes. A 3 x 3 image skips the second
    // and third pass and has 6 rows in the rest, holding 1, 1, 2 + 0 pixels and so on up to 9 in
    // total.
    if (x0 >= w || y0 >= h) continue;
    for (uint32_t y = y0; y < h; y += dy) {
      out.push_back(static_cast<uint8_t>(anyFilter ? r.below(5) : 0));
      pack_row(l, samples, w, y, x0, dx, out);
    }
  }
  return out;
}

Bytes deflate_bytes(const Bytes &raw, int level) {
  // Goes in as the capacity of out and comes back as the number of bytes written, hence the resize
  // after the call. An empty result means that compression failed.
  uLongf bound = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(bound);
  if (compress2(out.data(), &bound, raw.data(), static_cast<uLong>(raw.size()), level) != Z_OK) {
    return {};
  }
  out.resize(bound);
  return out;
}

// Compressed image data for a w x h frame: sized right most of the time, a
// little short or long (before or after compression) now and then.
Bytes image_data(const Layout &l, uint32_t w, uint32_t h, Random &r) {
  Bytes raw = raw_image(l, w, h, r);
  // Only opens the way for damage. The raw and the compressed data are then altered on separate
  // draws, so a frame can get both changes or neither.
  const bool wrongSize = r.percent(8);
  if (wrongSize && r.percent(70)) {
    // From one byte up to a full row with its filter byte. A row of 8 RGBA pixels at depth 8 takes
    // 32 bytes, so the change is 1 to 33.
    const std::size_t change = r.between(1, static_cast<uint32_t>(l.rowBytes(w)) + 1);
    if (r.percent(50) && raw.size() > change) {
      raw.resize(raw.size() - change);
    } else {
      raw.resize(raw.size() + change, static_cast<uint8_t>(r.any()));
    }
  }
  // Levels 0 to 9, so stored blocks are produced as well as compressed ones.
  Bytes z = deflate_bytes(raw, static_cast<int>(r.below(10)));
  if (wrongSize && !z.empty() && r.percent(30)) {
    if (r.percent(50)) {
      // The new length is below the old one and may be 0. data_chunks then still returns one chunk
      // without image bytes.
      z.resize(r.below(static_cast<uint32_t>(z.size())));
    } else {
      z.push_back(static_cast<uint8_t>(r.any()));
    }
  }
  return z;
}

// The data as one to three chunks of `type` (fdAT with a sequence number
// placeholder in front).
std::vector<Chunk> data_chunks(const Bytes &z, const char *type, Random &r) {
  const bool fdat = std::string(type) == "fdAT";
  uint32_t parts = r.percent(80) ? 1 : r.between(2, 3);
  // With at least as many bytes as parts, the subtraction below stays positive. Empty data also
  // ends up here, as a single part.
  if (z.size() < parts) parts = 1;
  std::vector<Chunk> out;
  std::size_t at = 0;
  for (uint32_t p = 0; p < parts; ++p) {
    // A part before the last may be empty, but the last always gets at least one byte when there
    // is any data. With 10 bytes in two parts and a draw of 4, the pieces hold 4 and 6 bytes.
    const std::size_t end =
        p + 1 == parts ? z.size() : at + r.below(static_cast<uint32_t>(z.size() - at));
    Chunk c{type, {}, false};
    if (fdat) c.data.assign(4, 0);
    c.data.insert(c.data.end(), z.begin() + static_cast<std::ptrdiff_t>(at),
                  z.begin() + static_cast<std::ptrdiff_t>(end));
    out.push_back(std::move(c));
    at = end;
  }
  return out;
}

// --- frames -------------------------------------------------------------

// An animation frame: its control chunk and its image data chunks (IDAT
// for a frame whose control comes before the image data).
struct Span {
  std::size_t control;
  std::size_t dataBegin;
  std::size_t dataEnd;  // one past the last data chunk; dataBegin when none
  std::size_t end;      // where the next frame (or IEND) starts
  bool idat;
};

// For IHDR, acTL, fcTL, IDAT, fcTL, fdAT, fdAT, IEND this returns two spans: control 2 with data 3
// to 4, marked idat, and control 4 with data 5 to 7 and end 7. Ends are exclusive.
std::vector<Span> frame_spans(const ChunkFile &f) {
  std::vector<Span> spans;
  const std::size_t firstIdat = find_first(f, "IDAT");
  const std::size_t afterIdat = find_after_last_idat(f);
  for (std::size_t i = 0; i < f.chunks.size(); ++i) {
    if (!is_type(f.chunks[i], "fcTL")) continue;
    Span s{i, i + 1, i + 1, i + 1, false};
    // Just the first fcTL can own the IDAT data, and only if it stands before it. A second control
    // ahead of the image data is handled as an ordinary frame.
    if (spans.empty() && i < firstIdat && firstIdat < f.chunks.size()) {
      s.idat = true;
      s.dataBegin = firstIdat;
      s.dataEnd = afterIdat;
      // The IDAT range is not included in end, so [control, end) does not cover an idat frame.
      // Code that copies or moves whole frames therefore works from later_frames.
      s.end = i + 1;
    } else {
      std::size_t j = i + 1;
      while (j < f.chunks.size() && !is_type(f.chunks[j], "fcTL") &&
             !is_type(f.chunks[j], "IEND")) {
        ++j;
      }
      s.end = j;
      std::size_t first = j;
      std::size_t last = i;
      for (std::size_t k = i + 1; k < j; ++k) {
        if (is_type(f.chunks[k], "fdAT")) {
          first = std::min(first, k);
          last = k;
        }
      }
      // Without fdAT the range is empty and sits right behind the control, which is where
      // refill_frame then inserts. Other chunks lying between the first and last fdAT count as
      // part of the data and are replaced with it.
      s.dataBegin = first == j ? i + 1 : first;
      s.dataEnd = first == j ? i + 1 : last + 1;
    }
    spans.push_back(s);
  }
  return spans;
}

Chunk frame_control(uint32_t w, uint32_t h, uint32_t x, uint32_t y, Random &r) {
  // The first four bytes stay zero here, as the sequence number depends on the final chunk order
  // and is set by renumber.
  Chunk c{"fcTL", Bytes(26, 0), false};
  write_be32(&c.data[4], w);
  write_be32(&c.data[8], h);
  write_be32(&c.data[12], x);
  write_be32(&c.data[16], y);
  // Delay numerators and denominators, with zero and the 16-bit maximum among them. They are drawn
  // separately, so any pair can occur.
  static const uint16_t kNums[] = {0, 1, 1, 3, 10, 100, 65535};
  static const uint16_t kDens[] = {0, 1, 10, 30, 100, 1000, 65535};
  write_be16(&c.data[20], kNums[r.below(7)]);
  write_be16(&c.data[22], kDens[r.below(7)]);
  // The dispose operation, 0 to 2, followed by the blend operation, 0 or 1.
  c.data[24] = static_cast<uint8_t>(r.below(3));
  c.data[25] = static_cast<uint8_t>(r.below(2));
  return c;
}

// Needs a layout of at least 1 x 1. The position is drawn last, from the room the size leaves: a
// width of 10 on a canvas of 40 gives x from 0 to 30, and a full width gives 0.
void random_rect(const Layout &l, Random &r, uint32_t *w, uint32_t *h, uint32_t *x, uint32_t *y) {
  switch (r.below(4)) {
    case 0:  // the whole canvas
      *w = l.width;
      *h = l.height;
      break;
    case 1:  // thin: a row or a column
      *w = r.percent(50) ? l.width : 1;
      *h = *w == 1 ? l.height : 1;
      break;
    default:
      *w = r.between(1, l.width);
      *h = r.between(1, l.height);
      break;
  }
  *x = r.below(l.width - *w + 1);
  *y = r.below(l.height - *h + 1);
}

// A control of the wrong length reads as 0, which refill_frame treats as an unusable size.
uint32_t control_field(const Chunk &fctl, std::size_t offset) {
  return fctl.data.size() == 26 ? read_be32(&fctl.data[offset]) : 0;
}

// Replaces a frame's image data with fresh data for its rectangle.
void refill_frame(ChunkFile &f, const Span &s, const Layout &l, Random &r) {
  uint32_t w = control_field(f.chunks[s.control], 4);
  uint32_t h = control_field(f.chunks[s.control], 8);
  // Keeps a damaged control from asking for a huge image. If either side is zero or above 320,
  // both are brought into the canvas: 0 x 20 on a 40 x 40 canvas becomes 1 x 20. The control
  // itself is not changed.
  if (w == 0 || h == 0 || w > kMaxCanvasSide * 4 || h > kMaxCanvasSide * 4) {
    w = std::min(std::max(w, 1U), l.width);
    h = std::min(std::max(h, 1U), l.height);
  }
  std::vector<Chunk> fresh = data_chunks(image_data(l, w, h, r), s.idat ? "IDAT" : "fdAT", r);
  auto &c = f.chunks;
  if (s.dataBegin > s.dataEnd || s.dataEnd > c.size()) return;
  // The span must describe the list as it is now. The erase and insert shift later chunks and
  // invalidate references into the list, so callers use neither old spans nor chunk references
  // afterwards.
  c.erase(c.begin() + static_cast<std::ptrdiff_t>(s.dataBegin),
          c.begin() + static_cast<std::ptrdiff_t>(s.dataEnd));
  c.insert(c.begin() + static_cast<std::ptrdiff_t>(s.dataBegin), fresh.begin(), fresh.end());
}

// Uses the canvas size, since the default image has no control of its own to give one. Does
// nothing when there is no IDAT.
void refill_default_image(ChunkFile &f, const Layout &l, Random &r) {
  const std::size_t first = find_first(f, "IDAT");
  if (first == f.chunks.size()) return;
  const std::size_t end = find_after_last_idat(f);
  std::vector<Chunk> fresh = data_chunks(image_data(l, l.width, l.height, r), "IDAT", r);
  f.chunks.erase(f.chunks.begin() + static_cast<std::ptrdiff_t>(first),
                 f.chunks.begin() + static_cast<std::ptrdiff_t>(end));
  f.chunks.insert(f.chunks.begin() + static_cast<std::ptrdiff_t>(first), fresh.begin(),
                  fresh.end());
}

// Fresh data for every frame and the default image, after a layout change.
void refill_all(ChunkFile &f, const Layout &l, Random &r) {
  const std::vector<Span> before = frame_spans(f);
  // When the first frame owns the IDAT chunks, the loop below refills them from its control, so
  // doing it here too would be wasted work.
  const bool idatIsFrame = !before.empty() && before.front().idat;
  if (!idatIsFrame) refill_default_image(f, l, r);
  // Spans found afresh after each frame, whose data may have moved others.
  for (std::size_t i = frame_spans(f).size(); i-- > 0;) {
    const std::vector<Span> spans = frame_spans(f);
    if (i < spans.size()) refill_frame(f, spans[i], l, r);
  }
}

// Bytes 10 and 11, the compression and filter methods, stay 0, the one value PNG defines for them.
Chunk header_chunk(const Layout &l) {
  Chunk c{"IHDR", Bytes(13, 0), false};
  write_be32(&c.data[0], l.width);
  write_be32(&c.data[4], l.height);
  c.data[8] = l.depth;
  c.data[9] = l.colorType;
  c.data[12] = l.interlace;
  return c;
}

// A new colour type and depth, with a palette and transparency to match.
void new_layout(ChunkFile &f, Layout &l, Random &r) {
  // Repeated entries are weights: RGBA is picked three times in eight, palette images twice and
  // the others once.
  static const uint8_t kTypes[] = {0, 2, 3, 4, 6, 6, 6, 3};
  l.colorType = kTypes[r.below(8)];
  if (l.colorType == 0) {
    static const uint8_t kDepths[] = {1, 2, 4, 8, 16};
    l.depth = kDepths[r.below(5)];
  } else if (l.colorType == 3) {
    static const uint8_t kDepths[] = {1, 2, 4, 8};
    l.depth = kDepths[r.below(4)];
  } else {
    l.depth = r.percent(75) ? 8 : 16;
  }
  auto &c = f.chunks;
  // The old palette and transparency go first because they may not fit the new type. This can
  // shift IHDR, which is why it is looked up only afterwards.
  c.erase(std::remove_if(c.begin(), c.end(),
                         [](const Chunk &k) { return k.type == "PLTE" || k.type == "tRNS"; }),
          c.end());
  std::vector<Chunk> extra;
  l.paletteEntries = 0;
  l.transparent.clear();
  if (l.colorType == 3) {
    // No more entries than the depth can index: at depth 2 the palette has 1 to 4 entries, stored
    // as 3 to 12 bytes.
    l.paletteEntries = r.between(1, 1U << l.depth);
    Chunk plte{"PLTE", Bytes(l.paletteEntries * 3), false};
    for (uint8_t &b : plte.data) b = static_cast<uint8_t>(r.any());
    extra.push_back(plte);
    if (r.percent(60)) {
      // One alpha byte per palette entry, possibly for fewer entries than there are, since PNG
      // treats the rest as opaque.
      Chunk trns{"tRNS", Bytes(r.between(1, l.paletteEntries)), false};
      for (uint8_t &b : trns.data) {
        const uint32_t pick = r.below(3);
        b = static_cast<uint8_t>(pick == 0 ? 0 : pick == 1 ? 255 : r.any());
      }
      extra.push_back(trns);
    }
  } else if ((l.colorType == 0 || l.colorType == 2) && r.percent(40)) {
    const uint32_t samples = l.colorType == 0 ? 1 : 3;
    Chunk trns{"tRNS", Bytes(2 * samples), false};
    for (uint32_t s = 0; s < samples; ++s) {
      const auto v = static_cast<uint16_t>(r.below(l.maxSample() + 1));
      write_be16(&trns.data[2 * s], v);
      // Kept in the layout too, so frame_samples can put this exact colour into the new pixels.
      l.transparent.push_back(v);
    }
    extra.push_back(trns);
  }
  const std::size_t ihdr = find_first(f, "IHDR");
  if (ihdr == c.size()) return;
  c[ihdr] = header_chunk(l);
  // Right behind IHDR with PLTE before tRNS, the order PNG requires ahead of the image data. The
  // existing image data is still in the old format, so the caller has to refill it.
  c.insert(c.begin() + static_cast<std::ptrdiff_t>(ihdr) + 1, extra.begin(), extra.end());
}

// Small sides are favoured: 1 to 8 in three cases of ten, 9 to 40 in five and 41 to 80 in two.
uint32_t canvas_side(Random &r) {
  const uint32_t pick = r.below(10);
  if (pick < 3) return r.between(1, 8);
  if (pick < 8) return r.between(9, 40);
  return r.between(41, kMaxCanvasSide);
}

// Every frame control given a rectangle inside the canvas (the whole canvas
// for one before the image data).
void place_frames(ChunkFile &f, const Layout &l, Random &r) {
  // Writes bytes in place without adding or removing chunks, so the spans stay valid for the whole
  // loop. The image data is left for refill_all.
  for (const Span &s : frame_spans(f)) {
    Chunk &c = f.chunks[s.control];
    if (c.data.size() != 26) continue;
    uint32_t w = l.width, h = l.height, x = 0, y = 0;
    if (!s.idat) random_rect(l, r, &w, &h, &x, &y);
    write_be32(&c.data[4], w);
    write_be32(&c.data[8], h);
    write_be32(&c.data[12], x);
    write_be32(&c.data[16], y);
  }
}

// --- rules --------------------------------------------------------------

void renumber(ChunkFile &f) {
  // One counter serves both chunk types in file order, as APNG demands. For fcTL, IDAT, fcTL,
  // fdAT, fdAT the numbers are 0, 1, 2 and 3. A chunk too short to hold a number does not use one
  // up.
  uint32_t sequence = 0;
  for (Chunk &c : f.chunks) {
    if ((c.type == "fcTL" || c.type == "fdAT") && c.data.size() >= 4)
      write_be32(c.data.data(), sequence++);
  }
}

void count_frames(ChunkFile &f) {
  const std::size_t actl = find_first(f, "acTL");
  if (actl == f.chunks.size() || f.chunks[actl].data.size() != 8) return;
  write_be32(f.chunks[actl].data.data(), static_cast<uint32_t>(frame_spans(f).size()));
}

// Rectangles inside the canvas and ops known, refilling a frame whose
// rectangle had to change.
void fit_controls(ChunkFile &f, const Layout &l, Random &r) {
  // A refill can change the number of chunks, so the spans are found again on each round. The
  // number of frames is unaffected by it.
  for (std::size_t i = frame_spans(f).size(); i-- > 0;) {
    const std::vector<Span> spans = frame_spans(f);
    if (i >= spans.size()) continue;
    const Span s = spans[i];
    Chunk &c = f.chunks[s.control];
    if (c.data.size() != 26) c.data.resize(26, 0);
    uint8_t *d = c.data.data();
    uint32_t w = read_be32(d + 4), h = read_be32(d + 8), x = read_be32(d + 12),
             y = read_be32(d + 16);
    const uint32_t ow = w, oh = h;
    // A frame that shows the image data must cover the canvas from its origin, as APNG requires.
    if (s.idat) {
      w = l.width;
      h = l.height;
      x = y = 0;
    } else {
      // The offset is settled before the size, so at least one pixel is left and the clamp gets a
      // valid range. On a canvas 40 wide, x = 35 and w = 10 give w = 5.
      if (x >= l.width) x = r.below(l.width);
      if (y >= l.height) y = r.below(l.height);
      w = std::clamp<uint32_t>(w, 1, l.width - x);
      h = std::clamp<uint32_t>(h, 1, l.height - y);
    }
    write_be32(d + 4, w);
    write_be32(d + 8, h);
    write_be32(d + 12, x);
    write_be32(d + 16, y);
    d[24] = static_cast<uint8_t>(d[24] % 3);
    d[25] = static_cast<uint8_t>(d[25] % 2);
    // Changed or missing data is usually rebuilt, and one time in ten it is left not matching the
    // rectangle. This has to stay the last step, because refill_frame invalidates c and d.
    if ((w != ow || h != oh || s.dataBegin == s.dataEnd) && r.percent(90)) refill_frame(f, s, l, r);
  }
}

// IHDR first, one acTL before the image data, IEND last and nothing after.
void fit_layout(ChunkFile &f) {
  auto &c = f.chunks;
  const std::size_t ihdr = find_first(f, "IHDR");
  // Rotating brings IHDR to the front and keeps the other chunks in their order.
  if (ihdr != 0 && ihdr != c.size())
    std::rotate(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(ihdr),
                c.begin() + static_cast<std::ptrdiff_t>(ihdr) + 1);
  c.erase(std::remove_if(c.begin(), c.end(), [](const Chunk &k) { return k.type == "IEND"; }),
          c.end());
  c.push_back(Chunk{"IEND", {}, false});
  f.tail.clear();
  const std::size_t firstIdat = find_first(f, "IDAT");
  std::size_t actl = find_first(f, "acTL");
  // An acTL behind the first IDAT goes to the place after the leading chunk. It is copied before
  // the erase, which would otherwise overwrite or destroy it.
  if (actl != c.size() && actl > firstIdat) {
    Chunk moved = c[actl];
    c.erase(c.begin() + static_cast<std::ptrdiff_t>(actl));
    c.insert(c.begin() + 1, moved);
  } else if (actl == c.size()) {
    Chunk fresh{"acTL", Bytes(8, 0), false};
    c.insert(c.begin() + 1, fresh);
  }
  // Clears the marks set by mutate_file, so a wrong checksum reaches the output just when this
  // step is skipped.
  for (Chunk &k : c) k.badCrc = false;
}

void obey_rules(ChunkFile &f, Random &r) {
  // Now and then one rule, or all of them, is left broken.
  const uint32_t skip = r.percent(88) ? 0 : r.between(1, 5);
  // The order matters. fit_layout supplies the acTL that count_frames writes to, and fit_controls
  // can add fdAT chunks with a zero sequence number, so renumber has to follow it.
  if (skip != 1) fit_layout(f);
  const Layout l = read_layout(f);
  if (skip != 2) fit_controls(f, l, r);
  if (skip != 3) renumber(f);
  if (skip != 4) count_frames(f);
}

// --- mutations ----------------------------------------------------------

void move_chunks(std::vector<Chunk> &c, std::size_t begin, std::size_t end, std::size_t to) {
  std::vector<Chunk> moved(c.begin() + static_cast<std::ptrdiff_t>(begin),
                           c.begin() + static_cast<std::ptrdiff_t>(end));
  c.erase(c.begin() + static_cast<std::ptrdiff_t>(begin),
          c.begin() + static_cast<std::ptrdiff_t>(end));
  // The target counts positions before the removal and is corrected here. Moving 4 to 7 in front
  // of 9 inserts at 6, and a target inside the moved range falls back to begin, leaving the order
  // unchanged.
  if (to > begin) to -= std::min(to - begin, end - begin);
  c.insert(c.begin() + static_cast<std::ptrdiff_t>(to), moved.begin(), moved.end());
}

// Frames after the image data, as [control, end) ranges.
std::vector<Span> later_frames(const ChunkFile &f) {
  // Leaves the frames for which [control, end) is a complete unit that can be copied, dropped or
  // moved.
  std::vector<Span> spans = frame_spans(f);
  spans.erase(std::remove_if(spans.begin(), spans.end(), [](const Span &s) { return s.idat; }),
              spans.end());
  return spans;
}

void add_frame(ChunkFile &f, const Layout &l, Random &r) {
  uint32_t w, h, x, y;
  random_rect(l, r, &w, &h, &x, &y);
  std::vector<Chunk> frame{frame_control(w, h, x, y, r)};
  std::vector<Chunk> data = data_chunks(image_data(l, w, h, r), "fdAT", r);
  frame.insert(frame.end(), data.begin(), data.end());
  const std::vector<Span> later = later_frames(f);
  // Normally the frame goes last, before IEND, or sometimes in front of an existing later frame.
  // If there is neither, it is placed behind the image data.
  std::size_t at = find_first(f, "IEND");
  if (!later.empty() && r.percent(40))
    at = later[r.below(static_cast<uint32_t>(later.size()))].control;
  if (later.empty() && at == f.chunks.size()) at = find_after_last_idat(f);
  at = std::min(at, f.chunks.size());
  f.chunks.insert(f.chunks.begin() + static_cast<std::ptrdiff_t>(at), frame.begin(), frame.end());
}

void edit_control_field(ChunkFile &f, const Layout &l, Random &r) {
  std::vector<Span> spans = frame_spans(f);
  if (spans.empty()) return;
  const Span s = spans[r.below(static_cast<uint32_t>(spans.size()))];
  Chunk &c = f.chunks[s.control];
  if (c.data.size() != 26) return;
  uint8_t *d = c.data.data();
  switch (r.below(7)) {
    case 0: {  // a new rectangle, with data to fill it
      uint32_t w, h, x, y;
      random_rect(l, r, &w, &h, &x, &y);
      write_be32(d + 4, w);
      write_be32(d + 8, h);
      write_be32(d + 12, x);
      write_be32(d + 16, y);
      // Comes after the new size is written, since it reads the size back from the control. It
      // also invalidates c and d.
      refill_frame(f, s, l, r);
      break;
    }
    case 1: {  // a new position only
      const uint32_t w = read_be32(d + 4), h = read_be32(d + 8);
      // The comparison guards the unsigned subtraction against a frame larger than the canvas. The
      // size stays, so the existing image data still fits.
      write_be32(d + 12, w <= l.width ? r.below(l.width - w + 1) : 0);
      write_be32(d + 16, h <= l.height ? r.below(l.height - h + 1) : 0);
      break;
    }
    case 2:  // a size, offset or sequence number anywhere
      // Picks one of the five 32-bit fields at offsets 0 to 16. The small values run from 0 to one
      // past the canvas width, close to the limits that matter.
      write_be32(d + 4 * r.below(5), r.percent(50) ? r.below(l.width + 2) : r.any());
      break;
    case 3:
      write_be16(d + 20 + 2 * r.below(2),
                 static_cast<uint16_t>(r.percent(50) ? r.below(4) : r.any()));
      break;
    case 4: d[24] = static_cast<uint8_t>(r.percent(95) ? r.below(3) : r.any()); break;
    case 5: d[25] = static_cast<uint8_t>(r.percent(95) ? r.below(2) : r.any()); break;
    default:
      d[24] = static_cast<uint8_t>(r.below(3));
      d[25] = static_cast<uint8_t>(r.below(2));
      break;
  }
}

void edit_animation_control(ChunkFile &f, Random &r) {
  const std::size_t actl = find_first(f, "acTL");
  if (actl == f.chunks.size() || f.chunks[actl].data.size() != 8) return;
  uint8_t *d = f.chunks[actl].data.data();
  const uint32_t frames = static_cast<uint32_t>(frame_spans(f).size());
  if (r.percent(60)) {
    // Near misses of the real count: with three frames this writes 2, 3 or 4. obey_rules
    // overwrites it unless it skips count_frames, while the play count at offset 4 is not touched
    // there.
    write_be32(d, r.percent(70) ? frames + r.below(3) - 1 : r.any());
  } else {
    write_be32(d + 4, r.percent(70) ? r.below(4) : r.any());
  }
}

void restructure_frames(ChunkFile &f, Random &r) {
  std::vector<Span> later = later_frames(f);
  if (later.empty()) return;
  auto &c = f.chunks;
  const Span a = later[r.below(static_cast<uint32_t>(later.size()))];
  switch (r.below(4)) {
    case 0: {  // duplicate a frame, somewhere after the image data
      // Copied out first, because the insert can move the very chunks it would be reading from.
      // Both frames may be the same one, which places the copy next to its source.
      std::vector<Chunk> copy(c.begin() + static_cast<std::ptrdiff_t>(a.control),
                              c.begin() + static_cast<std::ptrdiff_t>(a.end));
      const Span b = later[r.below(static_cast<uint32_t>(later.size()))];
      const std::size_t at = r.percent(50) ? b.control : b.end;
      c.insert(c.begin() + static_cast<std::ptrdiff_t>(at), copy.begin(), copy.end());
      break;
    }
    case 1:  // drop one
      // The last remaining frame behind the image data is usually kept, so animations do not
      // shrink away.
      if (later.size() > 1 || r.percent(20)) {
        c.erase(c.begin() + static_cast<std::ptrdiff_t>(a.control),
                c.begin() + static_cast<std::ptrdiff_t>(a.end));
      }
      break;
    case 2: {  // move one before or after another
      const Span b = later[r.below(static_cast<uint32_t>(later.size()))];
      move_chunks(c, a.control, a.end, r.percent(50) ? b.control : b.end);
      break;
    }
    default: {  // split its data in two chunks, or join two
      // The type is checked because another kind of chunk may lie between two fdAT chunks. In that
      // case nothing changes.
      if (a.dataEnd - a.dataBegin >= 2 && is_type(c[a.dataBegin + 1], "fdAT") &&
          c[a.dataBegin + 1].data.size() >= 4) {
        Chunk &first = c[a.dataBegin];
        const Chunk &second = c[a.dataBegin + 1];
        // Skips the sequence number of the second chunk so that the image bytes run on without a
        // gap.
        first.data.insert(first.data.end(), second.data.begin() + 4, second.data.end());
        c.erase(c.begin() + static_cast<std::ptrdiff_t>(a.dataBegin) + 1);
      } else if (a.dataEnd - a.dataBegin == 1 && c[a.dataBegin].data.size() > 5) {
        Chunk &only = c[a.dataBegin];
        // The cut falls behind the sequence number and leaves at least one byte for the second
        // chunk. With 14 bytes and a draw of 3 it is at 7: the first keeps 3 image bytes and the
        // new chunk gets the other 7.
        const std::size_t cut = 4 + r.below(static_cast<uint32_t>(only.data.size() - 4));
        Chunk rest{"fdAT", Bytes(4, 0), false};
        rest.data.insert(rest.data.end(), only.data.begin() + static_cast<std::ptrdiff_t>(cut),
                         only.data.end());
        // Shortened after the tail has been copied. The insert below may reallocate the list, so
        // this reference is not used again.
        only.data.resize(cut);
        c.insert(c.begin() + static_cast<std::ptrdiff_t>(a.dataBegin) + 1, rest);
      }
      break;
    }
  }
}

// Between a default image outside the animation and a first frame made of
// the image data.
void toggle_default_image(ChunkFile &f, const Layout &l, Random &r) {
  std::vector<Span> spans = frame_spans(f);
  auto &c = f.chunks;
  const std::size_t firstIdat = find_first(f, "IDAT");
  if (firstIdat == c.size()) return;
  if (!spans.empty() && spans.front().idat) {
    // The first frame's control moves after the image data, which becomes
    // the default image; the frame gets data of its own.
    Chunk control = c[spans.front().control];
    // Removing the control shifts the image data by one, so its end is looked up only after this.
    c.erase(c.begin() + static_cast<std::ptrdiff_t>(spans.front().control));
    const std::size_t after = find_after_last_idat(f);
    std::vector<Chunk> frame{control};
    std::vector<Chunk> data = data_chunks(image_data(l, l.width, l.height, r), "fdAT", r);
    frame.insert(frame.end(), data.begin(), data.end());
    // Directly behind the image data, so the frame still comes before the other later frames.
    c.insert(c.begin() + static_cast<std::ptrdiff_t>(after), frame.begin(), frame.end());
  } else {
    // The default image becomes the first frame.
    Chunk control = frame_control(l.width, l.height, 0, 0, r);
    c.insert(c.begin() + static_cast<std::ptrdiff_t>(firstIdat), control);
  }
}

void edit_any_chunk(ChunkFile &f, Random &r) {
  auto &c = f.chunks;
  if (c.empty()) return;
  const std::size_t i = r.below(static_cast<uint32_t>(c.size()));
  switch (r.below(5)) {
    case 0: {  // bytes of its data, as the byte-level mutator would change them
      Bytes &d = c[i].data;
      // Zero bytes are added as room for growth, but the mutator is told the original length. The
      // final resize cuts the data to the length it returns.
      const std::size_t room = d.size() + 64;
      d.resize(room);
      d.resize(LLVMFuzzerMutate(d.data(), room - 64, room));
      break;
    }
    case 1:
      c.insert(
          c.begin() + static_cast<std::ptrdiff_t>(r.below(static_cast<uint32_t>(c.size()) + 1)),
          c[i]);
      break;
    case 2: c.erase(c.begin() + static_cast<std::ptrdiff_t>(i)); break;
    // The target may equal the chunk count, which moves the chunk to the end.
    case 3: move_chunks(c, i, i + 1, r.below(static_cast<uint32_t>(c.size()) + 1)); break;
    default: {  // an ancillary chunk the decoder skips
      static const char *kTypes[] = {"tEXt", "gAMA", "pHYs", "iCCP", "zzZz"};
      Chunk extra{kTypes[r.below(5)], Bytes(r.below(16)), false};
      for (uint8_t &b : extra.data) b = static_cast<uint8_t>(r.any());
      c.insert(
          c.begin() + static_cast<std::ptrdiff_t>(r.below(static_cast<uint32_t>(c.size()) + 1)),
          extra);
      break;
    }
  }
}

void mutate_file(ChunkFile &f, Random &r) {
  // Fields that IHDR gives wrongly are already replaced in this copy, so the branches that write
  // it back through header_chunk also normalise the file.
  Layout l = read_layout(f);
  const std::size_t frames = frame_spans(f).size();
  // Steer toward animations of several frames.
  if (frames < 3 && r.percent(60)) {
    add_frame(f, l, r);
    return;
  }
  const uint32_t pick = r.below(100);
  if (pick < 25) {
    edit_control_field(f, l, r);
  } else if (pick < 32) {
    edit_animation_control(f, r);
  } else if (pick < 50) {
    restructure_frames(f, r);
  } else if (pick < 62) {
    std::vector<Span> spans = frame_spans(f);
    if (!spans.empty()) refill_frame(f, spans[r.below(static_cast<uint32_t>(spans.size()))], l, r);
  } else if (pick < 67) {
    add_frame(f, l, r);
  } else if (pick < 73) {
    new_layout(f, l, r);
    // Image data in the old format would no longer decode, so a format change is followed by a
    // refill of all frames.
    refill_all(f, l, r);
  } else if (pick < 79) {
    l.width = canvas_side(r);
    l.height = canvas_side(r);
    const std::size_t ihdr = find_first(f, "IHDR");
    if (ihdr != f.chunks.size()) f.chunks[ihdr] = header_chunk(l);
    // Has to come before refill_all, which takes each frame's size from its control.
    place_frames(f, l, r);
    refill_all(f, l, r);
  } else if (pick < 82) {
    // read_layout yields 0 or 1 here, so this flips the flag. The rows are arranged differently
    // afterwards, hence the refill.
    l.interlace = static_cast<uint8_t>(1 - l.interlace);
    const std::size_t ihdr = find_first(f, "IHDR");
    if (ihdr != f.chunks.size()) f.chunks[ihdr] = header_chunk(l);
    refill_all(f, l, r);
  } else if (pick < 86) {
    toggle_default_image(f, l, r);
  } else if (pick < 97) {
    edit_any_chunk(f, r);
  } else if (!f.chunks.empty()) {
    f.chunks[r.below(static_cast<uint32_t>(f.chunks.size()))].badCrc = true;
  }
}

// A small animation from nothing, for inputs that are not PNG files.
ChunkFile fresh_file(Random &r) {
  ChunkFile f;
  Layout l;
  l.width = canvas_side(r);
  l.height = canvas_side(r);
  f.chunks.push_back(header_chunk(l));
  f.chunks.push_back(Chunk{"acTL", Bytes(8, 0), false});
  // Needs the IHDR pushed above, which it replaces and behind which it inserts the palette. The
  // first frame's data is made after it, in the chosen format.
  new_layout(f, l, r);
  f.chunks.push_back(frame_control(l.width, l.height, 0, 0, r));
  std::vector<Chunk> data = data_chunks(image_data(l, l.width, l.height, r), "IDAT", r);
  f.chunks.insert(f.chunks.end(), data.begin(), data.end());
  f.chunks.push_back(Chunk{"IEND", {}, false});
  const uint32_t more = r.between(1, 4);
  // Each frame goes before the IEND just added or before an earlier added frame, never ahead of
  // the image data.
  for (uint32_t i = 0; i < more; ++i) add_frame(f, l, r);
  return f;
}

Bytes options_of(const uint8_t *data, std::size_t size, Random &r) {
  Bytes options(kOptionBytes);
  for (std::size_t i = 0; i < kOptionBytes; ++i) {
    // The input's own options are kept, and bytes a short input lacks are drawn at random. One
    // byte may then be replaced.
    options[i] = i < size ? data[i] : static_cast<uint8_t>(r.any());
  }
  if (r.percent(5)) options[r.below(kOptionBytes)] = static_cast<uint8_t>(r.any());
  return options;
}

Bytes with_options(Bytes options, const ChunkFile &f) {
  const Bytes file = join_chunks(f);
  options.insert(options.end(), file.begin(), file.end());
  return options;
}

}  // namespace

Bytes mutate_input(const uint8_t *data, std::size_t size, std::size_t maxSize, unsigned seed) {
  Random r(seed);
  const Bytes options = options_of(data, size, r);
  ChunkFile original;
  // Parsing is tried only when bytes follow the options. A file without IHDR gives no pixel format
  // to work from and counts as not PNG.
  const bool isPng = size > kOptionBytes &&
                     split_chunks(data + kOptionBytes, size - kOptionBytes, &original) &&
                     find_first(original, "IHDR") != original.chunks.size();
  for (int attempt = 0; attempt < 4; ++attempt) {
    // Each attempt starts from the unedited file, so edits do not pile up when a result is too
    // large. The generator moves on, which makes the next attempt differ.
    ChunkFile f = isPng && r.percent(99) ? original : fresh_file(r);
    const uint32_t edits = r.percent(70) ? 1 : r.between(2, 4);
    for (uint32_t e = 0; e < edits; ++e) mutate_file(f, r);
    obey_rules(f, r);
    Bytes out = with_options(options, f);
    if (out.size() <= maxSize) return out;
  }
  // After four results above maxSize, the input is returned unchanged apart from being cut to the
  // limit.
  return Bytes(data, data + std::min(size, maxSize));
}

Bytes cross_inputs(const uint8_t *first, std::size_t firstSize, const uint8_t *second,
                   std::size_t secondSize, std::size_t maxSize, unsigned seed) {
  Random r(seed);
  const Bytes options = options_of(first, firstSize, r);
  ChunkFile a;
  ChunkFile b;
  if (firstSize <= kOptionBytes || secondSize <= kOptionBytes ||
      !split_chunks(first + kOptionBytes, firstSize - kOptionBytes, &a) ||
      !split_chunks(second + kOptionBytes, secondSize - kOptionBytes, &b)) {
    return Bytes(first, first + std::min(firstSize, maxSize));
  }
  const Layout la = read_layout(a);
  const Layout lb = read_layout(b);
  // Equal layouts mean that frames of the second file can be used in the first without making new
  // data. The transparent colour is not compared, as it does not affect the size of the data.
  const bool sameLayout = la.width == lb.width && la.height == lb.height && la.depth == lb.depth &&
                          la.colorType == lb.colorType && la.interlace == lb.interlace &&
                          la.paletteEntries == lb.paletteEntries;
  // a's frames up to one of them, then b's from one of them on.
  const std::vector<Span> fa = later_frames(a);
  const std::vector<Span> fb = later_frames(b);
  std::size_t cut = find_first(a, "IEND");
  if (!fa.empty()) {
    // A draw equal to the frame count keeps the whole animation up to IEND. Otherwise the chosen
    // frame and what follows are dropped.
    const uint32_t k = r.below(static_cast<uint32_t>(fa.size()) + 1);
    if (k < fa.size()) cut = fa[k].control;
  }
  cut = std::min(cut, a.chunks.size());
  a.chunks.erase(a.chunks.begin() + static_cast<std::ptrdiff_t>(cut), a.chunks.end());
  if (!fb.empty()) {
    const Span from = fb[r.below(static_cast<uint32_t>(fb.size()))];
    const std::size_t end = find_first(b, "IEND");
    const std::size_t start = a.chunks.size();
    // Runs from the chosen frame up to IEND. The maximum turns an IEND standing before that frame
    // into an empty range instead of a reversed one.
    a.chunks.insert(a.chunks.end(), b.chunks.begin() + static_cast<std::ptrdiff_t>(from.control),
                    b.chunks.begin() + static_cast<std::ptrdiff_t>(std::max(end, from.control)));
    // Frames made for another layout are mostly given new data in the first file's format. The
    // rest keep their own data, which then does not match the header.
    if (!sameLayout && r.percent(85)) {
      a.chunks.push_back(Chunk{"IEND", {}, false});
      for (std::size_t i = frame_spans(a).size(); i-- > 0;) {
        const std::vector<Span> spans = frame_spans(a);
        // Compares with the old end of the list so that just the frames taken from the second file
        // are refilled. Refilling them changes nothing before start, so the comparison stays
        // right.
        if (i < spans.size() && spans[i].control >= start) refill_frame(a, spans[i], la, r);
      }
    }
  }
  // The joined list has sequence numbers from two files and a frame count for one, which this
  // settles. It also reduces the IEND chunks to one at the end unless that step is skipped.
  obey_rules(a, r);
  Bytes out = with_options(options, a);
  if (out.size() <= maxSize) return out;
  return Bytes(first, first + std::min(firstSize, maxSize));
}

}  // namespace zoetra::fuzz
