// Opening through apiApngOpen: a path, the host's memory and the host's own
// stream deliver the frames and time stamps apiApngLoad delivers; a stream
// that hands over a few bytes at a time, fails part-way or cannot seek ends
// with a clean status where it fails, and never with a wrong frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog.h"
#include "host_stream.h"
#include "open_helpers.h"
#include "playback_helpers.h"

namespace zoetra::testing {
namespace {

using namespace fixtures;

// The handle is null when the open failed, so tests look at status before they use it.
struct Opened {
  int32_t status = ZOETRA_OK;
  Handle handle;
};

// The options come by value, so a caller can edit its own copy and open again. A null result is
// wrapped too, and a successful open is owned by the returned Handle, which closes it at the end
// of its scope.
Opened open_with(ApngOpenOptions options) {
  ApngHandle *h = nullptr;
  const int32_t status = apiApngOpen(&options, &h);
  return {status, Handle(h)};
}

// The check is an EXPECT because a gtest ASSERT returns without a value, which this function
// cannot do.
ApngOpenOptions defaults() {
  ApngOpenOptions o;
  EXPECT_EQ(apiApngInitOptions(&o, sizeof o), ZOETRA_OK);
  return o;
}

// The ending is the status that stopped the reading, which tells a complete playthrough from one
// cut off by an error.
struct Played {
  std::vector<DeliveredFrame> frames;
  int32_t ending = ZOETRA_OK;
};

// Reads on from wherever the handle stands and does not rewind first, so a second full playthrough
// needs a seek to the start before it.
Played play_handle(ApngHandle *h) {
  Played p;
  p.frames = read_all(h, 0, &p.ending);
  return p;
}

TEST(HostOpen, EveryInputDeliversTheFramesOfApngLoad) {
  TempDir dir;
  struct Input {
    const char *name;
    int32_t chunk;  // 0: not a stream
    bool seekable;
    bool sized;
    bool memory;
  };
  // The streams range from unrestricted reads down to one byte a read. The odd sizes 5 and 7 make
  // reads end in the middle of chunk headers and numbers.
  const Input inputs[] = {
      {"path", 0, true, true, false},
      {"memory", 0, true, true, true},
      {"stream", INT32_MAX, true, true, false},
      {"stream, a byte a read", 1, true, true, false},
      {"stream, no size", 7, true, false, false},
      {"stream, forwards only", 5, false, false, false},
  };
  std::vector<std::pair<std::string, Bytes>> files;
  for (const NamedAnimation &f : all_fixtures())
    files.emplace_back(f.name, encode_apng(f.animation));
#ifdef ZOETRA_SAMPLE
  files.emplace_back("sample", read_file(ZOETRA_SAMPLE));
#endif
  for (const auto &[name, bytes] : files) {
    const std::string path = dir.write(name + ".png", bytes);
    Handle reference(apiApngLoad(path.c_str(), 0, nullptr, nullptr));
    ASSERT_NE(reference, nullptr) << name;
    // The reference plays to its end here, so it has to be moved by a seek before it can be
    // compared again further down.
    const Played expected = play_handle(reference.get());
    ASSERT_EQ(expected.ending, ZOETRA_END) << name;
    for (const Input &in : inputs) {
      SCOPED_TRACE(name + ", " + in.name);
      // Built for every row but used only when chunk is not 0. It is declared before the opened
      // handle, so it is destroyed after it: the options point at the stream for as long as the
      // handle reads.
      HostStream stream{&bytes, in.chunk, in.seekable, in.sized};
      ApngOpenOptions options = in.chunk != 0 ? stream.options() : defaults();
      if (in.chunk == 0 && in.memory) {
        options.data = bytes.data();
        options.dataSize = bytes.size();
      } else if (in.chunk == 0) {
        options.path = path.c_str();
      }
      Opened o = open_with(options);
      ASSERT_EQ(o.status, ZOETRA_OK) << apiApngStatusText(o.status);
      const Played got = play_handle(o.handle.get());
      expect_same_frames(got.frames, expected.frames);
      EXPECT_EQ(got.ending, ZOETRA_END);
      // A stream that only goes forwards has been used up by now and cannot be sent back for the
      // checks below.
      if (!in.seekable) continue;
      // Rewinding and seeking read the host's stream again.
      ASSERT_EQ(apiApngSeekFrame(o.handle.get()), ZOETRA_OK);
      expect_same_frames(play_handle(o.handle.get()).frames, expected.frames);
      // A frame's pts is the time it ends, so the pts before the middle frame is where that frame
      // starts. With 6 frames, middle is 3 and the time is frame 2's pts; with a single frame,
      // middle is 0 and the time is 0.
      const std::size_t middle = expected.frames.size() / 2;
      const int64_t time = middle == 0 ? 0 : expected.frames[middle - 1].pts;
      ASSERT_EQ(apiApngSeekTime(o.handle.get(), time, nullptr, nullptr), ZOETRA_OK);
      // The reference seeks to the same time, so both handles play the same remaining frames and
      // are compared from there.
      ASSERT_EQ(apiApngSeekTime(reference.get(), time, nullptr, nullptr), ZOETRA_OK);
      expect_same_frames(play_handle(o.handle.get()).frames, play_handle(reference.get()).frames);
    }
  }
}

// A read that fails, at any point of a playthrough, either refuses the open
// as the host's failure or ends the frames there; the frames before are
// right. Failing seeks likewise.
TEST(HostOpen, StreamThatFailsAtAnyPointStopsCleanly) {
  for (const Animation &a :
       {rgba_animation(8), hidden_default_image_animation(), interlaced_animation()}) {
    const Bytes bytes = encode_apng(a);
    // The intact file's pictures, played from memory so that no host stream has a part in what
    // counts as right.
    const std::vector<std::vector<uint8_t>> expected = [&] {
      std::vector<std::vector<uint8_t>> pictures;
      Handle h(apiApngLoadMemory(bytes.data(), bytes.size(), 0, nullptr, nullptr));
      for (const DeliveredFrame &f : read_all(h.get(), 0)) pictures.push_back(f.pixels);
      return pictures;
    }();
    for (const bool seekable : {true, false}) {
      // A run without failures counts the reads. It hands over 3 bytes a read like the failing
      // streams below, or the count would not match their reads.
      HostStream counting{&bytes, 3, seekable};
      {
        Opened o = open_with(counting.options());
        ASSERT_EQ(o.status, ZOETRA_OK);
        play_handle(o.handle.get());
      }
      const int64_t reads = counting.reads;
      // With hardly any reads the sweep below would pass while testing almost nothing.
      ASSERT_GT(reads, 10);
      // One complete open and playthrough for each position of the failing read, from the first
      // read up to the full count.
      for (int64_t failAt = 0; failAt <= reads; ++failAt) {
        SCOPED_TRACE((seekable ? "seekable, read " : "forwards only, read ") +
                     std::to_string(failAt));
        HostStream stream{&bytes, 3, seekable};
        stream.failReadAt = failAt;
        Opened o = open_with(stream.options());
        if (o.status != ZOETRA_OK) {
          EXPECT_EQ(o.status, ZOETRA_OPEN_READ_FAILED) << apiApngStatusText(o.status);
          continue;
        }
        const Played p = play_handle(o.handle.get());
        // Fatal, because the loop below indexes expected by the number of frames delivered.
        ASSERT_LE(p.frames.size(), expected.size());
        for (std::size_t i = 0; i < p.frames.size(); ++i)
          EXPECT_EQ(p.frames[i].pixels, expected[i]);
        // An error is demanded only when frames are missing: a read that fails after the last
        // picture was delivered, or a failure that is never reached, costs no frame.
        if (p.frames.size() < expected.size()) {
          EXPECT_EQ(p.ending, ZOETRA_READ_DECODE_ERROR);
        }
      }
    }
    // Counts the seeks of an open, two playthroughs and the rewind between them, so the sweep also
    // reaches seeks made for the rewind and the replay.
    HostStream counting{&bytes};
    {
      Opened o = open_with(counting.options());
      play_handle(o.handle.get());
      apiApngSeekFrame(o.handle.get());
      play_handle(o.handle.get());
    }
    for (int64_t failAt = 0; failAt <= counting.seeks; ++failAt) {
      SCOPED_TRACE("seek " + std::to_string(failAt));
      HostStream stream{&bytes};
      stream.failSeekAt = failAt;
      Opened o = open_with(stream.options());
      if (o.status != ZOETRA_OK) {
        EXPECT_EQ(o.status, ZOETRA_OPEN_SEEK_FAILED) << apiApngStatusText(o.status);
        continue;
      }
      // The second pass plays again after the rewind. Either pass may come up short, but what it
      // delivers must match from the first frame on.
      for (int pass = 0; pass < 2; ++pass) {
        const Played p = play_handle(o.handle.get());
        ASSERT_LE(p.frames.size(), expected.size());
        for (std::size_t i = 0; i < p.frames.size(); ++i)
          EXPECT_EQ(p.frames[i].pixels, expected[i]);
        // The rewind itself must report success whichever seek was told to fail; a failing host
        // seek may show only as missing frames in a pass.
        EXPECT_EQ(apiApngSeekFrame(o.handle.get()), ZOETRA_OK);
      }
    }
  }
}

// A file cut short, through a stream that refuses to seek past its end and
// does not tell its size: the frames before the cut, as from memory.
TEST(HostOpen, CutFileThroughAStreamThatWillNotSeekPastItsEnd) {
  Animation a;
  a.width = 160;
  a.height = 160;
  // Frames of noise, whose data the walk seeks over.
  uint32_t noise = 1;
  // The pattern's pixels are all overwritten. Noise hardly compresses, so each frame's data stays
  // large. The generator runs on from frame to frame, which gives each its own picture.
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    Frame f = pattern_frame(a, 160, 160, seed);
    // The multiplication wraps at 32 bits, and the top byte is taken because the low bits of such
    // a generator repeat quickly. From 1 the first state is 1103527590, whose top byte is 65.
    for (uint8_t &byte : f.pixels)
      byte = static_cast<uint8_t>((noise = noise * 1103515245U + 12345U) >> 24);
    a.frames.push_back(f);
  }
  // The cut lies in frame 2, counted from 0, so frames 0 and 1 are whole.
  const Bytes cut = truncated_in_frame(encode_apng(a), 2);
  Handle reference(apiApngLoadMemory(cut.data(), cut.size(), 0, nullptr, nullptr));
  ASSERT_NE(reference, nullptr);
  const Played expected = play_handle(reference.get());
  ASSERT_EQ(expected.frames.size(), 2U);
  HostStream stream{&cut, INT32_MAX, true, false};
  stream.refusesPastEnd = true;
  Opened o = open_with(stream.options());
  ASSERT_EQ(o.status, ZOETRA_OK) << apiApngStatusText(o.status);
  // Proves that a seek past the end was really tried and refused; without one the test would pass
  // without touching the case it is for.
  EXPECT_GT(stream.seeksRefused, 0);
  const Played got = play_handle(o.handle.get());
  expect_same_frames(got.frames, expected.frames);
  EXPECT_EQ(got.ending, ZOETRA_READ_DECODE_ERROR);
}

// Without a seek callback the stream is read once, forwards: the timeline
// grows as frames are read, and going back is refused with the handle left
// where it was.
TEST(HostOpen, ForwardOnlyStreamNeverGoesBack) {
  const Animation a = mixed_delays_animation();
  const Bytes bytes = encode_apng(a);
  Handle reference(apiApngLoadMemory(bytes.data(), bytes.size(), 0, nullptr, nullptr));
  const auto expected = read_all(reference.get(), 0);
  ASSERT_EQ(expected.size(), 6U);

  HostStream stream{&bytes, 4, false, false};
  Opened o = open_with(stream.options());
  ASSERT_EQ(o.status, ZOETRA_OK);
  ApngHandle *h = o.handle.get();
  // The frame count is known before any frame is read, unlike the delays, which are learned on the
  // way.
  EXPECT_EQ(apiApngGetFrames(h), 6);
  // Nothing has moved yet: a rewind or a seek to the start stays.
  EXPECT_EQ(apiApngSeekFrame(h), ZOETRA_OK);
  EXPECT_EQ(apiApngSeekTime(h, 0, nullptr, nullptr), ZOETRA_OK);
  // Frame 5 exists, but the stream has not been read that far, so its delay is still a bad index.
  EXPECT_EQ(apiApngGetFrameDelay(h, 5), ZOETRA_DELAY_BAD_INDEX);

  // Reads one frame and compares it with the reference. After each refused seek below, the next
  // call shows that the position did not move. A failed ASSERT in here leaves only the lambda, not
  // the test.
  auto next = [&](std::size_t i) {
    std::vector<uint8_t> picture(expected[0].pixels.size());
    int32_t size = static_cast<int32_t>(picture.size());
    int64_t pts = 0;
    ASSERT_EQ(apiApngReadNextFrame(h, picture.data(), &size, &pts, 0), ZOETRA_OK) << i;
    EXPECT_EQ(picture, expected[i].pixels) << i;
    EXPECT_EQ(pts, expected[i].pts) << i;
  };
  next(0);
  next(1);
  EXPECT_EQ(apiApngSeekFrame(h), ZOETRA_SEEK_NOT_SEEKABLE);
  next(2);
  EXPECT_EQ(apiApngSeekTime(h, 0, nullptr, nullptr), ZOETRA_SEEK_TIME_NOT_SEEKABLE);
  // Seeking is refused towards later times as well, not just backwards.
  EXPECT_EQ(apiApngSeekTime(h, expected[5].pts, nullptr, nullptr), ZOETRA_SEEK_TIME_NOT_SEEKABLE);
  next(3);
  next(4);
  next(5);
  // The durations can agree only now that the last frame has been read.
  EXPECT_EQ(apiApngGetDuration(h), apiApngGetDuration(reference.get()));
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(apiApngGetFrameDelay(h, i), apiApngGetFrameDelay(reference.get(), i));
  }
}

