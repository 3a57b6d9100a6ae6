// Decoding ahead on worker threads gives exactly what one thread gives:
// every picture, time stamp, changed rectangle, trace line (libpng's texts
// included, in their order) and result, through reads of both kinds,
// rewinds, seeks, a seek the stop callback interrupts, the B,G,R,A switch
// and copy-changed-only, in every layout; for undamaged files and for
// damage in the first frame, the frames the workers take, the last frame
// and between frames.
// Closing leaves no thread behind. Run under ThreadSanitizer by
// scripts/test-sanitizers.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#if defined(__linux__)
#include <dirent.h>
#endif

#include "catalog.h"
#include "chunk_edit.h"
#include "test_support.h"

namespace {

using namespace zoetra::fixtures;
using zoetra::testing::ChunkList;
using zoetra::testing::chunks_of;
using zoetra::testing::file_of;
using zoetra::testing::RawChunk;
using zoetra::testing::TempDir;

// Everything a host sees of one handle, in order: one line per call and
// per trace line.
using Log = std::vector<std::string>;

void ZOETRA_CALL log_trace(void *context, int32_t kind, const char *text) {
  static_cast<Log *>(context)->push_back("trace " + std::to_string(kind) + " " + text);
}

int32_t ZOETRA_CALL stop_on_second_poll(void *context) {
  return ++*static_cast<int *>(context) == 2 ? 1 : 0;
}

// A failed read's picture is not the host's to use: only a delivered one
// counts.
std::string picture_line(const char *call, int32_t result, int64_t pts, const uint8_t *pixels,
                         std::size_t bytes, const ApngHandle *handle) {
  uint64_t hash = 14695981039346656037ULL;
  for (std::size_t i = 0; result == ZOETRA_OK && i < bytes; ++i)
    hash = (hash ^ pixels[i]) * 1099511628211ULL;
  int32_t x = 0, y = 0, w = 0, h = 0;
  const int32_t changed = apiApngGetChangedRect(handle, &x, &y, &w, &h);
  char line[160];
  std::snprintf(line, sizeof line, "%s %d pts %lld picture %016llx changed %d %d,%d %dx%d", call,
                result, static_cast<long long>(pts), static_cast<unsigned long long>(hash), changed,
                x, y, w, h);
  return line;
}

// Copies until the end or an error, into one buffer the host keeps.
void copy_to_end(ApngHandle *handle, std::vector<uint8_t> &buffer, Log &log, int limit = -1) {
  for (int i = 0; i != limit; ++i) {
    auto size = static_cast<int32_t>(buffer.size());
    int64_t pts = 0;
    const int32_t result = apiApngReadNextFrame(handle, buffer.data(), &size, &pts, 0);
    log.push_back(picture_line("copy", result, pts, buffer.data(), buffer.size(), handle));
    if (result != ZOETRA_OK) return;
  }
}

void views(ApngHandle *handle, std::size_t bytes, Log &log, int count) {
  for (int i = 0; i < count; ++i) {
    const uint8_t *pixels = nullptr;
    int64_t pts = 0;
    const int32_t result = apiApngReadNextFrameView(handle, &pixels, &pts, 0);
    log.push_back(picture_line("view", result, pts, pixels, bytes, handle));
    if (result != ZOETRA_OK) return;
  }
}

// One host's session with a file in the layout `pixels`: a few frames, a
// seek that the stop callback interrupts and the frames from there, the
// B,G,R,A switch (refused in a fixed layout), the rest with
// copy-changed-only, a rewind and a play-through, a seek to three quarters
// and the rest.
Log session(const std::string &path, const Bytes *memory, int32_t threads, int32_t pixels) {
  Log log;
  ApngOpenOptions options;
  apiApngInitOptions(&options, sizeof options);
  options.pixels = pixels;
  if (memory != nullptr) {
    options.data = memory->data();
    options.dataSize = memory->size();
  } else {
    options.path = path.c_str();
  }
  options.threads = threads;
  options.trace = log_trace;
  options.traceContext = &log;
  ApngHandle *handle = nullptr;
  const int32_t opened = apiApngOpen(&options, &handle);
  log.push_back("open " + std::to_string(opened));
  if (opened != ZOETRA_OK) return log;
  const std::size_t bytes = static_cast<std::size_t>(apiApngGetPitch(handle)) *
                            static_cast<std::size_t>(apiApngGetHeight(handle));
  const int64_t duration = apiApngGetDuration(handle);
  std::vector<uint8_t> buffer(bytes);

  copy_to_end(handle, buffer, log, 3);
  int polls = 0;
  log.push_back("seek " +
                std::to_string(apiApngSeekTime(handle, duration / 2, &polls, stop_on_second_poll)));
  views(handle, bytes, log, 2);
  log.push_back("bgra " + std::to_string(apiApngSetBGRAFormat(handle)));
  log.push_back("changed only " + std::to_string(apiApngSetCopyChangedOnly(handle, 1)));
  copy_to_end(handle, buffer, log);
  log.push_back("rewind " + std::to_string(apiApngSeekFrame(handle)));
  copy_to_end(handle, buffer, log);
  log.push_back("seek " +
                std::to_string(apiApngSeekTime(handle, duration * 3 / 4, nullptr, nullptr)));
  views(handle, bytes, log, 1000);
  apiApngClose(handle);
  return log;
}

// Enough frames that workers decode well ahead of the host: 24 frames of
// every size, place, dispose and blend op over a 40x30 RGBA canvas, one
// of them far larger than the rest.
Animation long_animation() {
  Animation a;
  a.width = 40;
  a.height = 30;
  a.colorType = 6;
  a.frames.push_back(pattern_frame(a, 40, 30, 0));
  for (uint32_t i = 1; i < 24; ++i) {
    const uint32_t width = i == 9 ? 40 : 3 + (i * 7) % 20;
    const uint32_t height = i == 9 ? 30 : 2 + (i * 5) % 14;
    Frame f = pattern_frame(a, width, height, i);
    f.x = (i * 11) % (a.width - width + 1);
    f.y = (i * 3) % (a.height - height + 1);
    f.dispose = static_cast<uint8_t>(i % 3);
    f.blend = static_cast<uint8_t>((i / 3) % 2);
    f.delayNum = static_cast<uint16_t>(1 + i % 4);
    f.delayDen = 30;
    a.frames.push_back(f);
  }
  return a;
}

// The chunk positions of frame `frame`'s control and of its data chunks.
std::size_t control_of(const ChunkList &chunks, std::size_t frame) {
  return zoetra::testing::find_chunk(chunks, "fcTL", frame);
}
std::size_t last_data_of(const ChunkList &chunks, std::size_t frame) {
  std::size_t at = control_of(chunks, frame) + 1;
  while (at + 1 < chunks.size() &&
         (chunks[at + 1].type == "fdAT" || chunks[at + 1].type == "IDAT")) {
    ++at;
  }
  return at;
}

struct Damage {
  std::string name;
  Bytes png;
};

// Each kind of damage at the first frame (the host's own), the second (the
// workers' first), one in the middle and the last.
std::vector<Damage> damaged(const Bytes &png) {
  std::vector<Damage> out;
  const std::size_t frames = 24;
  for (const std::size_t frame : {std::size_t{0}, std::size_t{1}, std::size_t{12}, frames - 1}) {
    const std::string at = "_frame" + std::to_string(frame);
    out.push_back({"bad_crc" + at, bad_crc_in_frame(png, frame)});
    out.push_back({"truncated" + at, truncated_in_frame(png, frame)});
    out.push_back({"data_check" + at, bad_data_check_in_frame(png, frame)});
    // The frame's data ends too soon: libpng reads on into the next frame.
    ChunkList chunks = chunks_of(png);
    Bytes &data = chunks[last_data_of(chunks, frame)].data;
    data.resize(data.size() - 6);
    out.push_back({"short_data" + at, file_of(chunks)});
  }
  for (const std::size_t frame : {std::size_t{1}, std::size_t{12}, frames - 1}) {
    const std::string at = "_before_frame" + std::to_string(frame);
    // Read before the frame's control: damage in that frame.
    ChunkList chunks = chunks_of(png);
    chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(control_of(chunks, frame)),
                  RawChunk{"tEXt", Bytes{'k', 0, 'v'}, true});
    out.push_back({"damaged_text" + at, file_of(chunks)});
    // A stray image data chunk after the image data is damage; an unknown
    // chunk is skipped with libpng's warning.
    chunks = chunks_of(png);
    chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(control_of(chunks, frame)),
                  RawChunk{"IDAT", Bytes{0x78, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}});
    out.push_back({"stray_image_data" + at, file_of(chunks)});
    chunks = chunks_of(png);
    chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(control_of(chunks, frame)),
                  RawChunk{"prVt", Bytes{1, 2, 3}});
    out.push_back({"unknown_chunk" + at, file_of(chunks)});
  }
  return out;
}

