// Every file given (or in a directory given) played in sessions of every
// kind on both paths, frames inflated whole and plain: each session's
// transcript must be the same. Prints what it compared.
//
//   zoetra_compare_paths FILE-OR-DIRECTORY...
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "apng_writer.h"
#include "frame_inflater.h"
#include "session_transcript.h"

namespace {

using zoetra::testing::Session;

// Frames delivered in a transcript: its reads and views that gave one.
std::size_t frames_in(const std::string &transcript) {
  std::size_t frames = 0;
  for (const char *delivered : {"\nread 1 ", "\nview 1 "}) {
    for (std::size_t at = transcript.find(delivered); at != std::string::npos;
         at = transcript.find(delivered, at + 1)) {
      ++frames;
    }
  }
  return frames;
}

}  // namespace

int main(int argc, char **argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    if (fs::is_directory(argv[i])) {
      for (const auto &entry : fs::recursive_directory_iterator(argv[i])) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else {
      files.push_back(argv[i]);
    }
  }
  std::size_t compared = 0;
  std::size_t frames = 0;
  std::size_t differences = 0;
  for (const fs::path &file : files) {
    const zoetra::fixtures::Bytes bytes = zoetra::fixtures::read_file(file.string());
    for (const Session &s : zoetra::testing::sessions_of_every_kind()) {
      zoetra::set_frame_inflation(false);
      const std::string plain = zoetra::testing::transcript(bytes, file.string(), s);
      zoetra::set_frame_inflation(true);
      const std::string whole = zoetra::testing::transcript(bytes, file.string(), s);
      ++compared;
      frames += frames_in(plain);
      const std::string difference = zoetra::testing::first_difference(plain, whole);
      if (!difference.empty()) {
        ++differences;
        std::printf("%s: session %d/%d differs %s\n", file.string().c_str(),
                    static_cast<int>(s.input), s.threads, difference.c_str());
      }
    }
  }
  std::printf("compare paths: %zu files, %zu sessions, %zu frames on each path, %zu differ\n",
              files.size(), compared, frames, differences);
  return differences == 0 && !files.empty() ? 0 : 1;
}
