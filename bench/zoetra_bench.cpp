// Zoetra against the libpng floor and the inflater's own time: one run,
// one table per question.
//
//   zoetra_bench [FILE...]  the full corpus, and the files named (such as
//                           ffmpeg's, bench/ffmpeg_files.sh), timed
//   zoetra_bench --smoke    a tiny corpus, every path once, nothing timed;
//                           fails only if a path stops working
//
// The library prints a trace line per frame to stdout; stdout is sent to
// /dev/null for the whole run (the printing stays part of the measured cost)
// and the tables go to the original standard output.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "apng_writer.h"
#include "corpus.h"
#include "floor.h"
#include "inflater_floor.h"
#include "zoetra.h"

namespace zoetra::bench {
namespace {

// In microseconds. Frame n starts at n * 88000 for the calls that take a time, so frame 5 is asked
// for as 440000.
constexpr int64_t kNominalFrame = 88000;

// The original standard output, duplicated by main before stdout goes to /dev/null. Both check and
// the tables write here, so it has to be set before run is called.
std::FILE *g_report = nullptr;
// Set by check and not cleared again; run turns it into the exit code.
bool g_failed = false;

// Notes a failure and carries on, so that one run can report several. Many calls sit inside timed
// work, where building the message is part of the time even when the check passes.
void check(bool ok, const std::string &what) {
  if (!ok) {
    std::fprintf(g_report, "FAILED: %s\n", what.c_str());
    g_failed = true;
  }
}

// Uses the steady clock, so an adjustment of the system time during a run cannot distort a result.
double seconds_of(const std::function<void()> &work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sorts its own copy, leaving the caller's order alone, and needs at least one value. {3, 1, 2}
// gives 2; {4, 1, 3, 2} gives the mean of the middle two, 2.5.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs every variant once per round, interleaved and in alternating order
// so that drift in the machine's speed and cache warmth affect all alike,
// and returns each variant's median.
std::vector<double> race(const std::vector<std::function<void()>> &variants, int rounds) {
  // Indexed by variant, so the result has the order of `variants` whatever order they ran in.
  // `rounds` has to be at least 1, as median cannot take an empty list.
  std::vector<std::vector<double>> times(variants.size());
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t i = 0; i < variants.size(); ++i) {
      // With three variants, even rounds run 0, 1, 2 and odd rounds 2, 1, 0.
      const std::size_t v = r % 2 == 0 ? i : variants.size() - 1 - i;
      times[v].push_back(seconds_of(variants[v]));
    }
  }
  std::vector<double> medians;
  for (const auto &t : times) medians.push_back(median(t));
  return medians;
}

// Enough rounds for about `budget` seconds of the slowest variant, within bounds.
int rounds_for(double once, double budget, int least, int most) {
  // A reading of zero would divide by zero below; work that short gets the upper bound. Otherwise
  // a 4 s budget at 0.05 s a pass gives 80 rounds, while at 1 s a pass the quotient 4 is raised to
  // `least`, so slow files can overrun the budget.
  if (once <= 0) return most;
  return std::clamp(static_cast<int>(budget / once), least, most);
}

// All zeros stand for a file that did not open, and bytes and channels then give 0 too. Pitch is
// the bytes in a row, so a width of 640 with a pitch of 1920 means 3 channels.
struct Geometry {
  int32_t width = 0, height = 0, pitch = 0, frames = 0;
  std::size_t bytes() const {
    return static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height);
  }
  int32_t channels() const { return width == 0 ? 0 : pitch / width; }
};

// Opens the file just to ask for its size and frame count. A failed open returns the zero
// geometry, which run recognises by its frame count of 0.
Geometry geometry_of(const std::string &path) {
  Geometry g;
  ApngHandle *h = apiApngLoad(path.c_str(), 0, nullptr, nullptr);
  if (h == nullptr) return g;
  g = {apiApngGetWidth(h), apiApngGetHeight(h), apiApngGetPitch(h), apiApngGetFrames(h)};
  apiApngClose(h);
  return g;
}

// Reads up to `limit` frames into the host buffer; the frames read.
int32_t read_frames(ApngHandle *h, std::vector<uint8_t> &host, int32_t limit) {
  int32_t n = 0;
  while (n < limit) {
    // Passed by address, so it is set to the full capacity again before each call rather than
    // trusting what the last call left in it.
    auto size = static_cast<int32_t>(host.size());
    int64_t pts = 0;
    // The end of the animation and an error both stop the loop here; callers tell them apart by
    // comparing the count with the one they expect.
    if (apiApngReadNextFrame(h, host.data(), &size, &pts, 0) != ZOETRA_OK) break;
    ++n;
  }
  return n;
}

// What a host does to play a file once: open, every frame, close.
int32_t zoetra_playthrough(const std::string &path, std::vector<uint8_t> &host, bool bgra) {
  ApngHandle *h = apiApngLoad(path.c_str(), 0, nullptr, nullptr);
  // No file has -1 frames, so a failed open fails the caller's comparison without a separate test.
  if (h == nullptr) return -1;
  // The channel order is chosen before the first frame is read, so it holds for the whole
  // playthrough.
  if (bgra) apiApngSetBGRAFormat(h);
  const int32_t n = read_frames(h, host, INT32_MAX);
  apiApngClose(h);
  return n;
}

// The same with the view read: every frame looked at in place, nothing copied.
int32_t zoetra_view_playthrough(const std::string &path, bool bgra) {
  ApngHandle *h = apiApngLoad(path.c_str(), 0, nullptr, nullptr);
  if (h == nullptr) return -1;
  if (bgra) apiApngSetBGRAFormat(h);
  int32_t n = 0;
  // Receives the address of the library's picture. The pixels are not read here, so the time holds
  // no work of the host's on them.
  const uint8_t *pixels = nullptr;
  int64_t pts = 0;
  while (apiApngReadNextFrameView(h, &pixels, &pts, 0) == ZOETRA_OK) ++n;
  apiApngClose(h);
  return n;
}