int32_t read_one(ApngHandle *h) {
  const uint8_t *pixels = nullptr;
  return apiApngReadNextFrameView(h, &pixels, nullptr, 0);
}

// A seek to the frame that comes next anyway needs no going back: on a
// stream without seek its control is read ahead, when it was not read yet,
// to tell whether that frame is on screen at the time, and the read after
// the seek delivers it. A time in a frame before or after it is refused,
// the handle left where it was; once every frame was read, a time past them
// needs nothing to move. Frame 3 has no delay, so it is never on screen.
TEST(HostOpen, ForwardOnlyStreamSeeksToTheFrameThatComesNext) {
  const Bytes bytes = encode_apng(mixed_delays_animation());
  Handle reference(apiApngLoadMemory(bytes.data(), bytes.size(), 0, nullptr, nullptr));
  const auto expected = read_all(reference.get(), 0);
  ASSERT_EQ(expected.size(), 6U);
  const int64_t duration = expected.back().pts;
  for (std::size_t read = 0; read <= expected.size(); ++read) {
    // The next frame is on screen from `start` up to just before `end`.
    const int64_t start = read == 0 ? 0 : expected[read - 1].pts;
    const int64_t end = read < expected.size() ? expected[read].pts : INT64_MAX;
    for (const int64_t time : {start - 1, start, start + (end - start) / 2, end - 1, end}) {
      if (time == INT64_MAX || (read == expected.size() && time == end - 1)) continue;
      SCOPED_TRACE("after " + std::to_string(read) + " frames, a seek to " + std::to_string(time));
      HostStream stream{&bytes, 4, false, false};
      Opened o = open_with(stream.options());
      ASSERT_EQ(o.status, ZOETRA_OK);
      ApngHandle *h = o.handle.get();
      for (std::size_t i = 0; i < read; ++i) ASSERT_EQ(read_one(h), ZOETRA_OK) << i;
      const bool onScreen = (start <= time && time < end) || (read == 0 && time <= 0);
      EXPECT_EQ(apiApngSeekTime(h, time, nullptr, nullptr),
                onScreen ? ZOETRA_OK : ZOETRA_SEEK_TIME_NOT_SEEKABLE);
      int32_t last = ZOETRA_OK;
      const auto rest = read_all(h, 0, &last);
      EXPECT_EQ(last, ZOETRA_END);
      ASSERT_EQ(rest.size(), expected.size() - read);
      for (std::size_t i = 0; i < rest.size(); ++i) {
        EXPECT_EQ(rest[i].pixels, expected[read + i].pixels) << read + i;
        EXPECT_EQ(rest[i].pts, expected[read + i].pts) << read + i;
      }
      if (read == expected.size()) {
        const uint8_t *pixels = nullptr;
        int64_t pts = -1;
        EXPECT_EQ(apiApngReadNextFrameView(h, &pixels, &pts, 0), ZOETRA_END);
        EXPECT_EQ(pts, duration);
      }
    }
  }
}

