// Handles on different threads at once: each thread decodes its own handles
// of the same files (half of them from the same host memory), interleaved,
// looping with rewinds and seeking by time, and gets exactly what one thread
// alone gets. Run under ThreadSanitizer by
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
constexpr int kLoops = 3;    // passes over each file, a rewind between
constexpr int kRounds = 10;  // times each thread opens, plays and closes them all

// Every frame of every pass of one file: pictures and stamps in order,
// each pass ending with the result that ended it.
struct Playback {
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<int64_t> stamps;
  std::vector<int32_t> endings;  // and the results of the seeks
  int64_t duration = 0;
  int32_t loops = 0;

  bool operator==(const Playback &other) const {
    return pictures == other.pictures && stamps == other.stamps && endings == other.endings &&
           duration == other.duration && loops == other.loops;
  }
};

// Reads one frame into the playback, or its ending.
void read_one(ApngHandle *handle, int64_t duration, Playback &out) {
  const int32_t bytes = apiApngGetPitch(handle) * apiApngGetHeight(handle);
  std::vector<uint8_t> picture(static_cast<std::size_t>(bytes));
  int32_t size = bytes;
  int64_t pts = 0;
  const int32_t result = apiApngReadNextFrame(handle, picture.data(), &size, &pts, duration);
  if (result == ZOETRA_OK) {
    out.pictures.push_back(std::move(picture));
    out.stamps.push_back(pts);
  } else {
    out.endings.push_back(result);
  }
}

// One handle per file, all open at once; frames are read from each in turn
// (so one thread's handles interleave too), then every handle is rewound,
// kLoops times; the first loop uses the file's delays, the others a fixed
// frame duration. Then each handle seeks back and forth by time, a frame
// read after each seek. Odd-numbered files are opened from `bytes`.
std::vector<Playback> play_interleaved(const std::vector<std::string> &paths,
                                       const std::vector<Bytes> &bytes) {
  std::vector<Playback> out(paths.size());
  std::vector<ApngHandle *> handles;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    handles.push_back(
        i % 2 == 0 ? apiApngLoad(paths[i].c_str(), 0, nullptr, nullptr)
                   : apiApngLoadMemory(bytes[i].data(), bytes[i].size(), 0, nullptr, nullptr));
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
        const std::size_t endings = out[i].endings.size();
        read_one(handles[i], duration, out[i]);
        if (out[i].endings.size() == endings) continue;
        done[i] = true;
        --remaining;
        apiApngSeekFrame(handles[i]);
      }
    }
  }
  for (std::size_t i = 0; i < handles.size(); ++i) {
    if (handles[i] == nullptr) continue;
    out[i].duration = apiApngGetDuration(handles[i]);
    out[i].loops = apiApngGetLoopCount(handles[i]);
    for (int64_t time :
         {out[i].duration / 2, int64_t{0}, out[i].duration - 1, out[i].duration / 3}) {
      out[i].endings.push_back(apiApngSeekTime(handles[i], time, nullptr, nullptr));
      read_one(handles[i], 0, out[i]);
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
  paths.push_back(
      dir.write("truncated.png", truncated_in_frame(encode_apng(animations[0].animation), 2)));

  // The host's memory, shared by every thread's handles.
  std::vector<Bytes> bytes;
  for (const std::string &path : paths) bytes.push_back(read_file(path));

  const std::vector<Playback> alone = play_interleaved(paths, bytes);
  constexpr std::size_t kSeeks = 4;
  for (std::size_t i = 0; i < animations.size(); ++i) {
    ASSERT_EQ(alone[i].pictures.size(), kLoops * animations[i].animation.frames.size() + kSeeks)
        << animations[i].name;
  }
  ASSERT_EQ(
      std::vector<int32_t>(alone.back().endings.begin(), alone.back().endings.begin() + kLoops),
      std::vector<int32_t>(kLoops, ZOETRA_READ_DECODE_ERROR));

  // seen[thread][round][file]
  std::vector<std::vector<std::vector<Playback>>> seen(kThreads);
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (auto &rounds : seen) {
    threads.emplace_back([&rounds, &paths, &bytes, &waiting] {
      // All start together, so that their decoding overlaps.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round)
        rounds.push_back(play_interleaved(paths, bytes));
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
  std::printf("threads: %d threads x %zu files x %d rounds of %d passes\n", kThreads, paths.size(),
              kRounds, kLoops);
}

}  // namespace
