// Writes the files the Python module's tests read, and what the library
// itself delivers for each through the public header, for the tests to hold
// the module to.
//
// Usage: make_python_fixtures DIR
// DIR/NAME.png are the files; DIR/NAME.LAYOUT.raw the library's pictures of
// a playthrough in that layout, one after the other; DIR/manifest.json says,
// per file, what the library tells and delivers:
//   "layouts": the layout names written, as the module names them;
//   "animations": NAME -> {width, height, frames, loop_count, bit_depth, duration_us,
//       delays_us (known), delivered, end_status, end_text, starts_us,
//       ends_us, changed [[x, y, w, h]], trace [[kind, text]] (RGBA),
//       seeks [[time_us, index or null]] (files that play to the end)};
//   "refused": NAME -> {file, max_pixels, max_frames, max_bytes, status,
//       text}: files the library does not open under those limits; and,
//       read as a stream that only reads forwards, stream_status and
//       stream_text (of the open, or of the read that failed after
//       stream_delivered frames);
//   "threads": the larger files of the threads test.
#include <zoetra.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog.h"

namespace {

using namespace zoetra::fixtures;

// The module's layout names and what the library is asked for each.
struct Layout {
  const char *name;
  int32_t pixels;
};
const Layout kLayouts[] = {{"RGBA", ZOETRA_PIXELS_RGBA},
                           {"BGRA", ZOETRA_PIXELS_BGRA},
                           {"RGBa", ZOETRA_PIXELS_RGBA_PREMULTIPLIED},
                           {"BGRa", ZOETRA_PIXELS_BGRA_PREMULTIPLIED},
                           {"RGBA16", ZOETRA_PIXELS_RGBA16}};

// A stream that reads only forwards, over bytes in memory.
struct ForwardStream {
  Bytes bytes;
  std::size_t at = 0;
};

int32_t ZOETRA_CALL read_forwards(void *context, uint8_t *dest, int32_t bytes) {
  auto *s = static_cast<ForwardStream *>(context);
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(bytes), s->bytes.size() - s->at);
  std::copy_n(s->bytes.begin() + static_cast<std::ptrdiff_t>(s->at), n, dest);
  s->at += n;
  return static_cast<int32_t>(n);
}

struct TraceLine {
  int32_t kind;
  std::string text;
};

struct Playthrough {
  int32_t width = 0, height = 0, frames = 0, loops = 0, bitDepth = 0;
  int64_t duration = 0;
  std::vector<int64_t> delays;  // those the library knows
  Bytes pictures;
  std::vector<int64_t> starts, ends;
  std::vector<std::array<int32_t, 4>> changed;
  int32_t endStatus = ZOETRA_END;
  std::vector<TraceLine> trace;
};

void ZOETRA_CALL keep_line(void *context, int32_t kind, const char *text) {
  static_cast<std::vector<TraceLine> *>(context)->push_back({kind, text});
}

// The limits an open sets: the library's defaults unless told.
struct Limits {
  int64_t maxPixels = ZOETRA_DEFAULT_MAX_PIXELS;
  int32_t maxFrames = ZOETRA_DEFAULT_MAX_FRAMES;
  int64_t maxBytes = ZOETRA_DEFAULT_MAX_BYTES;
};

ApngHandle *open_file(const std::string &path, const Layout &layout, std::vector<TraceLine> *trace,
                      int32_t &status, const Limits &limits = {}) {
  ApngOpenOptions options;
  apiApngInitOptions(&options, sizeof options);
  options.path = path.c_str();
  options.maxPixels = limits.maxPixels;
  options.maxFrames = limits.maxFrames;
  options.maxBytes = limits.maxBytes;
  options.pixels = layout.pixels;
  if (trace != nullptr) {
    options.trace = keep_line;
    options.traceContext = trace;
  }
  ApngHandle *h = nullptr;
  status = apiApngOpen(&options, &h);
  return h;
}

