/*
 * Cuts a PNG byte string into chunks and puts it together again, so that callers can edit types
 * and data without keeping lengths or checksums in step. split_chunks notes for each chunk whether
 * its stored checksum held; join_chunks computes every checksum anew and spoils those marked bad.
 * Bytes that form no whole chunk travel in the tail, so an unedited file keeps its length.
 */
#include "chunks.h"

#include <zlib.h>

#include <cstring>

namespace zoetra::fuzz {
namespace {

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Above this a length field cannot be a real chunk's (PNG limits it to 2^31 - 1).
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFFU;

}  // namespace

uint32_t read_be32(const uint8_t *bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         bytes[3];
}

void write_be32(uint8_t *bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value >> 24);
  bytes[1] = static_cast<uint8_t>(value >> 16);
  bytes[2] = static_cast<uint8_t>(value >> 8);
  bytes[3] = static_cast<uint8_t>(value);
}

void append_be32(Bytes &out, uint32_t value) {
  uint8_t bytes[4];
  write_be32(bytes, value);
  out.insert(out.end(), bytes, bytes + 4);
}

uint16_t read_be16(const uint8_t *bytes) {
  return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

void write_be16(uint8_t *bytes, uint16_t value) {
  bytes[0] = static_cast<uint8_t>(value >> 8);
  bytes[1] = static_cast<uint8_t>(value);
}

uint32_t chunk_crc(const Chunk &chunk) {
  uLong crc = crc32(0L, nullptr, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef *>(chunk.type.data()), 4);
  // With no data the pointer may be null, and zlib's crc32 answers null with its start value,
  // which would lose the type's share.
  if (!chunk.data.empty())
    crc = crc32(crc, chunk.data.data(), static_cast<uInt>(chunk.data.size()));
  return static_cast<uint32_t>(crc);
}

bool split_chunks(const uint8_t *bytes, std::size_t size, ChunkFile *file) {
  file->chunks.clear();
  file->tail.clear();
  if (size < sizeof kSignature || std::memcmp(bytes, kSignature, sizeof kSignature) != 0) {
    return false;
  }
  std::size_t at = sizeof kSignature;
  while (size - at >= 12) {
    const uint32_t length = read_be32(bytes + at);
    // Compared with the bytes left after the 12 of framing, so no sum can overflow: with 20 bytes
    // left, a length of 8 fits and 9 ends the walk.
    if (length > kMaxChunkLength || length > size - at - 12) break;
    Chunk chunk;
    chunk.type.assign(reinterpret_cast<const char *>(bytes + at + 4), 4);
    chunk.data.assign(bytes + at + 8, bytes + at + 8 + length);
    chunk.badCrc = read_be32(bytes + at + 8 + length) != chunk_crc(chunk);
    file->chunks.push_back(std::move(chunk));
    at += 12 + std::size_t{length};
    if (file->chunks.back().type == "IEND") break;
  }
  file->tail.assign(bytes + at, bytes + size);
  return true;
}

Bytes join_chunks(const ChunkFile &file) {
  Bytes out(kSignature, kSignature + sizeof kSignature);
  for (const Chunk &chunk : file.chunks) {
    append_be32(out, static_cast<uint32_t>(chunk.data.size()));
    out.insert(out.end(), chunk.type.begin(), chunk.type.begin() + 4);
    out.insert(out.end(), chunk.data.begin(), chunk.data.end());
    // Flipping one bit of the right checksum makes it wrong for certain; the wrong value once read
    // is not kept.
    append_be32(out, chunk_crc(chunk) ^ (chunk.badCrc ? 0x00000001U : 0U));
  }
  out.insert(out.end(), file.tail.begin(), file.tail.end());
  return out;
}

}  // namespace zoetra::fuzz