// The host's stream over bytes in memory: the callbacks' own work is the
// copy a memory input makes too.
struct MemoryStream {
  // Borrowed: the bytes have to outlive the handle that reads through this stream.
  const fixtures::Bytes *bytes = nullptr;
  std::size_t position = 0;

  static int32_t ZOETRA_CALL read(void *context, uint8_t *dest, int32_t wanted) {
    auto *s = static_cast<MemoryStream *>(context);
    // Clips the request to what is left. With 10 bytes in all and the position at 8, a request for
    // 4 returns 2 and the next one returns 0, which marks the end.
    const std::size_t n =
        std::min(static_cast<std::size_t>(wanted), s->bytes->size() - s->position);
    std::memcpy(dest, s->bytes->data() + s->position, n);
    s->position += n;
    return static_cast<int32_t>(n);
  }
  // The offset counts from the start of the bytes, not from the current position.
  static int32_t ZOETRA_CALL seek(void *context, int64_t offset) {
    static_cast<MemoryStream *>(context)->position = static_cast<std::size_t>(offset);
    return 0;
  }
};

// Opens the bytes through apiApngOpen: from memory, or through the stream's
// callbacks (with or without its seek callback), and views every frame
// unless `openOnly`.
int32_t open_and_view(const fixtures::Bytes &bytes, int input, bool openOnly) {
  // measure_inputs passes these as plain 0, 1 and 2, so their order here has to match its calls.
  enum { kMemory, kStream, kForwards };
  // Declared ahead of the handle and alive until after the close, since the library keeps calling
  // back with its address while frames are read.
  MemoryStream stream{&bytes};
  ApngOpenOptions options;
  // Runs before any field is set; the fields not assigned below keep what this call gives them.
  apiApngInitOptions(&options, sizeof options);
  if (input == kMemory) {
    options.data = bytes.data();
    options.dataSize = bytes.size();
  } else {
    options.read = MemoryStream::read;
    // A null seek callback makes the input forwards-only, the case reported as "forwards".
    options.seek = input == kStream ? MemoryStream::seek : nullptr;
    options.streamContext = &stream;
  }
  ApngHandle *h = nullptr;
  if (apiApngOpen(&options, &h) != ZOETRA_OK) return -1;
  // Stays 0 when only opening, which is what the opening check expects; -1 remains the sign of a
  // failed open.
  int32_t n = 0;
  const uint8_t *pixels = nullptr;
  int64_t pts = 0;
  while (!openOnly && apiApngReadNextFrameView(h, &pixels, &pts, 0) == ZOETRA_OK) ++n;
  apiApngClose(h);
  return n;
}

// A playthrough through apiApngOpen in the layout `pixels` (no trace sink,
// so nothing printed): every frame copied into the host buffer (large
// enough for any layout), or looked at in place.
int32_t layout_playthrough(const std::string &path, int32_t pixels, bool view,
                           std::vector<uint8_t> &host) {
  ApngOpenOptions options;
  apiApngInitOptions(&options, sizeof options);
  options.path = path.c_str();
  options.pixels = pixels;
  ApngHandle *h = nullptr;
  if (apiApngOpen(&options, &h) != ZOETRA_OK) return -1;
  int32_t n = 0;
  // Both ways count the frames delivered, so the caller can hold either against the same expected
  // number.
  if (view) {
    const uint8_t *pixelsOut = nullptr;
    int64_t pts = 0;
    while (apiApngReadNextFrameView(h, &pixelsOut, &pts, 0) == ZOETRA_OK) ++n;
  } else {
    n = read_frames(h, host, INT32_MAX);
  }
  apiApngClose(h);
  return n;
}

// Sets the order of the rows in the layout table. An addition here also needs a case in
// layout_name and a target in print_layouts, and has to fit the 8 bytes a pixel that
// measure_layouts allocates.
constexpr int32_t kFixedLayouts[] = {ZOETRA_PIXELS_RGBA, ZOETRA_PIXELS_BGRA,
                                     ZOETRA_PIXELS_RGBA_PREMULTIPLIED,
                                     ZOETRA_PIXELS_BGRA_PREMULTIPLIED, ZOETRA_PIXELS_RGBA16};

// The default branch stands for RGBA16, so any value not listed above it would be printed under
// that name.
const char *layout_name(int32_t pixels) {
  switch (pixels) {
    case ZOETRA_PIXELS_RGBA: return "RGBA";
    case ZOETRA_PIXELS_BGRA: return "BGRA";
    case ZOETRA_PIXELS_RGBA_PREMULTIPLIED: return "RGBA premultiplied";
    case ZOETRA_PIXELS_BGRA_PREMULTIPLIED: return "BGRA premultiplied";
    default: return "RGBA16";
  }
}

// One fixed layout's playthroughs and the file's own, raced side by side.
struct LayoutFigures {
  int32_t pixels = 0;
  // The own figures are raced again for each layout instead of being shared, so both sides of a
  // ratio come from the same rounds.
  double copy = 0, ownCopy = 0, view = 0, ownView = 0;  // seconds per playthrough
};

// Filled in stages by the measure functions and read by the print functions. Files named on the
// command line pass through measure_speed alone; their input, layout and memory figures stay 0,
// and the tables for those are given the corpus files only.
struct Figures {
  std::string name;
  Geometry geometry;
  std::size_t fileBytes = 0;
  bool hasPrevious = false;                        // some frame's dispose op is PREVIOUS
  double zoetra = 0, floor = 0, bgra = 0;          // seconds per playthrough
  double inflater = 0;                             // libdeflate over the frames and a copy each
  double view = 0, viewBgra = 0, decodeFloor = 0;  // seconds per playthrough, nothing copied
  double open = 0, rewind = 0;                     // seconds per call
  double preroll = 0, readToMiddle = 0;            // seconds: pre-roll, or open + reading there
  double totalTime = 0, openOneFrame = 0;          // seconds
  // Averages over the frames after the first, which is left out of the count.
  double zoetraAllocsPerFrame = 0, viewAllocsPerFrame = 0, floorAllocsPerFrame = 0;
  uint64_t openAllocs = 0;
  int64_t zoetraPeak = 0, floorPeak = 0;                    // bytes above what was live before
  double memoryOpen = 0, streamOpen = 0;                    // seconds per apiApngOpen and close
  double memoryPlay = 0, streamPlay = 0, forwardsPlay = 0;  // seconds per view playthrough
  std::vector<LayoutFigures> layouts;
};

