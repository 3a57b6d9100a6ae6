/*
 * Plays the same bytes through one session twice, with whole-frame inflation off and then on, and
 * traps when the two transcripts differ.
 */
#include "plain_path.h"

#include <cstdio>
#include <string>

#include "frame_inflater.h"
#include "session_transcript.h"

namespace zoetra::fuzz {

void check_plain_path_agrees(const uint8_t *file, std::size_t size, const char *path,
                             uint8_t choices, int32_t pixels,
                             const std::vector<uint8_t> &seekPicks) {
  const std::vector<uint8_t> bytes(file, file + size);
  testing::Session session = testing::session_for(choices, seekPicks);
  // Assigned after session_for, so the caller's value replaces whatever that call left here.
  session.pixels = pixels;
  // The switch belongs to no session, so it must be set before the transcript it governs; a
  // matching run returns with it on.
  set_frame_inflation(false);
  const std::string plain = testing::transcript(bytes, path, session);
  set_frame_inflation(true);
  const std::string whole = testing::transcript(bytes, path, session);
  if (plain == whole) return;
  std::fprintf(stderr, "plain_path.cpp: frames inflated whole differ from the plain path %s\n",
               testing::first_difference(plain, whole).c_str());
  __builtin_trap();
}

}  // namespace zoetra::fuzz
