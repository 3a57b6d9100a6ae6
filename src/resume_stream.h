// The stream libpng reads when decoding starts at a resume point: the
// file's header chunks, a default image of zeros outside the animation,
// then the file from the chunks before the resume point's frame control on
// (as a playthrough reads them), its sequence numbers counted from 0 again.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>

#include "chunk_relay.h"
#include "chunk_source.h"
#include "frame_index.h"
#include "input.h"
#include "memory.h"
#include "zero_image.h"

namespace zoetra {

// The bytes libpng reads when decoding starts at a resume point, made from
// the input as libpng asks for them.
class ResumeStream final : public ChunkSource {
 public:
  // Prepares the stream for `frame` (a resume point after the first frame),
  // with the input just past the signature. False if the canvas is too
  // large for a zero image.
  bool start(Input &input, const FrameIndex &index, uint32_t frame);
  void stop() { active_ = false; }
  bool active() const { return active_; }

  // False when the input ends first.
  bool read(void *dest, std::size_t bytes) override;
  // In the file's own chunks after the zero image; not before.
  uint64_t file_position() const override {
    return part_ == Part::Frames ? frames_.position() : kNotInFile;
  }

 private:
  enum class Part { Header, ZeroImage, Frames };

  Input *input_ = nullptr;
  bool active_ = false;
  Part part_ = Part::Header;
  uint64_t position_ = 0;   // of the next header byte libpng gets, in the input
  uint64_t skipStart_ = 0;  // a frame control among the header chunks, left out
  uint64_t skipEnd_ = 0;
  uint64_t headerEnd_ = 0;    // the first image data chunk
  uint64_t framesStart_ = 0;  // the chunks before the resume point's frame control
  uint32_t renumber_ = 0;     // subtracted from every sequence number
  ZeroImage zeroImage_;       // the default image, of the canvas
  uint64_t zeroImageRead_ = 0;
  ChunkRelay frames_;  // the file from the resume point on
};

}  // namespace zoetra