// Each fixed layout against the file's own, both opened by apiApngOpen,
// copying and viewing. One host buffer, made before any of them, serves
// all: where a host buffer lies against the canvas changes the cost of
// copying (addresses 4 KiB apart slow it), so each should meet the same.
void measure_layouts(Figures &f, const std::string &path, bool tiny) {
  // Needs f.view, which measure_speed has to have set already, to choose the number of rounds.
  const int32_t frames = f.geometry.frames;
  // Eight bytes a pixel fit the widest layout, RGBA16 with four 16-bit samples; the narrower ones
  // leave the rest of the buffer unused.
  std::vector<uint8_t> host(std::size_t{8} * static_cast<std::size_t>(f.geometry.width) *
                            static_cast<std::size_t>(f.geometry.height));
  // Builds one variant for race. The layout and the mode are captured by value because the
  // returned closure outlives this call's parameters; the references are to things that live until
  // measure_layouts returns.
  auto playing = [&](int32_t pixels, bool view) {
    return [&, pixels, view] {
      check(layout_playthrough(path, pixels, view, host) == frames,
            f.name + ": frames in layout " + std::to_string(pixels));
    };
  };
  // One round plays the file four times, so its cost is taken as four view playthroughs: at 0.01 s
  // each, 3.0 / 0.04 gives 75 rounds.
  const int rounds = tiny ? 1 : rounds_for(f.view * 4, 3.0, 9, 151);
  for (const int32_t pixels : kFixedLayouts) {
    // The file's own layout leads each pair, while LayoutFigures wants the fixed one first, hence
    // the swapped indices t[1], t[0], t[3], t[2] below.
    const auto t = race({playing(ZOETRA_PIXELS_FILE, false), playing(pixels, false),
                         playing(ZOETRA_PIXELS_FILE, true), playing(pixels, true)},
                        rounds);
    f.layouts.push_back({pixels, t[1], t[0], t[3], t[2]});
  }
}

// The host's stream against memory input, over the same bytes.
void measure_inputs(Figures &f, const fixtures::Bytes &bytes, bool tiny) {
  // Runs after measure_speed, whose view and open times set the number of rounds here.
  const int32_t frames = f.geometry.frames;
  // `input` is captured by value, being a parameter that is gone once the closure is returned.
  auto playing = [&](int input) {
    return [&, input] {
      check(open_and_view(bytes, input, false) == frames, f.name + ": input frames");
    };
  };
  auto opening = [&](int input) {
    return [&, input] { check(open_and_view(bytes, input, true) == 0, f.name + ": input opens"); };
  };
  const int rounds = tiny ? 1 : rounds_for(f.view, 3.0, 9, 151);
  // The arguments are the input kinds of open_and_view: memory, stream with seek, stream without
  // seek.
  const auto play = race({playing(0), playing(1), playing(2)}, rounds);
  f.memoryPlay = play[0];
  f.streamPlay = play[1];
  f.forwardsPlay = play[2];
  // Opening is raced for memory and the seekable stream; the forwards-only stream is timed just as
  // a playthrough. Each timing includes the close.
  const auto open = race({opening(0), opening(1)}, tiny ? 1 : rounds_for(f.open, 0.4, 15, 401));
  f.memoryOpen = open[0];
  f.streamOpen = open[1];
}