Playthrough play(const std::string &path, const Layout &layout) {
  Playthrough p;
  int32_t status = 0;
  ApngHandle *h = open_file(path, layout, &p.trace, status);
  if (h == nullptr) throw std::runtime_error("the library refuses " + path);
  p.width = apiApngGetWidth(h);
  p.height = apiApngGetHeight(h);
  p.frames = apiApngGetFrames(h);
  p.loops = apiApngGetLoopCount(h);
  ApngFileFormat format;
  apiApngGetFileFormat(h, &format);
  p.bitDepth = format.bitDepth;
  p.duration = apiApngGetDuration(h);
  for (int32_t i = 0; i < p.frames; ++i) {
    const int64_t delay = apiApngGetFrameDelay(h, i);
    if (delay < 0) break;
    p.delays.push_back(delay);
  }
  const int32_t bytes = apiApngGetPitch(h) * p.height;
  for (;;) {
    Bytes picture(static_cast<std::size_t>(bytes));
    int32_t size = bytes;
    int64_t end = 0;
    p.endStatus = apiApngReadNextFrame(h, picture.data(), &size, &end, 0);
    if (p.endStatus != ZOETRA_OK) break;
    int32_t index = 0, x = 0, y = 0, w = 0, hh = 0;
    int64_t start = 0;
    apiApngGetLastFrame(h, &index, &start);
    apiApngGetChangedRect(h, &x, &y, &w, &hh);
    p.pictures.insert(p.pictures.end(), picture.begin(), picture.end());
    p.starts.push_back(start);
    p.ends.push_back(end);
    p.changed.push_back({x, y, w, hh});
  }
  apiApngClose(h);
  return p;
}

// Which frame the library delivers after a seek to each time: before the
// first frame, at each frame's start, halfway through it, at the end and
// past it.
std::vector<std::pair<int64_t, int32_t>> seeks(const std::string &path, const Playthrough &p) {
  std::vector<int64_t> times = {-1000};
  for (std::size_t i = 0; i < p.starts.size(); ++i) {
    times.push_back(p.starts[i]);
    times.push_back(p.starts[i] + (p.ends[i] - p.starts[i]) / 2);
  }
  times.push_back(p.duration);
  times.push_back(p.duration + 1000);
  std::vector<std::pair<int64_t, int32_t>> found;
  int32_t status = 0;
  ApngHandle *h = open_file(path, kLayouts[0], nullptr, status);
  for (int64_t t : times) {
    if (apiApngSeekTime(h, t, nullptr, nullptr) != ZOETRA_OK)
      throw std::runtime_error("a seek fails on " + path);
    const uint8_t *pixels = nullptr;
    int32_t index = -1;
    if (apiApngReadNextFrameView(h, &pixels, nullptr, 0) == ZOETRA_OK)
      apiApngGetLastFrame(h, &index, nullptr);
    found.emplace_back(t, index);
  }
  apiApngClose(h);
  return found;
}

