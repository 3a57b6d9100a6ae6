// Handles on different threads at once: each thread decodes its own handles
// of the same files, interleaved and looping with rewinds, and gets exactly
// what one thread alone gets. Run under ThreadSanitizer by
// scripts/test-sanitizers.sh.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "catalog.h"
#include "test_support.h"

namespace {

using namespace zoetra::fixtures;
using zoetra::testing::TempDir;

constexpr int kThreads = 8;
constexpr int kLoops = 3;   // passes over each file, a rewind between
constexpr int kRounds = 10;  // times each thread opens, plays and closes them all

// Every frame of every pass of one file: pictures and stamps in order,
// each pass ending with the result that ended it.
struct Playback {
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<int64_t> stamps;
  std::vector<int32_t> endings;

  bool operator==(const Playback &other) const {
    return pictures == other.pictures && stamps == other.stamps && endings == other.endings;
  }
};

// One handle per file, all open at once; frames are read from each in turn
// (so one thread's handles interleave too), then every handle is rewound,
// kLoops times; the first loop uses the file's delays, the others a fixed
// frame duration.
std::vector<Playback> play_interleaved(const std::vector<std::string> &paths) {
  std::vector<Playback> out(paths.size());
  std::vector<ApngHandle *> handles;
  for (const std::string &path : paths) {
    handles.push_back(apiApngLoad(path.c_str(), 0, nullptr, nullptr));
  }
  for (int loop = 0; loop < kLoops; ++loop) {
    const int64_t duration = loop == 0 ? 0 : 40000 * loop;
    std::vector<bool> done(paths.size(), false);
    for (std::size_t remaining = paths.size(); remaining > 0;) {
      for (std::size_t i = 0; i < paths.size(); ++i) {
        if (done[i]) continue;
        if (handles[i] == nullptr) {
          done[i] = true;
          --remaining;
          continue;
        }
        const int32_t bytes = apiApngGetPitch(handles[i]) * apiApngGetHeight(handles[i]);
        std::vector<uint8_t> picture(static_cast<std::size_t>(bytes));
        int32_t size = bytes;
        int64_t pts = 0;
        const int32_t result =
            apiApngReadNextFrame(handles[i], picture.data(), &size, &pts, duration);
        if (result == ZOETRA_OK) {
          out[i].pictures.push_back(std::move(picture));
          out[i].stamps.push_back(pts);
          continue;
        }
        out[i].endings.push_back(result);
        done[i] = true;
        --remaining;
        apiApngSeekFrame(handles[i]);
      }
    }
  }
  for (ApngHandle *handle : handles) apiApngClose(handle);
  return out;
}

TEST(Threads, EachThreadGetsWhatOneThreadAloneGets) {
  TempDir dir;
  const std::vector<NamedAnimation> animations = {
      {"dispose_previous_blend_over", dispose_blend_animation(kDisposePrevious, kBlendOver)},
      {"interlaced", interlaced_animation()},
      {"hidden_default_image", hidden_default_image_animation()},
      {"palette4_trns", palette_animation(4, true)},
      {"grey16", grey_animation(16)},
      {"mixed_delays", mixed_delays_animation()},
  };
  std::vector<std::string> paths;
  for (const NamedAnimation &a : animations) {
    paths.push_back(dir.write(a.name + ".png", encode_apng(a.animation)));
  }
  // A damaged file as well: its frames, then the error, in every thread.
  paths.push_back(dir.write("truncated.png",
                            truncated_in_frame(encode_apng(animations[0].animation), 2)));

  const std::vector<Playback> alone = play_interleaved(paths);
  for (std::size_t i = 0; i < animations.size(); ++i) {
    ASSERT_EQ(alone[i].pictures.size(), kLoops * animations[i].animation.frames.size())
        << animations[i].name;
  }
  ASSERT_EQ(alone.back().endings, std::vector<int32_t>(kLoops, ZOETRA_READ_DECODE_ERROR));

  // seen[thread][round][file]
  std::vector<std::vector<std::vector<Playback>>> seen(kThreads);
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (auto &rounds : seen) {
    threads.emplace_back([&rounds, &paths, &waiting] {
      // All start together, so that their decoding overlaps.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) rounds.push_back(play_interleaved(paths));
    });
  }
  for (std::thread &thread : threads) thread.join();

  for (std::size_t t = 0; t < seen.size(); ++t) {
    for (std::size_t round = 0; round < seen[t].size(); ++round) {
      for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_TRUE(seen[t][round][i] == alone[i])
            << "thread " << t << ", round " << round << ", " << paths[i];
      }
    }
  }
  std::printf("threads: %d threads x %zu files x %d rounds of %d passes\n", kThreads,
              paths.size(), kRounds, kLoops);
}

}  // namespace