// Times playing, opening, rewinding, pre-roll and total duration for one file. The playing
// closures compare their frame count with the geometry, so a path that stops early shows up as a
// failure and not as a good time. The other measurements take their round counts from the view and
// open times set here.
void measure_speed(Figures &f, const std::string &path, std::vector<uint8_t> &host, bool tiny) {
  const int32_t frames = f.geometry.frames;
  // Shared by both floor closures. Each playthrough writes it and checks it at once, so nothing
  // carries over from one to the next.
  uint32_t floorFrames = 0;
  auto zoetra = [&] {
    check(zoetra_playthrough(path, host, false) == frames, f.name + ": frames");
  };
  auto bgra = [&] {
    check(zoetra_playthrough(path, host, true) == frames, f.name + ": BGRA frames");
  };
  auto floor = [&] {
    // The last argument is null because allocations are counted in measure_memory, not here.
    check(floor_playthrough(path.c_str(), host.data(), host.size(), &floorFrames, nullptr) &&
              floorFrames == static_cast<uint32_t>(frames),
          f.name + ": floor frames");
  };
  auto view = [&] {
    check(zoetra_view_playthrough(path, false) == frames, f.name + ": view frames");
  };
  auto viewBgra = [&] {
    check(zoetra_view_playthrough(path, true) == frames, f.name + ": BGRA view frames");
  };
  auto decodeFloor = [&] {
    // Without a host buffer the floor skips its copy, but the capacity is still passed, as the
    // floor compares it with what the canvas needs.
    check(floor_playthrough(path.c_str(), nullptr, host.size(), &floorFrames, nullptr) &&
              floorFrames == static_cast<uint32_t>(frames),
          f.name + ": decode-only floor frames");
  };
  // The streams are gathered once, outside the timed closure, so that reading the file and walking
  // its chunks are not counted as inflating.
  InflaterFloor inflaterFloor;
  check(inflaterFloor.load(fixtures::read_file(path)), f.name + ": the frames' streams");
  auto inflater = [&] {
    // Without libdeflate run returns false, and that is no failure. print_tables then keeps the
    // figure out of its summary ratios.
    check(inflaterFloor.run(host.data(), host.size()) || !InflaterFloor::available(),
          f.name + ": the inflater's own pass");
  };
  // One untimed-for-the-record pass of each sets the round count, and also brings the file into
  // the system's cache before the race.
  const double once = seconds_of(zoetra) + seconds_of(floor);
  const int rounds = tiny ? 1 : rounds_for(once, 4.0, 9, 151);
  // All seven share the same rounds, so any two of them can be divided by each other later. The
  // order here fixes the indices below.
  const auto play = race({zoetra, floor, bgra, view, viewBgra, decodeFloor, inflater}, rounds);
  f.zoetra = play[0];
  f.floor = play[1];
  f.bgra = play[2];
  f.view = play[3];
  f.viewBgra = play[4];
  f.decodeFloor = play[5];
  f.inflater = play[6];

  // Opening and rewinding, call for call.
  ApngHandle *open = apiApngLoad(path.c_str(), 0, nullptr, nullptr);
  // The number of rounds comes from the cost of reading one frame, and serves the race for the
  // total duration further down as well.
  const int oneRounds =
      tiny ? 1 : rounds_for(seconds_of([&] { read_frames(open, host, 1); }), 0.4, 15, 201);
  std::vector<double> opens, rewinds;
  for (int r = 0; r < oneRounds; ++r) {
    ApngHandle *h = nullptr;
    // `h` is declared outside the lambda so that the close on the next line stays out of the
    // opening time.
    opens.push_back(seconds_of([&] { h = apiApngLoad(path.c_str(), 0, nullptr, nullptr); }));
    apiApngClose(h);
    // Moves the handle off its start, untimed, so that each rewind has a decoded frame to go back
    // from.
    read_frames(open, host, 1);
    rewinds.push_back(
        seconds_of([&] { check(apiApngSeekFrame(open) == ZOETRA_OK, f.name + ": rewind"); }));
  }
  // Getting the full count again shows that the last rewind returned to the first frame.
  check(read_frames(open, host, INT32_MAX) == frames, f.name + ": frames after rewind");
  apiApngClose(open);
  f.open = median(opens);
  f.rewind = median(rewinds);

  // Starting in the middle: the pre-roll, against opening and reading there.
  const int32_t middle = std::max(frames / 2, 1);
  {
    // Checks once, before any timing, that loading with a start time lands on the right frame. For
    // 11 frames the middle is 5, the start is 440000 and 6 frames have to remain.
    ApngHandle *h = apiApngLoad(path.c_str(), int64_t{middle} * kNominalFrame, nullptr, nullptr);
    check(h != nullptr && read_frames(h, host, INT32_MAX) == frames - middle,
          f.name + ": the frames after the pre-roll");
    apiApngClose(h);
  }
  // Reads no frame: the work of getting to the middle is done by apiApngLoad itself, and ends
  // where readToMiddle ends, with `middle` frames behind it.
  auto preroll = [&] {
    ApngHandle *h = apiApngLoad(path.c_str(), int64_t{middle} * kNominalFrame, nullptr, nullptr);
    check(h != nullptr, f.name + ": pre-roll");
    apiApngClose(h);
  };
  auto readToMiddle = [&] {
    ApngHandle *h = apiApngLoad(path.c_str(), 0, nullptr, nullptr);
    check(read_frames(h, host, middle) == middle, f.name + ": reading to the middle");
    apiApngClose(h);
  };
  // Half a playthrough is the estimate for reaching the middle, which keeps the pair to about the
  // budget unless the bounds step in.
  const auto seek = race({preroll, readToMiddle}, tiny ? 1 : rounds_for(f.zoetra / 2, 0.5, 7, 101));
  f.preroll = seek[0];
  f.readToMiddle = seek[1];

  // The total duration, against opening and reading one frame.
  auto total = [&] {
    // The expected total counts nominal frames, so 25 frames have to give 2200000, and the same is
    // asked of files named on the command line.
    check(apiApngGetTotalTime(path.c_str()) == int64_t{frames} * kNominalFrame,
          f.name + ": total time");
  };
  auto openOne = [&] {
    ApngHandle *h = apiApngLoad(path.c_str(), 0, nullptr, nullptr);
    check(read_frames(h, host, 1) == 1, f.name + ": first frame");
    apiApngClose(h);
  };
  const auto first = race({total, openOne}, tiny ? 1 : oneRounds);
  f.totalTime = first[0];
  f.openOneFrame = first[1];
}

