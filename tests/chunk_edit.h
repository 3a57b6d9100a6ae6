// A file as a list of chunks to move, copy, drop and rewrite, for files that
// break the APNG layout on purpose. Writing the list back recomputes every
// checksum unless a chunk asks to keep a damaged one.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "apng_writer.h"

namespace zoetra::testing {

struct RawChunk {
  std::string type;
  fixtures::Bytes data;
  bool damagedCrc = false;  // written with its checksum inverted
};
using ChunkList = std::vector<RawChunk>;

inline ChunkList chunks_of(const fixtures::Bytes &png) {
  ChunkList out;
  for (const fixtures::Chunk &c : fixtures::list_chunks(png)) {
    const auto begin = png.begin() + static_cast<std::ptrdiff_t>(c.offset + 8);
    out.push_back({c.type, fixtures::Bytes(begin, begin + static_cast<std::ptrdiff_t>(c.length))});
  }
  return out;
}

inline fixtures::Bytes file_of(const ChunkList &chunks) {
  fixtures::Bytes out = fixtures::kPngSignature;
  for (const RawChunk &c : chunks) {
    fixtures::Bytes chunk = fixtures::make_chunk(c.type, c.data);
    if (c.damagedCrc) {
      for (std::size_t i = chunk.size() - 4; i < chunk.size(); ++i) chunk[i] ^= 0xFF;
    }
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

inline void put_u32(fixtures::Bytes &data, std::size_t at, uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) data[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

inline bool is_frame_chunk(const RawChunk &c) { return c.type == "fcTL" || c.type == "fdAT"; }

// Sequence numbers 0, 1, 2... over fcTL and fdAT in list order.
inline void renumber(ChunkList &chunks) {
  uint32_t sequence = 0;
  for (RawChunk &c : chunks) {
    if (is_frame_chunk(c)) put_u32(c.data, 0, sequence++);
  }
}

// Position of the `occurrence`-th chunk of `type`.
inline std::size_t find_chunk(const ChunkList &chunks, const std::string &type,
                              std::size_t occurrence = 0) {
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i].type == type && occurrence-- == 0) return i;
  }
  throw std::runtime_error("no such chunk: " + type);
}

// Moves the chunk at `from` so that it ends up at position `to`.
inline void move_chunk(ChunkList &chunks, std::size_t from, std::size_t to) {
  RawChunk c = chunks[from];
  chunks.erase(chunks.begin() + static_cast<std::ptrdiff_t>(from));
  chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(to), c);
}

}  // namespace zoetra::testing