std::string quoted(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

template <typename T>
std::string list(const std::vector<T> &values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + std::to_string(values[i]);
  return out + "]";
}

struct Writer {
  std::string dir;
  std::vector<std::string> animations, refused, threads;

  std::string write_png(const std::string &name, const Bytes &bytes) {
    const std::string path = dir + "/" + name + ".png";
    write_file(path, bytes);
    return path;
  }

  void animation(const std::string &name, const Bytes &bytes) {
    const std::string path = write_png(name, bytes);
    Playthrough first;
    for (const Layout &layout : kLayouts) {
      Playthrough p = play(path, layout);
      write_file(dir + "/" + name + "." + layout.name + ".raw", p.pictures);
      if (&layout == &kLayouts[0]) first = std::move(p);
    }
    const Playthrough &p = first;
    std::string json = quoted(name) + ": {\"width\": " + std::to_string(p.width) +
                       ", \"height\": " + std::to_string(p.height) +
                       ", \"frames\": " + std::to_string(p.frames) +
                       ", \"loop_count\": " + std::to_string(p.loops) +
                       ", \"bit_depth\": " + std::to_string(p.bitDepth) +
                       ", \"duration_us\": " + std::to_string(p.duration) +
                       ", \"delays_us\": " + list(p.delays) +
                       ", \"delivered\": " + std::to_string(p.starts.size()) +
                       ", \"end_status\": " + std::to_string(p.endStatus) +
                       ", \"end_text\": " + quoted(apiApngStatusText(p.endStatus)) +
                       ", \"starts_us\": " + list(p.starts) + ", \"ends_us\": " + list(p.ends) +
                       ", \"changed\": [";
    for (std::size_t i = 0; i < p.changed.size(); ++i) {
      const auto &c = p.changed[i];
      json += std::string(i ? ", " : "") + "[" + std::to_string(c[0]) + ", " + std::to_string(c[1]) +
              ", " + std::to_string(c[2]) + ", " + std::to_string(c[3]) + "]";
    }
    json += "], \"trace\": [";
    for (std::size_t i = 0; i < p.trace.size(); ++i)
      json += std::string(i ? ", " : "") + "[" + std::to_string(p.trace[i].kind) + ", " +
              quoted(p.trace[i].text) + "]";
    json += "], \"seeks\": [";
    if (p.endStatus == ZOETRA_END) {
      const auto found = seeks(path, p);
      for (std::size_t i = 0; i < found.size(); ++i)
        json += std::string(i ? ", " : "") + "[" + std::to_string(found[i].first) + ", " +
                (found[i].second < 0 ? std::string("null") : std::to_string(found[i].second)) + "]";
    }
    animations.push_back(json + "]}");
  }

  // A file the library refuses (written unless `bytes` is null), under
  // the default limits or those given.
  void refusal(const std::string &name, const Bytes *bytes, const Limits &limits = {},
               const std::string &file = "") {
    const std::string path = dir + "/" + (file.empty() ? name : file) + ".png";
    if (bytes != nullptr) write_file(path, *bytes);
    int32_t status = 0;
    ApngHandle *h = open_file(path, kLayouts[0], nullptr, status, limits);
    if (h != nullptr) throw std::runtime_error("the library opens " + path);
    // Read forwards only, a rule broken after the header fails the frame
    // that meets it instead: what the stream opens to, and where it fails.
    int32_t streamStatus = status, streamDelivered = 0;
    if (bytes != nullptr) {
      ForwardStream stream{*bytes};
      ApngOpenOptions options;
      apiApngInitOptions(&options, sizeof options);
      options.read = read_forwards;
      options.streamContext = &stream;
      options.pixels = kLayouts[0].pixels;
      options.maxPixels = limits.maxPixels;
      options.maxFrames = limits.maxFrames;
      options.maxBytes = limits.maxBytes;
      streamStatus = apiApngOpen(&options, &h);
      if (h != nullptr) {
        Bytes picture(static_cast<std::size_t>(apiApngGetPitch(h) * apiApngGetHeight(h)));
        int32_t size = static_cast<int32_t>(picture.size());
        while ((streamStatus = apiApngReadNextFrame(h, picture.data(), &size, nullptr, 0)) == ZOETRA_OK)
          ++streamDelivered;
        apiApngClose(h);
      }
    }
    refused.push_back(quoted(name) + ": {\"file\": " + quoted(file.empty() ? name : file) +
                      ", \"stream_status\": " + std::to_string(streamStatus) +
                      ", \"stream_text\": " + quoted(apiApngStatusText(streamStatus)) +
                      ", \"stream_delivered\": " + std::to_string(streamDelivered) +
                      ", \"max_pixels\": " + std::to_string(limits.maxPixels) +
                      ", \"max_frames\": " + std::to_string(limits.maxFrames) +
                      ", \"max_bytes\": " + std::to_string(limits.maxBytes) +
                      ", \"status\": " + std::to_string(status) +
                      ", \"text\": " + quoted(apiApngStatusText(status)) + "}");
  }

  void manifest() const {
    std::string json = "{\"layouts\": [";
    for (std::size_t i = 0; i < std::size(kLayouts); ++i)
      json += std::string(i ? ", " : "") + quoted(kLayouts[i].name);
    auto join = [](const std::vector<std::string> &items) {
      std::string out;
      for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ",\n  " : "\n  ") + items[i];
      return out;
    };
    json += "],\n\"animations\": {" + join(animations) + "},\n\"refused\": {" + join(refused) +
            "},\n\"threads\": [";
    for (std::size_t i = 0; i < threads.size(); ++i)
      json += std::string(i ? ", " : "") + quoted(threads[i]);
    std::ofstream out(dir + "/manifest.json");
    out << json << "]}\n";
    if (!out) throw std::runtime_error("cannot write the manifest");
  }
};