// Counts allocations and peak bytes for the copying read, the view read and the floor. The host
// buffer is made by the caller beforehand, so it belongs to the live bytes that are subtracted and
// not to anyone's figure.
void measure_memory(Figures &f, const std::string &path, std::vector<uint8_t> &host) {
  const int32_t frames = f.geometry.frames;

  // The snapshot and the reset come before the open, so the peak covers everything the handle
  // allocates. If 5 MiB were live here and the peak reaches 7 MiB, 2 MiB are reported.
  AllocationStats before = allocation_stats();
  reset_peak();
  ApngHandle *h = apiApngLoad(path.c_str(), 0, nullptr, nullptr);
  f.openAllocs = allocation_stats().calls - before.calls;
  read_frames(h, host, 1);
  // The baseline is taken after the first frame, which may still set up buffers; what follows is
  // the steady state.
  const uint64_t afterFirst = allocation_stats().calls;
  const int32_t rest = read_frames(h, host, INT32_MAX);
  // A file of a single frame has nothing after the first, and gets 0 instead of a division by
  // zero.
  f.zoetraAllocsPerFrame =
      rest > 0 ? static_cast<double>(allocation_stats().calls - afterFirst) / rest : 0;
  apiApngClose(h);
  // Read after the close without loss, since freeing lowers the live bytes but not the peak. It
  // also precedes the checks below, whose message strings may allocate.
  f.zoetraPeak = allocation_stats().peak - before.live;
  check(rest + 1 == frames, f.name + ": frames while counting");
  // Exact comparison is right here: zero calls divided by any count is exactly 0, and a single
  // stray allocation makes the figure positive.
  check(f.zoetraAllocsPerFrame == 0, f.name + ": no allocations per frame after the first");

  h = apiApngLoad(path.c_str(), 0, nullptr, nullptr);
  const uint8_t *pixels = nullptr;
  int64_t pts = 0;
  check(apiApngReadNextFrameView(h, &pixels, &pts, 0) == ZOETRA_OK, f.name + ": first view");
  // Taken after the check above, so that an allocation for its message falls into the baseline and
  // is not blamed on the view read.
  const uint64_t afterFirstView = allocation_stats().calls;
  int32_t viewed = 0;
  while (apiApngReadNextFrameView(h, &pixels, &pts, 0) == ZOETRA_OK) ++viewed;
  f.viewAllocsPerFrame =
      viewed > 0 ? static_cast<double>(allocation_stats().calls - afterFirstView) / viewed : 0;
  apiApngClose(h);
  check(f.viewAllocsPerFrame == 0, f.name + ": no allocations per viewed frame after the first");

  // A fresh baseline and a fresh peak, or the floor would inherit the higher peak of the
  // playthroughs above.
  before = allocation_stats();
  reset_peak();
  uint32_t floorFrames = 0;
  uint64_t floorAfterFirst = 0;
  // The floor runs its whole loop in one call, so it has to report the count after its first frame
  // itself, through floorAfterFirst.
  floor_playthrough(path.c_str(), host.data(), host.size(), &floorFrames, &floorAfterFirst);
  const AllocationStats after = allocation_stats();
  f.floorPeak = after.peak - before.live;
  f.floorAllocsPerFrame =
      floorFrames > 1 ? static_cast<double>(after.calls - floorAfterFirst) / (floorFrames - 1) : 0;
}

// Binary megabytes with two decimals: 3145728 bytes become "3.00".
std::string mib(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", bytes / (1024.0 * 1024.0));
  return text;
}

// Needs at least one entry, as the summary lines take a median and a maximum of the ratios. All
// times are stored in seconds and multiplied by 1e3 for the tables.
void print_tables(const std::vector<Figures> &all) {
  std::FILE *out = g_report;
  std::fprintf(out,
               "\nPlaythrough: open, every frame into a host buffer, close (median of rounds);"
               " inflater: libdeflate alone over the frames' streams and a canvas copy a frame\n");
  std::fprintf(out, "%-26s %14s %6s %9s | %9s %8s %8s | %9s %7s | %11s %7s\n", "file", "canvas",
               "frames", "file KiB", "zoetra ms", "frames/s", "MB/s", "floor ms", "ratio",
               "inflater ms", "ratio");
  std::vector<double> ratios, inflaterRatios;
  for (const Figures &f : all) {
    const Geometry &g = f.geometry;
    // Decimal megabytes of pixels handed to the host. A 640x480 canvas of 4 channels over 25
    // frames is 30.72 MB; played in 0.1 s, that prints as 307 MB/s.
    const double delivered = static_cast<double>(g.bytes()) * g.frames / 1e6;
    // Below 1 means that the library is faster than libpng alone with a canvas copy a frame.
    const double ratio = f.zoetra / f.floor;
    ratios.push_back(ratio);
    // Left empty without libdeflate, which also selects the message printed after the table.
    if (InflaterFloor::available()) inflaterRatios.push_back(f.zoetra / f.inflater);
    char canvas[32];
    std::snprintf(canvas, sizeof canvas, "%dx%dx%d", g.width, g.height, g.channels());
    std::fprintf(out, "%-26s %14s %6d %9.0f | %9.2f %8.0f %8.0f | %9.2f %7.3f | %11.2f %7.3f\n",
                 f.name.c_str(), canvas, g.frames, static_cast<double>(f.fileBytes) / 1024.0,
                 f.zoetra * 1e3, g.frames / f.zoetra, delivered / f.zoetra, f.floor * 1e3, ratio,
                 f.inflater * 1e3, f.zoetra / f.inflater);
  }
  std::fprintf(out, "zoetra/floor: median %.3f, worst %.3f (target <= 0.60 on every file)\n",
               median(ratios), *std::max_element(ratios.begin(), ratios.end()));
  if (!inflaterRatios.empty()) {
    std::fprintf(out, "zoetra/inflater: median %.3f, worst %.3f (target <= 1.30 on every file)\n",
                 median(inflaterRatios),
                 *std::max_element(inflaterRatios.begin(), inflaterRatios.end()));
  } else {
    std::fprintf(out, "zoetra/inflater: no libdeflate in this build\n");
  }

  std::fprintf(out,
               "\nView playthrough: open, every frame looked at in place, close (same rounds)\n");
  std::fprintf(out, "%-26s | %9s %9s %7s | %11s %7s | %9s %7s\n", "file", "view ms", "decode ms",
               "ratio", "view BGRA ms", "added", "copy floor", "ratio");
  std::vector<double> viewRatios;
  for (const Figures &f : all) {
    // The summary compares views with the copying floor; the first ratio in each row is against
    // the decode-only floor instead.
    viewRatios.push_back(f.view / f.floor);
    std::fprintf(out, "%-26s | %9.2f %9.2f %7.3f | %11.2f %6.1f%% | %9.2f %7.3f\n", f.name.c_str(),
                 f.view * 1e3, f.decodeFloor * 1e3, f.view / f.decodeFloor, f.viewBgra * 1e3,
                 (f.viewBgra / f.view - 1) * 100, f.floor * 1e3, f.view / f.floor);
  }
  std::fprintf(out,
               "view/copy floor: worst %.3f (no more than the copy playthrough's); decode floor:"
               " libpng alone, no copy; B,G,R,A view added (target <= 2%%)\n",
               *std::max_element(viewRatios.begin(), viewRatios.end()));

  std::fprintf(out, "\nB,G,R,A delivery, and the calls around playing\n");
  std::fprintf(out, "%-22s | %9s %7s | %9s %9s %6s | %10s %10s %6s | %9s %10s %6s\n", "file",
               "BGRA ms", "added", "open ms", "rewind ms", "ratio", "preroll ms", "open+read",
               "ratio", "total ms", "open+1 ms", "ratio");
  for (const Figures &f : all) {
    // The percentage is the extra cost over the file's own channel order: 10.2 ms against 10.0 ms
    // prints as 2.0%. The three ratios put the library's shortcut over the longer way, so smaller
    // is better.
    std::fprintf(
        out,
        "%-22s | %9.2f %6.1f%% | %9.3f %9.3f %6.2f | %10.2f %10.2f %6.2f | %9.3f %10.3f %6.2f\n",
        f.name.c_str(), f.bgra * 1e3, (f.bgra / f.zoetra - 1) * 100, f.open * 1e3, f.rewind * 1e3,
        f.rewind / f.open, f.preroll * 1e3, f.readToMiddle * 1e3, f.preroll / f.readToMiddle,
        f.totalTime * 1e3, f.openOneFrame * 1e3, f.totalTime / f.openOneFrame);
  }
  std::fprintf(out,
               "(pre-roll to the middle frame vs opening and reading the frames up to it;"
               " total = apiApngGetTotalTime vs open + one frame + close)\n");
}

