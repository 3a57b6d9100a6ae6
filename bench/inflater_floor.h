// The limit that inflating whole frames can reach: libdeflate alone over
// each frame's stream (its data chunks' data, gathered beforehand), into a
// buffer of the frame's image data, and one copy of the whole canvas to the
// host's buffer a frame. No chunk reading, no unfiltering, no composing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zoetra::bench {

class InflaterFloor {
 public:
  // Gathers the streams of the file's frames (the default image's too).
  // False if the file is no APNG this can walk.
  bool load(const std::vector<uint8_t> &png);
  // One pass over every frame; false if libdeflate refuses one. Without
  // libdeflate in the build, false.
  bool run(uint8_t *host, std::size_t hostBytes);
  static bool available();

 private:
  struct Stream {
    std::size_t from = 0;  // in streams_
    std::size_t bytes = 0;
    std::size_t imageBytes = 0;
  };
  std::vector<uint8_t> streams_;
  std::vector<Stream> frames_;
  std::vector<uint8_t> image_;
  std::vector<uint8_t> canvas_;
};

}  // namespace zoetra::bench
