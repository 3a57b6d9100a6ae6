// A host's session with one file, written down call by call: every result,
// picture, time stamp, changed rectangle, last frame and trace line (the
// library's and libpng's texts), in the order the host met them. Two
// sessions that write the same transcript gave the host exactly the same.
// The frame inflater's checks run the same session on both paths and
// compare (tests/inflation, the fuzz targets).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zoetra.h"

namespace zoetra::testing {

struct Session {
  enum class Input : uint8_t { Path, Memory, Stream };
  Input input = Input::Memory;
  int32_t threads = 1;
  int32_t pixels = ZOETRA_PIXELS_FILE;  // the layout opened with
  bool bgra = false;             // B,G,R,A from the first frame on
  bool views = false;            // every other read by view
  bool copyChangedOnly = false;  // copies of the changed rectangle into the same buffer
  int64_t startTime = 0;         // the open's pre-roll
  int64_t maxBytes = 0;          // the open's byte limit; 0: none
  bool rewind = false;           // played again after a rewind
  std::vector<int64_t> seeks;    // then each of these, played to the end
};

// One session over `file` (at `path` too, for Input::Path; a seekable,
// sized stream over the bytes for Input::Stream), opened through
// apiApngOpen with no limits of the library's own but maxBytes.
std::string transcript(const std::vector<uint8_t> &file, const std::string &path,
                       const Session &session);

// A session for each of a byte's choices: input, threads, reads, pre-roll,
// B,G,R,A; the seeks go to times around the frame boundaries the other
// bytes pick (each of them a frame's index, counted round the frames).
Session session_for(uint8_t choices, const std::vector<uint8_t> &seekPicks);

// Sessions that between them take every input, one and three threads,
// every layout, copies and views, copies of the changed rectangle,
// B,G,R,A, a pre-roll, a rewind and seeks.
std::vector<Session> sessions_of_every_kind();

// Where two transcripts first differ, as text; empty if they do not.
std::string first_difference(const std::string &a, const std::string &b);

}  // namespace zoetra::testing