void print_inputs(const std::vector<Figures> &all) {
  std::FILE *out = g_report;
  std::fprintf(out,
               "\nInput: the host's stream (read and seek callbacks over the same bytes) against"
               " memory, through apiApngOpen\n");
  std::fprintf(out, "%-22s | %10s %10s %7s | %10s %10s %7s | %12s %7s\n", "file", "memory open",
               "stream open", "ratio", "memory ms", "stream ms", "ratio", "forwards ms", "ratio");
  std::vector<double> openRatios, playRatios;
  for (const Figures &f : all) {
    // Memory input is the divisor in these ratios, so 1.05 means that going through the callbacks
    // costs 5% more.
    openRatios.push_back(f.streamOpen / f.memoryOpen);
    playRatios.push_back(f.streamPlay / f.memoryPlay);
    std::fprintf(out, "%-22s | %10.4f %10.4f %7.3f | %10.2f %10.2f %7.3f | %12.2f %7.3f\n",
                 f.name.c_str(), f.memoryOpen * 1e3, f.streamOpen * 1e3,
                 f.streamOpen / f.memoryOpen, f.memoryPlay * 1e3, f.streamPlay * 1e3,
                 f.streamPlay / f.memoryPlay, f.forwardsPlay * 1e3, f.forwardsPlay / f.memoryPlay);
  }
  std::fprintf(out,
               "stream/memory: open worst %.3f, playthrough worst %.3f (target <= 1.05; open ms"
               " per call, playthrough by the view read; forwards: no seek callback)\n",
               *std::max_element(openRatios.begin(), openRatios.end()),
               *std::max_element(playRatios.begin(), playRatios.end()));
}

void print_layouts(const std::vector<Figures> &all) {
  std::FILE *out = g_report;
  std::fprintf(out, "\nLayouts: each fixed layout against the file's own, through apiApngOpen (median of"
                    " rounds raced side by side)\n");
  std::fprintf(out, "%-22s | %-18s | %9s %9s %7s | %9s %9s %7s | %s\n", "file", "layout", "copy ms",
               "own ms", "ratio", "view ms", "own ms", "ratio", "target");
  for (const Figures &f : all) {
    for (const LayoutFigures &l : f.layouts) {
      // RGBA16 has no target and is just reported. Plain RGBA and BGRA get the tighter limit, and
      // the two premultiplied layouts fall through to the looser one.
      const char *target = l.pixels == ZOETRA_PIXELS_RGBA16 ? "reported"
                           : l.pixels == ZOETRA_PIXELS_RGBA || l.pixels == ZOETRA_PIXELS_BGRA
                               ? "<= 1.05"
                               : "<= 1.15";
      std::fprintf(out, "%-22s | %-18s | %9.2f %9.2f %7.3f | %9.2f %9.2f %7.3f | %s\n", f.name.c_str(),
                   layout_name(l.pixels), l.copy * 1e3, l.ownCopy * 1e3, l.copy / l.ownCopy, l.view * 1e3,
                   l.ownView * 1e3, l.view / l.ownView, target);
    }
  }
}

void print_memory(const std::vector<Figures> &all) {
  std::FILE *out = g_report;
  std::fprintf(out, "\nAllocations and memory (malloc counted in this process)\n");
  std::fprintf(out, "%-22s | %10s %13s %11s %12s | %10s %11s %12s %11s %14s %7s\n", "file", "open",
               "zoetra/frame", "view/frame", "floor/frame", "canvas MiB", "zoetra MiB",
               "libpng MiB", "own MiB", "own/canvas", "target");
  for (const Figures &f : all) {
    // The unit of the own/canvas column: one full picture in the file's own layout.
    const auto canvas = static_cast<double>(f.geometry.bytes());
    // The floor's peak is libpng's reader plus the floor's canvas and row table.
    const double libpng = static_cast<double>(f.floorPeak) - canvas -
                          static_cast<double>(f.geometry.height) * sizeof(void *);
    // What the library holds beyond libpng's share. Take a canvas of 1228800 bytes with 480 rows,
    // 8-byte pointers and a floor peak of 1600000: libpng's share is 1600000 - 1228800 - 3840 =
    // 367360. A zoetra peak of 3000000 then leaves 2632640, or 2.14 canvases.
    const double own = static_cast<double>(f.zoetraPeak) - libpng;
    // The strings from mib are temporaries that last until this call returns, so their c_str
    // pointers are valid while it prints.
    std::fprintf(out, "%-22s | %10llu %13.2f %11.2f %12.2f | %10s %11s %12s %11s %14.2f %7s\n",
                 f.name.c_str(), static_cast<unsigned long long>(f.openAllocs),
                 f.zoetraAllocsPerFrame, f.viewAllocsPerFrame, f.floorAllocsPerFrame,
                 mib(canvas).c_str(), mib(static_cast<double>(f.zoetraPeak)).c_str(),
                 mib(libpng).c_str(), mib(own).c_str(), own / canvas,
                 f.hasPrevious ? "<= 4" : "<= 3");
  }
  std::fprintf(out,
               "(open: allocations by apiApngLoad; per frame: allocations from the second"
               " frame to the last; MiB: peak live bytes while one file plays, open to close;"
               " own = zoetra peak - libpng's; target: own/canvas, 3 without PREVIOUS frames,"
               " 4 with them: the inflater's buffer, the largest frame's image data and"
               " stream, counts one)\n");
}

