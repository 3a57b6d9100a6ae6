// A PNG file as a list of chunks, for the fuzz targets' mutator and oracle:
// split from bytes without judging the content, and written back with
// checksums computed afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zoetra::fuzz {

using Bytes = std::vector<uint8_t>;

struct Chunk {
  std::string type;  // four characters
  Bytes data;
  bool badCrc = false;  // read with a checksum that fails; written with one that fails
};

struct ChunkFile {
  std::vector<Chunk> chunks;  // from the signature to IEND or the last whole chunk
  Bytes tail;                 // what follows: a cut chunk, or bytes after IEND
};

uint32_t read_be32(const uint8_t *bytes);
void append_be32(Bytes &out, uint32_t value);
void write_be32(uint8_t *bytes, uint32_t value);
uint16_t read_be16(const uint8_t *bytes);
void write_be16(uint8_t *bytes, uint16_t value);

// False if the bytes do not start with the PNG signature.
bool split_chunks(const uint8_t *bytes, std::size_t size, ChunkFile *file);
Bytes join_chunks(const ChunkFile &file);

// The chunk's checksum as it must be: over its type and data.
uint32_t chunk_crc(const Chunk &chunk);

}  // namespace zoetra::fuzz
