/*
 * Builds the refused files from one good animation, encoded once. For each entry of kLayoutEdits,
 * edited copies the good chunk list, runs the entry's edit on the copy and turns the chunks back
 * into bytes, stored beside the status expected at open. An edit aims at a single rule, so where
 * moving or removing chunks would upset the sequence numbers too, it renumbers them, unless the
 * sequence is the point. Cases that need another source, such as bytes that are no PNG or a
 * palette image, are added afterwards.
 */
#include "refused_files.h"

#include <functional>

#include "catalog.h"
#include "chunk_edit.h"
#include "zoetra.h"

namespace zoetra::testing {
namespace {

using namespace fixtures;

// Byte offsets in an fcTL's data.
enum : std::size_t { kWidth = 4, kHeight = 8, kX = 12, kDispose = 24, kBlend = 25 };

// Looks the fcTL up in the list as it stands now, counting from 0; an insert, erase or move can
// make a position found earlier stale.
std::size_t control(const ChunkList &c, std::size_t frame) { return find_chunk(c, "fcTL", frame); }
// Counts fdAT chunks, not frames: the first frame's picture is in IDAT, so data(c, 0) goes with
// control(c, 1) and data(c, 1) with control(c, 2).
std::size_t data(const ChunkList &c, std::size_t frame) { return find_chunk(c, "fdAT", frame); }
std::ptrdiff_t at(std::size_t position) { return static_cast<std::ptrdiff_t>(position); }

struct Edit {
  const char *name;
  int32_t status;
  std::function<void(ChunkList &)> edit;
  // A count is given where only the end of the file shows what is wrong: 3 for the file that
  // declares four frames, 2 for the one whose last control has no data.
  int framesWhenCut = kRefusedWhenCut;
};

// Fixed indexes rely on the good list's order: c[0] is IHDR, c[1] is acTL. The sequence numbers
// there run fcTL 0, fcTL 1, fdAT 2, fcTL 3, fdAT 4, and the edits below write theirs against that.
const Edit kLayoutEdits[] = {
    {"second acTL", ZOETRA_OPEN_ACTL_REPEATED, [](ChunkList &c) { c.insert(c.begin() + 2, c[1]); }},
    {"acTL after the image data", ZOETRA_OPEN_ACTL_AFTER_IMAGE,
     [](ChunkList &c) { move_chunk(c, 1, find_chunk(c, "IDAT")); }},
    {"fcTL before IHDR", ZOETRA_OPEN_CHUNK_BEFORE_HEADER,
     [](ChunkList &c) { move_chunk(c, control(c, 0), 0); }},
    {"fdAT before IHDR", ZOETRA_OPEN_CHUNK_BEFORE_HEADER,
     [](ChunkList &c) {
       move_chunk(c, data(c, 0), 0);
       // Leaves the chunk's place as the only thing wrong. The fcTL moved in the entry above needs
       // no such call: it is number 0 and still comes first.
       renumber(c);
     }},
    {"no frames declared", ZOETRA_OPEN_BAD_FRAME_COUNT,
     [](ChunkList &c) { put_u32(c[1].data, 0, 0); }},
    {"frame count over 2^31 - 1", ZOETRA_OPEN_BAD_FRAME_COUNT,
     [](ChunkList &c) { put_u32(c[1].data, 0, 0x80000000U); }},
    {"play count over 2^31 - 1", ZOETRA_OPEN_BAD_PLAY_COUNT,
     [](ChunkList &c) { put_u32(c[1].data, 4, 0x80000000U); }},
    {"fewer frames declared than there are", ZOETRA_OPEN_FRAME_COUNT_MISMATCH,
     [](ChunkList &c) { put_u32(c[1].data, 0, 2); }},
    {"more frames declared than there are", ZOETRA_OPEN_FRAME_COUNT_MISMATCH,
     [](ChunkList &c) { put_u32(c[1].data, 0, 4); }, 3},
    {"sequence starting at 1", ZOETRA_OPEN_BAD_SEQUENCE,
     [](ChunkList &c) {
       for (RawChunk &k : c) {
         // Reading the low byte alone is enough while the numbers stay below 255; here 0 to 4
         // become 1 to 5.
         if (is_frame_chunk(k)) put_u32(k.data, 0, k.data[3] + 1U);
       }
     }},
    {"sequence with a gap", ZOETRA_OPEN_BAD_SEQUENCE,
     [](ChunkList &c) {
       // The numbers become 0, 1, 2, 4, 5, so 3 is missing but the order still rises.
       put_u32(c[control(c, 2)].data, 0, 4);
       put_u32(c[data(c, 1)].data, 0, 5);
     }},
    {"sequence number repeated", ZOETRA_OPEN_BAD_SEQUENCE,
     [](ChunkList &c) { put_u32(c[data(c, 1)].data, 0, 3); }},
    {"frames reordered", ZOETRA_OPEN_BAD_SEQUENCE,
     [](ChunkList &c) {
       move_chunk(c, control(c, 2), control(c, 1));
       // Positions are looked up again after the first move: control(c, 2) is now the old second
       // control, so the last fdAT lands right behind its own fcTL. Both frames stay whole and the
       // numbers read 0, 3, 4, 1, 2.
       move_chunk(c, data(c, 1), control(c, 2));
     }},
    {"frame data chunk duplicated", ZOETRA_OPEN_BAD_SEQUENCE,
     [](ChunkList &c) { c.insert(c.begin() + at(data(c, 0)), c[data(c, 0)]); }},
    {"frame control without its data", ZOETRA_OPEN_FRAME_WITHOUT_DATA,
     [](ChunkList &c) {
       c.erase(c.begin() + at(data(c, 0)));
       // Without this the missing number 2 would be a sequence error as well.
       renumber(c);
     }},
    {"last frame control without its data", ZOETRA_OPEN_FRAME_WITHOUT_DATA,
     [](ChunkList &c) {
       c.erase(c.begin() + at(data(c, 1)));
       renumber(c);
     },
     2},
    {"first frame's image data after the next control", ZOETRA_OPEN_FRAME_WITHOUT_DATA,
     [](ChunkList &c) { move_chunk(c, find_chunk(c, "IDAT"), control(c, 1)); }},
    {"frame data with no control before it", ZOETRA_OPEN_DATA_WITHOUT_FRAME,
     [](ChunkList &c) {
       // The copy lands between IDAT and the second fcTL, where the frame already has its picture
       // in IDAT.
       c.insert(c.begin() + at(control(c, 1)), c[data(c, 0)]);
       renumber(c);
     }},
    {"frame data before the image data", ZOETRA_OPEN_DATA_WITHOUT_FRAME,
     [](ChunkList &c) {
       move_chunk(c, data(c, 0), find_chunk(c, "IDAT"));
       renumber(c);
     }},
    {"zero wide frame", ZOETRA_OPEN_FRAME_OUTSIDE_CANVAS,
     [](ChunkList &c) { put_u32(c[control(c, 1)].data, kWidth, 0); }},
    {"zero tall frame", ZOETRA_OPEN_FRAME_OUTSIDE_CANVAS,
     [](ChunkList &c) { put_u32(c[control(c, 2)].data, kHeight, 0); }},
    {"frame past the right edge", ZOETRA_OPEN_FRAME_OUTSIDE_CANVAS,
     [](ChunkList &c) { put_u32(c[control(c, 1)].data, kX, 3); }},
    {"unknown dispose op", ZOETRA_OPEN_BAD_DISPOSE_OP,
     [](ChunkList &c) { c[control(c, 1)].data[kDispose] = 3; }},
    {"unknown blend op", ZOETRA_OPEN_BAD_BLEND_OP,
     [](ChunkList &c) { c[control(c, 2)].data[kBlend] = 2; }},
    {"first frame smaller than the canvas", ZOETRA_OPEN_FIRST_FRAME_NOT_CANVAS,
     [](ChunkList &c) { put_u32(c[control(c, 0)].data, kWidth, 4); }},
    {"first frame off the origin", ZOETRA_OPEN_FIRST_FRAME_NOT_CANVAS,
     [](ChunkList &c) {
       put_u32(c[control(c, 0)].data, kWidth, 4);
       // 1 + 4 is still within the canvas width of 5, so the frame is wrong for its origin and not
       // for leaving the canvas.
       put_u32(c[control(c, 0)].data, kX, 1);
     }},
    {"IHDR's checksum", ZOETRA_OPEN_HEADER_CHECKSUM, [](ChunkList &c) { c[0].damagedCrc = true; }},
    {"acTL's checksum", ZOETRA_OPEN_HEADER_CHECKSUM, [](ChunkList &c) { c[1].damagedCrc = true; }},
    {"the first fcTL's checksum", ZOETRA_OPEN_HEADER_CHECKSUM,
     [](ChunkList &c) { c[control(c, 0)].damagedCrc = true; }},
    {"IHDR of 14 bytes", ZOETRA_OPEN_BAD_CHUNK_LENGTH,
     [](ChunkList &c) { c[0].data.push_back(0); }},
    {"acTL of 9 bytes", ZOETRA_OPEN_BAD_CHUNK_LENGTH, [](ChunkList &c) { c[1].data.push_back(0); }},
    {"fcTL of 25 bytes", ZOETRA_OPEN_BAD_CHUNK_LENGTH,
     [](ChunkList &c) { c[control(c, 1)].data.pop_back(); }},
    {"fdAT of 3 bytes", ZOETRA_OPEN_BAD_CHUNK_LENGTH,
     [](ChunkList &c) { c[data(c, 0)].data.resize(3); }},
    {"a bit depth of 7", ZOETRA_OPEN_HEADER_INVALID, [](ChunkList &c) { c[0].data[8] = 7; }},
    {"no acTL", ZOETRA_OPEN_STILL_PNG, [](ChunkList &c) { c.erase(c.begin() + 1); }},
    {"acTL declares more frames than the limit", ZOETRA_OPEN_OVER_FRAME_LIMIT,
     [](ChunkList &c) { put_u32(c[1].data, 0, ZOETRA_DEFAULT_MAX_FRAMES + 1); }},
    {"nothing after the header", ZOETRA_OPEN_TRUNCATED,
     [](ChunkList &c) { c.erase(c.begin() + at(control(c, 0)), c.end()); }},
};

RefusedFile edited(const Edit &e, const ChunkList &good) {
  // Edits work in place, so each one gets its own copy and cannot affect the next case.
  ChunkList chunks = good;
  e.edit(chunks);
  return {e.name, file_of(chunks), e.status, e.framesWhenCut};
}

}  // namespace

std::vector<RefusedFile> refused_files() {
  const ChunkList good = chunks_of(encode_apng(rgba_animation(8)));
  std::vector<RefusedFile> files;
  for (const Edit &e : kLayoutEdits) files.push_back(edited(e, good));

  files.push_back({"empty", {}, ZOETRA_OPEN_NOT_PNG});
  files.push_back(
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'p', 'n', 'g', '\n'}, ZOETRA_OPEN_NOT_PNG});
  files.push_back({"still PNG", encode_still_png(rgba_animation(8)), ZOETRA_OPEN_STILL_PNG});

  ChunkList palette = chunks_of(encode_apng(palette_animation(8, true)));
  palette[find_chunk(palette, "PLTE")].damagedCrc = true;
  files.push_back({"PLTE's checksum", file_of(palette), ZOETRA_OPEN_HEADER_CHECKSUM});

  ChunkList hidden = chunks_of(encode_apng(hidden_default_image_animation()));
  hidden[find_chunk(hidden, "IDAT")].damagedCrc = true;
  files.push_back({"damaged default image", file_of(hidden), ZOETRA_OPEN_DEFAULT_IMAGE_DAMAGED});

  // 8193 x 8192 is 67,117,056 pixels, one column of 8192 more than 2^26.
  files.push_back({"canvas over the pixel limit", header_only_apng(8193, 8192, 6, 8),
                   ZOETRA_OPEN_OVER_PIXEL_LIMIT});
  return files;
}

bool ends_with_iend(const Bytes &png) {
  // An IEND chunk carries no data, so its length, type and checksum are the same 12 bytes in every
  // PNG and can be compared whole.
  static const uint8_t kIend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  return png.size() >= sizeof kIend &&
         std::equal(png.end() - static_cast<std::ptrdiff_t>(sizeof kIend), png.end(), kIend);
}

// Drops the last 12 bytes whatever they are; call it only where ends_with_iend holds, as shorter
// input would put the end before the beginning.
Bytes without_iend(const Bytes &png) { return Bytes(png.begin(), png.end() - 12); }

}  // namespace zoetra::testing