class WorkerThreads : public ::testing::Test {
 protected:
  void expect_same_for_every_thread_count(const std::string &path, const Bytes *memory,
                                          int32_t pixels = ZOETRA_PIXELS_FILE) {
    const Log alone = session(path, memory, 1, pixels);
    for (const int32_t threads : {2, 3, 8, 0}) {
      const Log log = session(path, memory, threads, pixels);
      ASSERT_EQ(alone.size(), log.size()) << path << " with " << threads << " threads";
      for (std::size_t i = 0; i < alone.size(); ++i) {
        ASSERT_EQ(alone[i], log[i]) << path << " with " << threads << " threads, line " << i;
      }
    }
  }
  TempDir dir_;
};

TEST_F(WorkerThreads, EveryFixtureAndTheSampleAsOnOneThread) {
  std::vector<std::string> paths;
  for (const NamedAnimation &f : all_fixtures()) {
    paths.push_back(dir_.write(f.name + ".png", encode_apng(f.animation)));
  }
  paths.push_back(dir_.write("long.png", encode_apng(long_animation())));
#ifdef ZOETRA_SAMPLE
  paths.push_back(ZOETRA_SAMPLE);
#endif
  for (const std::string &path : paths) expect_same_for_every_thread_count(path, nullptr);
}

// Workers' readers deliver each fixed layout as the handle's own does.
TEST_F(WorkerThreads, EveryLayoutAsOnOneThread) {
  std::vector<std::string> paths;
  for (const NamedAnimation &f : all_fixtures()) {
    paths.push_back(dir_.write(f.name + ".png", encode_apng(f.animation)));
  }
  const Bytes long_png = encode_apng(long_animation());
  paths.push_back(dir_.write("long.png", long_png));
  paths.push_back(dir_.write("sample.png", encode_apng(sample_animation())));
  paths.push_back(dir_.write("damaged.png", bad_crc_in_frame(long_png, 12)));
  for (const int32_t pixels :
       {ZOETRA_PIXELS_RGBA, ZOETRA_PIXELS_BGRA, ZOETRA_PIXELS_RGBA_PREMULTIPLIED,
        ZOETRA_PIXELS_BGRA_PREMULTIPLIED, ZOETRA_PIXELS_RGBA16}) {
    SCOPED_TRACE(pixels);
    for (const std::string &path : paths) expect_same_for_every_thread_count(path, nullptr, pixels);
  }
}