// A larger file for the threads test: 640x480 RGBA, 24 whole frames of
// gradients and bars that move, different for each seed.
Animation threads_animation(uint32_t seed) {
  Animation a;
  a.width = 640;
  a.height = 480;
  a.colorType = 6;
  for (uint32_t t = 0; t < 24; ++t) {
    Frame f;
    f.width = a.width;
    f.height = a.height;
    for (uint32_t y = 0; y < a.height; ++y) {
      for (uint32_t x = 0; x < a.width; ++x) {
        const uint32_t bar = ((x + 7 * t + 13 * seed) / 40) % 2;
        f.pixels.push_back(static_cast<uint8_t>(x * 255 / a.width + 60 * bar));
        f.pixels.push_back(static_cast<uint8_t>(y * 255 / a.height + 11 * seed));
        f.pixels.push_back(static_cast<uint8_t>((x ^ y) + t));
        f.pixels.push_back(static_cast<uint8_t>(bar ? 255 : 128 + (y & 63)));
      }
    }
    a.frames.push_back(std::move(f));
  }
  return a;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_python_fixtures DIR\n");
    return 2;
  }
  try {
    Writer w{argv[1], {}, {}, {}};
    Bytes rgba8, previous_over;
    for (const NamedAnimation &f : all_fixtures()) {
      const Bytes bytes = encode_apng(f.animation);
      w.animation(f.name, bytes);
      if (f.name == "rgba8") rgba8 = bytes;
      if (f.name == "dispose_previous_blend_over") previous_over = bytes;
    }
    Animation plays = thirds_animation();
    plays.plays = 3;
    w.animation("three_plays", encode_apng(plays));

    // Damaged and cut files: their good frames, then the damage.
    w.animation("cut_in_frame_0", truncated_in_frame(rgba8, 0));
    w.animation("cut_in_frame_1", truncated_in_frame(rgba8, 1));
    w.animation("bad_crc_in_frame_2", bad_crc_in_frame(previous_over, 2));
    w.animation("bad_data_check_in_frame_1", bad_data_check_in_frame(previous_over, 1));

    // Files the library refuses at open.
    const Bytes notPng{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, empty;
    const Bytes still = encode_still_png(rgba_animation(8));
    const Bytes badSequence = bad_sequence_in_frame(rgba8, 1);
    const Bytes huge = header_only_apng(20000, 20000, 6, 8);
    const Bytes cutInHeader(rgba8.begin(), rgba8.begin() + 40);
    w.refusal("not_png", &notPng);
    w.refusal("empty", &empty);
    w.refusal("still", &still);
    w.refusal("bad_sequence", &badSequence);
    w.refusal("huge_canvas", &huge);
    w.refusal("cut_in_header", &cutInHeader);
    w.refusal("missing", nullptr);
    // rgba8 is 5x4, three frames: each limit just below what it needs.
    Limits pixels, frames, bytes;
    pixels.maxPixels = 19;
    frames.maxFrames = 2;
    bytes.maxBytes = 1000;
    w.refusal("over_max_pixels", &rgba8, pixels, "rgba8");
    w.refusal("over_max_frames", &rgba8, frames, "rgba8");
    w.refusal("over_max_bytes", &rgba8, bytes, "rgba8");

    for (uint32_t seed = 0; seed < 8; ++seed) {
      const std::string name = "threads_" + std::to_string(seed);
      w.write_png(name, encode_apng(threads_animation(seed)));
      w.threads.push_back(name + ".png");
    }
    w.manifest();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "make_python_fixtures: %s\n", e.what());
    return 1;
  }
  return 0;
}