// A frame control cut short, read ahead by a seek on a stream without seek,
// ends the index there as on a stream with seek: the seek to that frame
// holds, and the read after it reports the damage.
TEST(HostOpen, ForwardOnlyStreamSeekToACutFrameControl) {
  const Bytes whole = encode_apng(mixed_delays_animation());
  std::size_t controls = 0;
  std::size_t cutAt = 0;
  for (const Chunk &c : list_chunks(whole)) {
    if (c.type == "fcTL" && controls++ == 2) cutAt = c.offset + 14;
  }
  ASSERT_GT(cutAt, 0U);
  const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cutAt));
  for (const bool seekable : {true, false}) {
    SCOPED_TRACE(seekable ? "with seek" : "without seek");
    HostStream stream{&cut, 4, seekable, false};
    Opened o = open_with(stream.options());
    ASSERT_EQ(o.status, ZOETRA_OK);
    ApngHandle *h = o.handle.get();
    ASSERT_EQ(read_one(h), ZOETRA_OK);
    ASSERT_EQ(read_one(h), ZOETRA_OK);
    EXPECT_EQ(apiApngSeekTime(h, 600000 + 1, nullptr, nullptr), ZOETRA_OK);
    int32_t last = ZOETRA_OK;
    EXPECT_TRUE(read_all(h, 0, &last).empty());
    EXPECT_EQ(last, ZOETRA_READ_DECODE_ERROR);
  }
}