// Seeking to the last frame: from the resume point before it, against
// decoding every frame before it (views, nothing copied); and, on a file
// whose only resume point is the first frame, against the pre-roll of
// apiApngLoad to the same frame.
void measure_seeks(const std::string &dir, bool tiny) {
  struct SeekFigures {
    std::string name;
    int32_t frames = 0;
    // `other` is decoding from the start for the first file and the pre-roll for the second.
    double seek = 0, other = 0;
  };
  std::vector<SeekFigures> all;
  // The order matters: the table below tells the two files apart by index, with resume points at 0
  // and without at 1.
  for (const bool resumePoints : {true, false}) {
    const CorpusFile c = make_seek_file(tiny, resumePoints);
    const std::string path = dir + "/" + c.name + ".png";
    fixtures::write_file(path, fixtures::encode_apng(c.animation));
    std::fprintf(g_report, "%-22s %s\n", c.name.c_str(), c.description.c_str());
    SeekFigures f;
    f.name = c.name;
    f.frames = static_cast<int32_t>(c.animation.frames.size());
    const int32_t last = f.frames - 1;
    // Start of the last frame; with 300 frames it is 299 * 88000 = 26312000.
    const int64_t lastStart = int64_t{last} * kNominalFrame;

    // The last frame as a playthrough delivers it, to check each way against.
    std::vector<uint8_t> expected;
    {
      ApngHandle *h = apiApngLoad(path.c_str(), 0, nullptr, nullptr);
      const uint8_t *pixels = nullptr;
      int64_t pts = 0;
      int32_t n = 0;
      while (apiApngReadNextFrameView(h, &pixels, &pts, 0) == ZOETRA_OK) {
        // The picture is copied out because the view is the library's memory and the handle is
        // closed before the comparisons. The loop goes on to the end of the file, but the count
        // matches just once.
        if (++n == f.frames)
          expected.assign(pixels, pixels + apiApngGetPitch(h) * apiApngGetHeight(h));
      }
      apiApngClose(h);
    }
    // Expects a handle placed right before the last frame, reads one view and compares it byte for
    // byte. Both sides of each race end with it, so its cost weighs on them alike.
    auto last_frame_is = [&](ApngHandle *h, const char *what) {
      const uint8_t *pixels = nullptr;
      int64_t pts = 0;
      check(apiApngReadNextFrameView(h, &pixels, &pts, 0) == ZOETRA_OK &&
                std::equal(expected.begin(), expected.end(), pixels),
            f.name + ": " + what);
    };
    // Opens at the start and then seeks, so the time includes an ordinary open as well as the
    // seek.
    auto seek = [&] {
      ApngHandle *h = apiApngLoad(path.c_str(), 0, nullptr, nullptr);
      check(apiApngSeekTime(h, lastStart, nullptr, nullptr) == ZOETRA_OK, f.name + ": seek");
      last_frame_is(h, "the frame after the seek");
      apiApngClose(h);
    };
    auto fromStart = [&] {
      ApngHandle *h = apiApngLoad(path.c_str(), 0, nullptr, nullptr);
      const uint8_t *pixels = nullptr;
      int64_t pts = 0;
      // Stops one frame short, leaving the last to last_frame_is. The results are not looked at
      // here; a failed read leaves the wrong position and shows in that comparison.
      for (int32_t i = 0; i < last; ++i) apiApngReadNextFrameView(h, &pixels, &pts, 0);
      last_frame_is(h, "the frame after decoding from the start");
      apiApngClose(h);
    };
    auto preroll = [&] {
      ApngHandle *h = apiApngLoad(path.c_str(), lastStart, nullptr, nullptr);
      check(h != nullptr, f.name + ": pre-roll");
      last_frame_is(h, "the frame after the pre-roll");
      apiApngClose(h);
    };
    // Decoding from the start is the long way to the last frame, so it sets the number of rounds
    // for both files.
    const int rounds = tiny ? 1 : rounds_for(seconds_of(fromStart), 3.0, 7, 41);
    // Two lambdas have different types, so one is wrapped in std::function to give the conditional
    // a common type.
    const auto times =
        race({seek, resumePoints ? std::function<void()>(fromStart) : preroll}, rounds);
    f.seek = times[0];
    f.other = times[1];
    all.push_back(f);
    // These files are not in run's list of paths, and its rmdir needs an empty directory.
    std::remove(path.c_str());
  }
  // A tiny run has already made its checks in the loop; its times would say nothing.
  if (tiny) return;
  std::fprintf(g_report,
               "\nSeeking to the last frame: open, seek, view it, close (median of rounds)\n");
  std::fprintf(g_report, "%-22s %6s | %9s | %-24s %9s | %7s %s\n", "file", "frames", "seek ms",
               "against", "ms", "ratio", "target");
  for (std::size_t i = 0; i < all.size(); ++i) {
    const SeekFigures &f = all[i];
    std::fprintf(g_report, "%-22s %6d | %9.2f | %-24s %9.2f | %7.3f %s\n", f.name.c_str(), f.frames,
                 f.seek * 1e3, i == 0 ? "decoding from the start" : "pre-roll (apiApngLoad)",
                 f.other * 1e3, f.seek / f.other, i == 0 ? "<= 0.10" : "<= 1.05");
  }
}

