// The benchmark's files, made at run time with libpng's APNG writer and
// shaped like real encoders' output: a full first frame, then frames that
// cover only what changed, over pictures of gradients, shapes and a little
// sensor-like noise.
#pragma once

#include <string>
#include <vector>

#include "apng_writer.h"

namespace zoetra::bench {

struct CorpusFile {
  std::string name;         // short, used in the tables
  std::string description;  // what the file exercises
  fixtures::Animation animation;
};

// The full corpus; with `tiny` set, the same kinds of files a few pixels
// and frames in size, for a quick pass that only checks everything runs.
std::vector<CorpusFile> make_corpus(bool tiny);

// The seeking benchmark's two long files, every frame 88 ms (the pre-roll's
// nominal duration, so that a seek and a pre-roll reach the same frame): a
// sprite over a backdrop redrawn whole every `redraw` frames, as SOURCE
// (each redraw a resume point) or as OVER with opaque pixels (the same
// pictures, but no resume point after the first frame).
CorpusFile make_seek_file(bool tiny, bool resumePoints);

}  // namespace zoetra::bench