// A stream without seek is never walked ahead, so an endless run of chunks
// would keep it reading: the byte limit bounds what it reads from one frame
// control to the next.
TEST(HostOpen, EndlessStreamWithoutSeekEndsAtTheByteLimit) {
  Bytes endless = encode_apng(rgba_animation(8));
  const Bytes text = make_chunk("tEXt", Bytes{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'});
  // 8 bytes of signature, 12 + 13 for IHDR and 12 + 8 for acTL make 53. What follows is text
  // chunks of 21 bytes each, so no frame control ever comes.
  endless.resize(8 + 25 + 20);  // signature, IHDR, acTL
  while (endless.size() < 200000) endless.insert(endless.end(), text.begin(), text.end());
  HostStream stream{&endless, INT32_MAX, false};
  ApngOpenOptions options = stream.options();
  options.maxBytes = 100000;
  EXPECT_EQ(open_with(options).status, ZOETRA_OPEN_STREAM_OVER_LIMIT);
  // Reading may overshoot the limit by a buffer's worth, but must stop far short of the roughly
  // 200,000 bytes on offer.
  EXPECT_LE(stream.position, 100000U + 4096U);
  options.maxBytes = 0;  // no limit: the stream's end is the end
  // The first stream has been read from and cannot go back, so the second open needs a fresh one.
  HostStream again{&endless, INT32_MAX, false};
  options.streamContext = &again;
  EXPECT_EQ(open_with(options).status, ZOETRA_OPEN_TRUNCATED);
}

TEST(HostOpen, OptionsAreCheckedInOrder) {
  ApngOpenOptions o = defaults();
  EXPECT_EQ(o.structSize, sizeof o);
  EXPECT_EQ(o.path, nullptr);
  EXPECT_EQ(o.data, nullptr);
  EXPECT_EQ(o.read, nullptr);
  EXPECT_EQ(o.trace, nullptr);
  EXPECT_EQ(o.startTime, 0);
  EXPECT_EQ(o.maxPixels, ZOETRA_DEFAULT_MAX_PIXELS);
  EXPECT_EQ(o.maxFrames, ZOETRA_DEFAULT_MAX_FRAMES);
  EXPECT_EQ(o.maxBytes, ZOETRA_DEFAULT_MAX_BYTES);
  EXPECT_EQ(o.threads, 1);
  EXPECT_EQ(apiApngInitOptions(nullptr, sizeof o), ZOETRA_OPTIONS_NULL);
  EXPECT_EQ(apiApngInitOptions(&o, sizeof o - 1), ZOETRA_OPTIONS_BAD_SIZE);
  EXPECT_EQ(apiApngInitOptions(&o, 0), ZOETRA_OPTIONS_BAD_SIZE);

  const Bytes bytes = encode_apng(rgba_animation(8));
  // Any address that is not null will do, as it is never dereferenced; it makes the null check
  // after the first failure mean something.
  ApngHandle *h = reinterpret_cast<ApngHandle *>(&o);  // overwritten with null on failure
  // Starts from valid options with memory input and lets the edit break one thing. The edit is a
  // plain function pointer, so the lambdas passed in cannot capture and are handed the bytes as an
  // argument.
  auto status = [&](void (*edit)(ApngOpenOptions &, const Bytes &), ApngHandle **out) {
    ApngOpenOptions options = defaults();
    options.data = bytes.data();
    options.dataSize = bytes.size();
    edit(options, bytes);
    return apiApngOpen(&options, out);
  };
  EXPECT_EQ(apiApngOpen(nullptr, nullptr), ZOETRA_OPEN_NULL_OPTIONS);
  // The null handle pointer is a second mistake here and in the next case. The expected statuses
  // show that the options' size and the input are checked before it.
  EXPECT_EQ(status([](ApngOpenOptions &x, const Bytes &) { x.structSize = 8; }, nullptr),
            ZOETRA_OPEN_BAD_OPTIONS_SIZE);
  EXPECT_EQ(status([](ApngOpenOptions &x, const Bytes &) { x.data = nullptr; }, nullptr),
            ZOETRA_OPEN_NO_INPUT);
  EXPECT_EQ(status([](ApngOpenOptions &x, const Bytes &) { x.path = "a.png"; }, &h),
            ZOETRA_OPEN_TWO_INPUTS);
  EXPECT_EQ(h, nullptr);
  // A read callback counts as an input of its own, so together with the memory already set there
  // are two.
  EXPECT_EQ(status([](ApngOpenOptions &x, const Bytes &) { x.read = HostStream::read; }, &h),
            ZOETRA_OPEN_TWO_INPUTS);
  EXPECT_EQ(status([](ApngOpenOptions &x, const Bytes &) { x.maxPixels = -1; }, &h),
            ZOETRA_OPEN_BAD_MAX_PIXELS);
  EXPECT_EQ(status([](ApngOpenOptions &x, const Bytes &) { x.maxFrames = -1; }, &h),
            ZOETRA_OPEN_BAD_MAX_FRAMES);
  EXPECT_EQ(status([](ApngOpenOptions &x, const Bytes &) { x.maxBytes = -1; }, &h),
            ZOETRA_OPEN_BAD_MAX_BYTES);
  EXPECT_EQ(status([](ApngOpenOptions &x, const Bytes &) { x.threads = -1; }, &h),
            ZOETRA_OPEN_BAD_THREADS);
  // With nothing else wrong, the null handle pointer is finally what gets reported.
  EXPECT_EQ(status([](ApngOpenOptions &, const Bytes &) {}, nullptr), ZOETRA_OPEN_NULL_HANDLE);
  EXPECT_EQ(status([](ApngOpenOptions &, const Bytes &) {}, &h), ZOETRA_OK);
  EXPECT_NE(h, nullptr);
  // This handle came from apiApngOpen directly and no Handle owns it.
  apiApngClose(h);
}

// The start time and stop callback of apiApngLoad, with their own reasons
// for refusing.
TEST(HostOpen, StartTimeRefusalsHaveTheirReasons) {
  const Bytes bytes = encode_apng(rgba_animation(8));  // three frames
  // The cut lies in frame 1, counted from 0, so only the first frame is whole.
  const Bytes cut = truncated_in_frame(bytes, 1);
  struct Case {
    const Bytes *file;
    int64_t startTime;
    int32_t status;
  };
  // 176,000 can be reached in the whole file, and 264,001 is one past three times 88,000. In the
  // cut file 176,000 lies beyond the damage, so the refusal is a decode error and not a start past
  // the end.
  for (const Case &c :
       {Case{&bytes, 88000 * 2, ZOETRA_OK}, Case{&bytes, 88000 * 3 + 1, ZOETRA_OPEN_START_PAST_END},
        Case{&cut, 88000 * 2, ZOETRA_OPEN_START_DECODE_ERROR}}) {
    ApngOpenOptions options = defaults();
    options.data = c.file->data();
    options.dataSize = c.file->size();
    options.startTime = c.startTime;
    Opened o = open_with(options);
    EXPECT_EQ(o.status, c.status) << c.startTime << ": " << apiApngStatusText(o.status);
  }
}

TEST(HostOpen, MissingAndUnreadableFiles) {
  TempDir dir;
  ApngOpenOptions options = defaults();
  // Kept in a named string because the options hold only a raw pointer, which must stay valid
  // until the open.
  const std::string missing = dir.path("nowhere.png");
  options.path = missing.c_str();
  EXPECT_EQ(open_with(options).status, ZOETRA_OPEN_FILE_MISSING);
  // An empty name gives the directory itself: it exists but cannot be read as a file, which has a
  // status apart from a missing one.
  const std::string directory = dir.path("");
  options.path = directory.c_str();
  EXPECT_EQ(open_with(options).status, ZOETRA_OPEN_FILE_UNREADABLE);
}

}  // namespace
}  // namespace zoetra::testing
