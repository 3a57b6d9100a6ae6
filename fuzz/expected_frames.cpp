#include "expected_frames.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "reference_layouts.h"

namespace zoetra::fuzz {
namespace {

using fixtures::Animation;
using fixtures::Frame;

// libpng refuses wider or taller pictures unless told otherwise.
constexpr uint32_t kLibpngDimensionLimit = 1000000;

// PNG's four-byte unsigned integers stop at 2^31 - 1.
constexpr uint32_t kPngUintMax = 0x7FFFFFFFU;

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool depth_fits(int colorType, int depth) {
  switch (colorType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

// One frame's image data as the file holds it.
struct FrameData {
  // Whether the data decodes to the frame's rectangle, exactly.
  enum class State : uint8_t { Damaged = 0, Decodes = 1, DecodersDiffer = 2 };
  FrameControl control;
  // Points into the ChunkFile for IDAT data and into stripped for fdAT data; the latter pointers
  // are added only after the walk, once stripped has stopped growing.
  std::vector<const Bytes *> payloads;  // image data, fdAT's sequence numbers removed
  std::vector<Bytes> stripped;          // storage for fdAT payloads
};

// A still PNG of one frame's rectangle: the file's header chunks with the
// frame's size, and its image data as IDAT chunks.
Bytes still_picture(const Chunk &ihdr, const Chunk *plte, const Chunk *trns, uint32_t width,
                    uint32_t height, const std::vector<const Bytes *> &payloads) {
  ChunkFile still;
  Chunk header = ihdr;
  header.badCrc = false;
  // Needs the 13-byte header that walk_chunks has checked. Depth, colour type and interlacing stay
  // as they are, and join_chunks makes the checksum fit the new size.
  write_be32(header.data.data(), width);
  write_be32(header.data.data() + 4, height);
  still.chunks.push_back(header);
  if (plte != nullptr) still.chunks.push_back(*plte);
  if (trns != nullptr) still.chunks.push_back(*trns);
  for (const Bytes *payload : payloads) still.chunks.push_back(Chunk{"IDAT", *payload, false});
  still.chunks.push_back(Chunk{"IEND", {}, false});
  return join_chunks(still);
}

struct StillInput {
  const Bytes *bytes;
  std::size_t at;
  // Set by note_warning, and looked at before and after png_read_end to tell Failed, RowsOnly and
  // Whole apart.
  bool warned;
};

void read_still(png_structp reader, png_bytep out, size_t count) {
  auto *input = static_cast<StillInput *>(png_get_io_ptr(reader));
  // The position never passes the size, so the subtraction cannot wrap. png_error does not return,
  // so the copy runs only when enough bytes are left.
  if (input->bytes->size() - input->at < count) png_error(reader, "cut short");
  std::memcpy(out, input->bytes->data() + input->at, count);
  input->at += count;
}

// libpng requires that an error handler not return; this one jumps back to the setjmp in
// run_still_reader and drops the message.
void fail_quietly(png_structp reader, png_const_charp) { png_longjmp(reader, 1); }

void note_warning(png_structp reader, png_const_charp) {
  static_cast<StillInput *>(png_get_error_ptr(reader))->warned = true;
}

enum class StillResult { Failed, RowsOnly, Whole };

// Arms libpng's error return, so it owns nothing with a destructor. The
// rows are decoded in the file's own sample format; libpng's checks after
// the rows (data left over, palette indices past the palette) make the
// result RowsOnly.
StillResult run_still_reader(png_structp reader, png_infop info, StillInput *input,
                             png_bytepp rows) {
  // Volatile because it changes between setjmp and a possible jump back, after which an ordinary
  // local would have no defined value. An error inside png_read_end thus returns RowsOnly, an
  // earlier one Failed.
  volatile StillResult result = StillResult::Failed;
  if (setjmp(png_jmpbuf(reader))) return result;
  png_set_read_fn(reader, input, read_still);
  png_read_info(reader, info);
  png_set_interlace_handling(reader);
  png_read_update_info(reader, info);
  png_read_image(reader, rows);
  // A warning up to this point means libpng carried on past something doubtful, so the rows are
  // not used as a model.
  if (input->warned) return StillResult::Failed;
  result = StillResult::RowsOnly;
  png_read_end(reader, nullptr);
  return input->warned ? StillResult::RowsOnly : StillResult::Whole;
}

StillResult decode_still(const Bytes &png, Frame &frame, std::size_t stride) {
  // The stride must cover a whole row in the file's own sample format, since png_read_image writes
  // full rows through the pointers set up here.
  frame.pixels.assign(stride * frame.height, 0);
  std::vector<png_bytep> rows(frame.height);
  for (uint32_t y = 0; y < frame.height; ++y) rows[y] = frame.pixels.data() + y * stride;
  StillInput input{&png, 0, false};
  png_structp reader =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, fail_quietly, note_warning);
  if (reader == nullptr) return StillResult::Failed;
  png_infop info = png_create_info_struct(reader);
  StillResult result = StillResult::Failed;
  if (info != nullptr) result = run_still_reader(reader, info, &input, rows.data());
  // Reached after success and failure alike, because the error jump lands inside run_still_reader
  // and not here.
  png_destroy_read_struct(&reader, &info, nullptr);
  return result;
}

// How a frame's compressed data ends: exactly at the end of its last chunk;
// at the end of an earlier chunk, whole chunks after it (which libpng lets
// pass, for still pictures and frames alike, so a decoder's choice); or
// not at all, or inside a chunk (damage).
enum class StreamEnd { Exact, BeforeLastChunk, Damaged };

// Inflates the payloads as one stream and throws the output away, since only the place where it
// stops matters. With three payloads, a stream ending on the second's last byte leaves part at 2,
// which is BeforeLastChunk; on the third's last byte part is 3, which is Exact. Ending midway
// through a payload leaves avail_in above 0, which is Damaged.
StreamEnd stream_end(const std::vector<const Bytes *> &payloads) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return StreamEnd::Damaged;
  uint8_t scratch[4096];
  int status = Z_OK;
  std::size_t part = 0;
  for (; part < payloads.size() && status == Z_OK; ++part) {
    const Bytes &payload = *payloads[part];
    z.next_in = const_cast<Bytef *>(payload.data());
    z.avail_in = static_cast<uInt>(payload.size());
    // Goes round again while input is left or the scratch buffer came back full, as zlib may then
    // hold more output. That extra call, or an empty payload, may make no progress and give
    // Z_BUF_ERROR, which is no damage.
    do {
      z.next_out = scratch;
      z.avail_out = sizeof scratch;
      status = inflate(&z, Z_NO_FLUSH);
    } while (status == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
    if (status == Z_BUF_ERROR) status = Z_OK;  // this chunk used up, stream not ended
  }
  StreamEnd end = StreamEnd::Damaged;
  if (status == Z_STREAM_END && z.avail_in == 0) {
    end = part == payloads.size() ? StreamEnd::Exact : StreamEnd::BeforeLastChunk;
  }
  inflateEnd(&z);
  return end;
}

// Meant for colour type 3 only. With three palette entries at depth 2, an index of 3 can be stored
// but makes this false.
bool indices_in_palette(const Animation &a, const Frame &f) {
  const std::size_t entries = a.palette.size() / 3;
  const std::size_t stride = a.row_bytes(f.width);
  for (uint32_t y = 0; y < f.height; ++y) {
    for (uint32_t x = 0; x < f.width; ++x) {
      if (testing::reference::raw_sample(f.pixels.data() + y * stride, x, a.bitDepth) >= entries) {
        return false;
      }
    }
  }
  return true;
}

// Works on the delivered pixels, so transparency from a tRNS chunk counts too. A row 40 pixels
// wide is looked at as runs of 16, 16 and 8, and runs start afresh on each row.
uint8_t block_kinds(const Animation &a, const Frame &f) {
  if (testing::reference::delivered_channels(a) != 4) return 0;
  const std::vector<uint8_t> pixels = testing::reference::delivered_pixels(a, f);
  uint8_t kinds = 0;
  for (uint32_t y = 0; y < f.height; ++y) {
    for (uint32_t start = 0; start < f.width; start += 16) {
      const uint32_t count = std::min<uint32_t>(16, f.width - start);
      bool allClear = true;
      bool allOpaque = true;
      for (uint32_t i = 0; i < count; ++i) {
        const uint8_t alpha = pixels[(std::size_t{y} * f.width + start + i) * 4 + 3];
        allClear = allClear && alpha == 0;
        allOpaque = allOpaque && alpha == 255;
      }
      // The uniform kinds are tested first, so a short tail that is wholly clear or opaque counts
      // like a full run; length matters only for mixed alpha.
      kinds |= allClear      ? kBlockTransparent
               : allOpaque   ? kBlockOpaque
               : count == 16 ? kBlockTranslucent
                             : kBlockTranslucentTail;
    }
  }
  return kinds;
}

bool control_fits(const FrameControl &c, uint32_t width, uint32_t height) {
  // The sums are made in 64 bits: an x of 4294967295 plus a width of 2 would wrap to 1 in 32 bits
  // and seem to fit.
  return c.width > 0 && c.height > 0 && uint64_t{c.x} + c.width <= width &&
         uint64_t{c.y} + c.height <= height && c.dispose <= 2 && c.blend <= 1;
}

// The chunk walk: header facts, frame controls and data, judged by the
// APNG rules. Returns false at the first chunk that breaks them.
struct Walk {
  // These three point into the ChunkFile that was walked, which must outlive the Walk. ihdr is set
  // before the header's values are checked, so being non-null does not mean that they hold.
  const Chunk *ihdr = nullptr;
  const Chunk *plte = nullptr;
  const Chunk *trns = nullptr;
  bool sawActl = false;
  bool sawIend = false;
  uint32_t nextSequence = 0;
  // Stays empty when an fcTL comes before the image data, because the IDAT chunks then belong to
  // the first frame.
  std::vector<const Bytes *> defaultImage;
  std::vector<FrameData> frames;
};

bool walk_chunks(const ChunkFile &file, Walk &w, Animation &a, Expectation &e) {
  // Only moves forward: Header until the first IDAT, ImageData through that run, Frames from the
  // next other chunk. An IDAT met in Frames is a second run and is refused.
  enum class Phase { Header, ImageData, Frames } phase = Phase::Header;
  bool frameBeforeData = false;
  bool dataFrameOpen = false;  // the last fcTL came after the image data
  bool inFrameData = false;    // the last chunk was an fdAT
  for (std::size_t i = 0; i < file.chunks.size(); ++i) {
    const Chunk &c = file.chunks[i];
    if (c.badCrc) return false;
    const std::string &t = c.type;
    if (i == 0) {
      if (t != "IHDR" || c.data.size() != 13) return false;
      w.ihdr = &c;
      a.width = read_be32(c.data.data());
      a.height = read_be32(c.data.data() + 4);
      a.bitDepth = c.data[8];
      a.colorType = c.data[9];
      a.interlaced = c.data[12] == 1;
      if (a.width == 0 || a.height == 0 || a.width > kLibpngDimensionLimit ||
          a.height > kLibpngDimensionLimit || !depth_fits(a.colorType, a.bitDepth) ||
          c.data[10] != 0 || c.data[11] != 0 || c.data[12] > 1) {
        return false;
      }
      continue;
    }
    if (t == "IEND") {
      if (!c.data.empty()) return false;
      w.sawIend = true;
      // split_chunks stops at IEND, so bytes after it show up in the tail.
      return i + 1 == file.chunks.size() && file.tail.empty();
    }
    if (phase == Phase::ImageData && t != "IDAT") phase = Phase::Frames;
    if (t == "fdAT") {
      // dataFrameOpen is set only just before a frame is added, so frames.back() below exists.
      if (!dataFrameOpen || c.data.size() < 4) return false;
      // fcTL and fdAT share one counter: fcTL 0, IDAT, fcTL 1, fdAT 2, fdAT 3 is in order, and a
      // gap or repeat ends the walk.
      if (read_be32(c.data.data()) != w.nextSequence++) return false;
      FrameData &frame = w.frames.back();
      if (!frame.stripped.empty() && !inFrameData) return false;  // fdAT runs are unbroken
      frame.stripped.emplace_back(c.data.begin() + 4, c.data.end());
      inFrameData = true;
      continue;
    }
    inFrameData = false;
    if (t == "IDAT") {
      if (phase == Phase::Frames || !w.sawActl || (a.colorType == 3 && w.plte == nullptr)) {
        return false;
      }
      phase = Phase::ImageData;
      if (frameBeforeData) {
        w.frames.front().payloads.push_back(&c.data);
      } else {
        w.defaultImage.push_back(&c.data);
      }
      continue;
    }
    if (t == "fcTL") {
      if (c.data.size() != 26 || read_be32(c.data.data()) != w.nextSequence++) return false;
      const FrameControl control = parse_frame_control(c.data);
      if (control.x > kPngUintMax || control.y > kPngUintMax) return false;
      if (!control_fits(control, a.width, a.height)) return false;
      // A frame before the image data takes its pixels from IDAT, whose size is the header's, so
      // its rectangle must be the whole canvas. Only one such frame can exist.
      if (phase == Phase::Header) {
        if (frameBeforeData || control.x != 0 || control.y != 0 || control.width != a.width ||
            control.height != a.height) {
          return false;
        }
        frameBeforeData = true;
      } else if (!w.frames.empty() && w.frames.back().payloads.empty() &&
                 w.frames.back().stripped.empty()) {
        return false;  // the frame before has no data
      }
      dataFrameOpen = phase != Phase::Header;
      w.frames.push_back(FrameData{control, {}, {}});
      continue;
    }
    if (phase != Phase::Header) {
      if (t == "PLTE" || t == "tRNS" || t == "acTL" || t == "IHDR") return false;
    }
    if (t == "PLTE") {
      // For colour type 3 the entries must also be reachable by an index: depth 2 allows at most
      // four.
      const std::size_t entries = c.data.size() / 3;
      if (w.plte != nullptr || w.trns != nullptr || c.data.size() % 3 != 0 || entries == 0 ||
          entries > 256 || a.colorType == 0 || a.colorType == 4 ||
          (a.colorType == 3 && entries > (std::size_t{1} << a.bitDepth))) {
        return false;
      }
      w.plte = &c;
      a.palette = c.data;
    } else if (t == "tRNS") {
      if (w.trns != nullptr) return false;
      w.trns = &c;
      if (a.colorType == 3) {
        if (w.plte == nullptr || c.data.size() > w.plte->data.size() / 3) return false;
        a.paletteAlpha = c.data;
      } else if (a.colorType == 0 || a.colorType == 2) {
        const std::size_t samples = a.colorType == 0 ? 1 : 3;
        if (c.data.size() != 2 * samples) return false;
        for (std::size_t s = 0; s < samples; ++s) {
          const uint16_t value = read_be16(c.data.data() + 2 * s);
          // The sample must fit the bit depth: at depth 4, 15 is taken and 16 refused. At depth 16
          // every value fits.
          if (a.bitDepth < 16 && value >= (1U << a.bitDepth)) return false;
          a.transparentColor.push_back(value);
        }
      } else {
        return false;
      }
      // An empty palette alpha table is no transparency at all.
      if (a.colorType == 3 && c.data.empty()) return false;
    } else if (t == "acTL") {
      if (w.sawActl || c.data.size() != 8) return false;
      w.sawActl = true;
      // Only stored here; expect_frames compares it with the frames found, and only if IEND was
      // reached, since a cut file may hold fewer.
      e.frameCount = read_be32(c.data.data());
      e.plays = read_be32(c.data.data() + 4);
      if (e.frameCount == 0 || e.frameCount > kPngUintMax || e.plays > kPngUintMax) return false;
    } else if (t == "IHDR") {
      return false;
    } else {
      // Any other chunk must be an ancillary one with a well-made name.
      if (!is_letter(t[0]) || !is_letter(t[1]) || !is_letter(t[2]) || !is_letter(t[3]) ||
          (t[0] & 0x20) == 0) {
        return false;
      }
    }
  }
  // Reached when the chunks run out without IEND and no rule was broken, which expect_frames takes
  // as cut short.
  return true;
}

// Frames after the first that does not decode, as a decoder that starts
// again at a frame needing nothing drawn before it shows them: such a frame
// follows one that left the canvas empty (a whole-canvas BACKGROUND
// disposal, or PREVIOUS back to an empty canvas), or covers the canvas and
// replaces it without being disposed to what was before. From there on
// each run of frames that decode is composed on its own.
void compose_after_damage(const Animation &a, const std::vector<Frame> &frames, int32_t pixels,
                          Expectation &e) {
  e.canvasesAfterDamage.assign(frames.size(), {});
  e.unknownAfterDamage.assign(frames.size(), false);
  if (e.decodable == frames.size() || !e.pixelsKnown) return;
  // Frames of a file without transparency are opaque in every layout.
  const bool alpha = e.channels == 2 || e.channels == 4;
  std::vector<bool> standsAlone(frames.size());
  bool emptyBefore = true;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Frame &f = frames[i];
    const bool whole = f.width == a.width && f.height == a.height;
    const uint8_t dispose = i == 0 && f.dispose == fixtures::kDisposePrevious
                                ? fixtures::kDisposeBackground
                                : f.dispose;
    standsAlone[i] = emptyBefore || (whole && (f.blend == fixtures::kBlendSource || !alpha) &&
                                     dispose != fixtures::kDisposePrevious);
    emptyBefore = (whole && dispose == fixtures::kDisposeBackground) ||
                  (emptyBefore && dispose == fixtures::kDisposePrevious);
  }
  const auto state = [&e](std::size_t i) {
    return static_cast<FrameData::State>(e.frameStates[i]);
  };
  bool unknown = false;  // a frame since the last one standing alone is a decoder's choice
  for (std::size_t i = e.decodable + 1; i < frames.size(); ++i) {
    if (standsAlone[i] && state(i) == FrameData::State::Decodes) {
      Animation run = a;
      run.frames.clear();
      std::size_t end = i;
      for (; end < frames.size() && state(end) == FrameData::State::Decodes; ++end) {
        run.frames.push_back(frames[end]);
      }
      const std::vector<std::vector<uint8_t>> canvases =
          testing::reference::canvases_in(run, pixels);
      for (std::size_t j = i; j < end; ++j) e.canvasesAfterDamage[j] = canvases[j - i];
      unknown = false;
      i = end - 1;
      continue;
    }
    if (state(i) == FrameData::State::Damaged) unknown = false;
    if (state(i) == FrameData::State::DecodersDiffer) unknown = true;
    e.unknownAfterDamage[i] = unknown;
  }
}

}  // namespace

int64_t delay_in_microseconds(uint16_t num, uint16_t den) {
  // Multiplied in 64 bits before dividing, as 65535 * 1000000 does not fit in 32. 1/30 gives
  // 33333, and 5/0 counts as 5/100 and gives 50000.
  return int64_t{num} * 1000000 / (den == 0 ? 100 : int64_t{den});
}

// The data must hold 26 bytes, which is not checked here. The first four, the sequence number, are
// passed over.
FrameControl parse_frame_control(const Bytes &fcTL) {
  const uint8_t *d = fcTL.data();
  FrameControl c;
  c.width = read_be32(d + 4);
  c.height = read_be32(d + 8);
  c.x = read_be32(d + 12);
  c.y = read_be32(d + 16);
  c.delayNum = read_be16(d + 20);
  c.delayDen = read_be16(d + 22);
  c.dispose = d[24];
  c.blend = d[25];
  return c;
}

Expectation expect_frames(const uint8_t *png, std::size_t size, int32_t pixels) {
  Expectation e;
  ChunkFile file;
  if (!split_chunks(png, size, &file)) return e;
  Walk w;
  Animation a;
  const bool rulesHold = walk_chunks(file, w, a, e);
  if (w.ihdr == nullptr || !w.sawActl) return e;
  if (w.sawIend) {
    if (!rulesHold || w.frames.size() != e.frameCount) return e;
    for (const FrameData &frame : w.frames) {
      if (frame.payloads.empty() && frame.stripped.empty()) return e;
    }
    if (w.frames.empty() || (w.frames.front().payloads.empty() && w.defaultImage.empty())) {
      return e;
    }
    e.wellFormed = true;
  } else {
    // Cut short: the walk stopped at the end of the whole chunks, not at a
    // broken rule, unless the chunks themselves break one.
    if (!rulesHold) return e;
    e.cutShort = true;
  }

  e.width = a.width;
  e.height = a.height;
  e.channels = testing::reference::delivered_channels(a);
  e.pixelBytes = testing::reference::pixel_bytes_in(a, pixels);
  if (uint64_t{a.width} * a.height * e.pixelBytes > kModelledCanvasBytes) {
    e.wellFormed = e.cutShort = false;
    return e;
  }
  for (FrameData &frame : w.frames) {
    for (const Bytes &payload : frame.stripped) frame.payloads.push_back(&payload);
    e.controls.push_back(frame.control);
    e.delays.push_back(delay_in_microseconds(frame.control.delayNum, frame.control.delayDen));
  }

  if (!w.defaultImage.empty()) {
    Frame image;
    image.width = a.width;
    image.height = a.height;
    const Bytes still = still_picture(*w.ihdr, w.plte, w.trns, a.width, a.height, w.defaultImage);
    if (decode_still(still, image, a.row_bytes(a.width)) == StillResult::Failed ||
        stream_end(w.defaultImage) != StreamEnd::Exact) {
      // Whether the decoder stops at open or at the first frame is its own.
      e.defaultImageDecodes = false;
      e.pixelsKnown = false;
      return e;
    }
  }
  std::vector<Frame> frames;
  for (const FrameData &data : w.frames) {
    const FrameControl &c = data.control;
    Frame frame;
    frame.width = c.width;
    frame.height = c.height;
    frame.x = c.x;
    frame.y = c.y;
    frame.dispose = c.dispose;
    frame.blend = c.blend;
    const Bytes still = still_picture(*w.ihdr, w.plte, w.trns, c.width, c.height, data.payloads);
    const StillResult result = decode_still(still, frame, a.row_bytes(c.width));
    FrameData::State state = FrameData::State::Damaged;
    if (result != StillResult::Failed) {
      const StreamEnd end = stream_end(data.payloads);
      if ((a.colorType == 3 && !indices_in_palette(a, frame)) ||
          end == StreamEnd::BeforeLastChunk) {
        state = FrameData::State::DecodersDiffer;
      } else if (result == StillResult::Whole && end == StreamEnd::Exact) {
        state = FrameData::State::Decodes;
      }
    }
    e.frameStates.push_back(static_cast<uint8_t>(state));
    frames.push_back(std::move(frame));
  }
  while (e.decodable < frames.size() &&
         e.frameStates[e.decodable] == static_cast<uint8_t>(FrameData::State::Decodes)) {
    e.blockKinds.push_back(block_kinds(a, frames[e.decodable]));
    a.frames.push_back(frames[e.decodable]);
    e.decodable += 1;
  }
  if (e.decodable < frames.size() &&
      e.frameStates[e.decodable] == static_cast<uint8_t>(FrameData::State::DecodersDiffer)) {
    e.pixelsKnown = false;
  }
  e.canvases = testing::reference::canvases_in(a, pixels);
  compose_after_damage(a, frames, pixels, e);
  return e;
}

}  // namespace zoetra::fuzz