TEST_F(WorkerThreads, DamageAnywhereAsOnOneThread) {
  for (const Damage &d : damaged(encode_apng(long_animation()))) {
    SCOPED_TRACE(d.name);
    expect_same_for_every_thread_count(dir_.write(d.name + ".png", d.png), nullptr);
  }
}

TEST_F(WorkerThreads, FromTheHostsMemoryAsOnOneThread) {
  const Bytes png = encode_apng(long_animation());
  const Bytes damagedPng = bad_crc_in_frame(png, 12);
  expect_same_for_every_thread_count("", &png);
  expect_same_for_every_thread_count("", &damagedPng);
}

// What a host sees of a playthrough under a byte limit: the open's result,
// then every read's.
Log playthrough_under_limit(const std::string &path, int64_t limit, int32_t threads) {
  Log log;
  ApngOpenOptions options;
  apiApngInitOptions(&options, sizeof options);
  options.path = path.c_str();
  options.maxBytes = limit;
  options.threads = threads;
  ApngHandle *handle = nullptr;
  const int32_t opened = apiApngOpen(&options, &handle);
  log.push_back("open " + std::to_string(opened));
  if (opened != ZOETRA_OK) return log;
  views(handle,
        static_cast<std::size_t>(apiApngGetPitch(handle)) *
            static_cast<std::size_t>(apiApngGetHeight(handle)),
        log, 1000);
  apiApngClose(handle);
  return log;
}

// The least byte limit under which one thread opens the file.
int64_t least_limit_that_opens(const std::string &path) {
  int64_t refused = 0;
  int64_t opens = int64_t{1} << 30;
  while (opens - refused > 1) {
    const int64_t middle = refused + (opens - refused) / 2;
    (playthrough_under_limit(path, middle, 1).front() == "open 1" ? opens : refused) = middle;
  }
  return opens;
}