// The trace line's own cost, to read the per-frame figures against.
void print_trace_cost() {
  constexpr int kLines = 200000;
  // Plain printf goes to stdout, which main has pointed at /dev/null, and so takes the same route
  // as the library's own trace lines.
  const double t = seconds_of([] {
    for (int i = 0; i < kLines; ++i)
      std::printf("  apiApngReadNextFrame  pts = %lld \n", 88000LL * i);
  });
  // Seconds per line in nanoseconds: 0.04 s for the 200000 lines is 200 ns.
  std::fprintf(g_report, "\nOne trace line to /dev/null costs %.0f ns\n", t / kLines * 1e9);
}

// Goes through the corpus, then the named files, then the seek files, and returns 1 if any check
// failed on the way. Failed checks do not stop it, but a file that does not open is skipped.
int run(bool tiny, const std::vector<std::string> &named) {
  // A writable array, since mkdtemp replaces the X's in place and `dir` points into it.
  char dirTemplate[] = "/tmp/zoetra-bench-XXXXXX";
  const char *dir = mkdtemp(dirTemplate);
  if (dir == nullptr) {
    std::fprintf(g_report, "cannot make a temporary directory\n");
    return 1;
  }

  std::vector<Figures> all;
  std::vector<std::string> paths;
  for (const CorpusFile &c : make_corpus(tiny)) {
    // Kept in memory beside the file, so that measure_inputs reads exactly the bytes that are on
    // disk.
    const fixtures::Bytes png = fixtures::encode_apng(c.animation);
    const std::string path = std::string(dir) + "/" + c.name + ".png";
    fixtures::write_file(path, png);
    // Recorded before the file is tried, so it is removed at the end even if it does not open.
    paths.push_back(path);
    Figures f;
    f.name = c.name;
    f.fileBytes = png.size();
    for (const fixtures::Frame &frame : c.animation.frames) {
      f.hasPrevious = f.hasPrevious || frame.dispose == fixtures::kDisposePrevious;
    }
    f.geometry = geometry_of(path);
    check(f.geometry.frames == static_cast<int32_t>(c.animation.frames.size()), c.name + ": opens");
    // The measurements use their handles without testing each one, so a file that cannot be opened
    // must not reach them.
    if (f.geometry.frames == 0) continue;
    std::fprintf(g_report, "%-22s %s\n", c.name.c_str(), c.description.c_str());

    // Exactly one canvas in size. It is filled here, before anything is measured, so neither its
    // allocation nor the first touch of its pages is charged to a playthrough.
    std::vector<uint8_t> host(f.geometry.bytes(), 0);
    // Memory is independent of the rest, but speed has to come before inputs and layouts, which
    // choose their rounds from its results.
    measure_memory(f, path, host);
    measure_speed(f, path, host, tiny);
    measure_inputs(f, png, tiny);
    measure_layouts(f, path, tiny);
    all.push_back(f);
  }

  // The files named are timed as playthroughs only.
  const std::size_t corpusFiles = all.size();
  for (const std::string &path : named) {
    Figures f;
    // Keeps what follows the last slash: "a/b.png" becomes "b.png", and a name without a slash is
    // kept whole.
    const std::size_t slash = path.find_last_of('/');
    f.name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    f.fileBytes = fixtures::read_file(path).size();
    f.geometry = geometry_of(path);
    check(f.geometry.frames > 0, f.name + ": opens");
    if (f.geometry.frames == 0) continue;
    std::fprintf(g_report, "%-26s %s\n", f.name.c_str(), "named on the command line");
    std::vector<uint8_t> host(f.geometry.bytes(), 0);
    measure_speed(f, path, host, tiny);
    all.push_back(f);
  }

  // A file of frames that only replace their rectangle decodes to what the
  // floor leaves in its canvas.
  if (!all.empty()) {
    // Relies on the first corpus file being of that kind and having opened, so that all[0] and
    // paths[0] mean the same file. The two pictures left in the buffers are the last frames,
    // compared byte for byte.
    std::vector<uint8_t> viaZoetra(all[0].geometry.bytes()), viaFloor(all[0].geometry.bytes());
    uint32_t frames = 0;
    zoetra_playthrough(paths[0], viaZoetra, false);
    floor_playthrough(paths[0].c_str(), viaFloor.data(), viaFloor.size(), &frames, nullptr);
    check(viaZoetra == viaFloor, all[0].name + ": zoetra and the floor agree");
  }

  // The corpus files were added first, so they are the leading entries; those after them lack the
  // figures the other tables divide by.
  const std::vector<Figures> corpus(all.begin(),
                                    all.begin() + static_cast<std::ptrdiff_t>(corpusFiles));
  if (!tiny) {
    print_tables(all);
    print_inputs(corpus);
    print_layouts(corpus);
    print_memory(corpus);
  } else {
    // Allocation counts and peaks do not depend on timing, so a tiny run can still show them.
    print_memory(corpus);
  }
  measure_seeks(dir, tiny);
  if (!tiny) print_trace_cost();
  // The directory has to be empty before rmdir can remove it.
  for (const std::string &p : paths) std::remove(p.c_str());
  rmdir(dir);
  std::fprintf(g_report, "%s\n", g_failed ? "benchmark: FAILED" : "benchmark: ok");
  return g_failed ? 1 : 0;
}

}  // namespace
}  // namespace zoetra::bench

int main(int argc, char **argv) {
  // Recognised as the first argument only; whatever follows it, or follows the program name
  // without it, is taken as a file to time.
  const bool tiny = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const std::vector<std::string> named(argv + (tiny ? 2 : 1), argv + argc);
  // The duplicate has to be made before stdout is reopened, or the tables would go to /dev/null
  // along with the trace.
  zoetra::bench::g_report = fdopen(dup(fileno(stdout)), "w");
  if (zoetra::bench::g_report == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr)
    return 1;
  const int result = zoetra::bench::run(tiny, named);
  // Flushes what is still buffered in the report.
  std::fclose(zoetra::bench::g_report);
  return result;
}
