// libpng's reading of a handle's file: its reader, and what it reads from
// (the input itself, a resume point's stream, or, for a stream that reads
// only forwards, the input through the index that walks it on the way).
// reader.cpp starts it from the file's first byte; restart.cpp starts it
// again; the decoding marks it failed.
#pragma once

#include <cstdint>

#include "frame_inflater.h"
#include "layout.h"
#include "png_reader.h"
#include "resume_stream.h"
#include "stream_index.h"

struct ApngHandle;

namespace zoetra {

struct Reading {
  PngReader png;            // positioned at the next frame
  FrameInflater inflater;   // between libpng and what it reads, unless a stream reads only forwards
  ResumeStream resume;      // what libpng reads after a seek that started at a resume point
  StreamIndex streamIndex;  // indexes what libpng reads of a stream that reads only forwards
  bool failed = false;      // libpng reported an error; the reader is not used again
  // The next frame's control is read, its image data comes next: a seek on
  // a stream that reads only forwards read it to learn the frame's delay.
  bool controlAhead = false;
};

// What the header chunks say, and the pixels libpng delivers once the
// transformations are requested.
struct HeaderFacts {
  bool animated = false;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  FileFormat file;
  int32_t pixelBytes = 0;  // 0 when libpng delivers none of the library's layouts
  png_uint_32 frames = 0;  // as libpng counts them: a hidden default image included
  bool defaultImageHidden = false;
};

// Reads the header chunks, the signature already read, and sets up libpng's
// transformations for the layout `pixels` (as ApngOpenOptions::pixels), red
// and blue exchanged with `bgr`: the same for the handle's reader and for
// the workers'. False if libpng reported an error.
bool read_png_header(png_structp reader, png_infop info, int32_t pixels, bool bgr,
                     HeaderFacts *facts);

// Starts libpng on the handle's input from its first byte: signature, header
// chunks and transformations for `pixels`, leaving the reader at the first
// image data. Fills `layout` and returns ZOETRA_OK for an animated PNG;
// otherwise (with no reader left) the status that says why not.
int32_t start_reader(ApngHandle &handle, int32_t pixels, PictureLayout &layout);

// Why libpng stopped before the first frame: a rule the stream broke, the
// input's failure or end, memory, or a header libpng refuses.
int32_t reader_failure(const ApngHandle &handle);

// The status for memory that ran out: the budget's limit or the machine's.
int32_t memory_failure(const ApngHandle &handle);

// Decodes and discards the default image that is not part of the animation,
// leaving the canvas zero. False if libpng reported an error.
bool skip_default_image(ApngHandle &handle);

}  // namespace zoetra