// Every limit one thread opens and plays under, workers open and play
// under alike, fewer of them or none. Just above the least limit that opens
// no worker fits: the workers' own memory was once charged before the
// handle's pictures there, and such opens were refused. The larger picture
// is one the automatic count gives workers.
TEST_F(WorkerThreads, EveryByteLimitAsOnOneThread) {
  for (const uint32_t side : {1U, 256U}) {
    Animation a;
    a.width = side;
    a.height = side;
    a.colorType = 6;
    for (uint8_t i = 0; i < 3; ++i) {
      a.frames.push_back(solid_frame(a, side, side, {static_cast<uint8_t>(60 * i), 9, 99, 200}));
    }
    const std::string path = dir_.write("limit.png", encode_apng(a));
    const int64_t least = least_limit_that_opens(path);
    for (int64_t limit = least - 31; limit < least + 40000; limit += 31) {
      const Log alone = playthrough_under_limit(path, limit, 1);
      for (const int32_t threads : {2, 4, 0}) {
        ASSERT_EQ(alone, playthrough_under_limit(path, limit, threads))
            << side << "x" << side << " under " << limit << " bytes with " << threads << " threads";
      }
    }
  }
}

#if defined(__linux__)
std::size_t threads_of_process() {
  std::size_t count = 0;
  DIR *tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  while (const dirent *entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
}

// A byte limit too small for every worker's frames takes fewer workers, or
// none, with the same results.
TEST_F(WorkerThreads, TheByteLimitTakesFewerWorkers) {
  const std::string path = dir_.write("long.png", encode_apng(long_animation()));
  const std::size_t before = threads_of_process();
  std::vector<std::size_t> counts;
  for (int64_t limit = 300 * 1024; limit <= 3 * 1024 * 1024; limit += 150 * 1024) {
    ApngOpenOptions options;
    apiApngInitOptions(&options, sizeof options);
    options.path = path.c_str();
    options.maxBytes = limit;
    options.threads = 8;
    ApngHandle *handle = nullptr;
    ASSERT_EQ(ZOETRA_OK, apiApngOpen(&options, &handle)) << limit;
    counts.push_back(threads_of_process() - before);
    int32_t last = 0;
    const auto frames = zoetra::testing::read_all(handle, 0, &last);
    EXPECT_EQ(ZOETRA_END, last) << limit;
    apiApngClose(handle);
    options.threads = 1;
    ASSERT_EQ(ZOETRA_OK, apiApngOpen(&options, &handle)) << limit;
    const auto alone = zoetra::testing::read_all(handle, 0, &last);
    apiApngClose(handle);
    ASSERT_EQ(alone.size(), frames.size()) << limit;
    for (std::size_t i = 0; i < alone.size(); ++i) {
      EXPECT_EQ(alone[i].pixels, frames[i].pixels) << limit << " frame " << i;
      EXPECT_EQ(alone[i].pts, frames[i].pts) << limit << " frame " << i;
    }
  }
  EXPECT_EQ(0U, counts.front());
  EXPECT_EQ(7U, counts.back());
  EXPECT_TRUE(
      std::any_of(counts.begin(), counts.end(), [](std::size_t n) { return n > 0 && n < 7; }));
}

TEST_F(WorkerThreads, NoneOutliveTheirHandle) {
  const std::string path = dir_.write("long.png", encode_apng(long_animation()));
  const std::size_t before = threads_of_process();
  for (int round = 0; round < 3; ++round) {
    ApngOpenOptions options;
    apiApngInitOptions(&options, sizeof options);
    options.path = path.c_str();
    options.threads = 8;
    ApngHandle *handle = nullptr;
    ASSERT_EQ(ZOETRA_OK, apiApngOpen(&options, &handle));
    EXPECT_EQ(before + 7, threads_of_process());
    // Closed in the middle of work ahead, and at once.
    const uint8_t *pixels = nullptr;
    int64_t pts = 0;
    if (round > 0) {
      EXPECT_EQ(ZOETRA_OK, apiApngReadNextFrameView(handle, &pixels, &pts, 0));
    }
    ASSERT_EQ(ZOETRA_OK, apiApngClose(handle));
    EXPECT_EQ(before, threads_of_process());
  }
}
#endif

}  // namespace
