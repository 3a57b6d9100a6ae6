/*
 * Runs a session against the library and writes down what each call gave. The transcript function
 * fills the options, opens the file, records its properties and has play read to the first result
 * that is not ZOETRA_OK, once more after a rewind and after each seek. One Writer takes both the
 * results and the library's trace calls, so their order is kept. The sessions come from
 * session_for, which unpacks a byte of choices, and first_difference shows where two transcripts
 * part.
 */
#include "session_transcript.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "host_stream.h"
#include "zoetra.h"

namespace zoetra::testing {
namespace {

// 16 MiB, which also keeps the buffer size well inside the int32_t that the read call takes.
constexpr std::size_t kMostPictureBytes = std::size_t{16} << 20;

class Writer {
 public:
  // Formats may use only %lld, at most four times; arguments beyond those the format names are
  // ignored. Four numbers take up to 80 characters, which leaves half the buffer for words.
  void line(const char *format, long long a = 0, long long b = 0, long long c = 0,
            long long d = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    out_ += text;
    out_ += '\n';
  }
  // The size goes first because the picture is appended raw and may itself hold newlines or zeros.
  void bytes(const uint8_t *data, std::size_t size) {
    line("bytes %lld", static_cast<long long>(size));
    out_.append(reinterpret_cast<const char *>(data), size);
    out_ += '\n';
  }
  // Appended directly, since a trace text may be longer than the buffer in line.
  void text(int32_t kind, const char *text) {
    line("trace %lld", kind);
    out_ += text;
    out_ += '\n';
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

void ZOETRA_CALL trace_to(void *context, int32_t kind, const char *text) {
  static_cast<Writer *>(context)->text(kind, text);
}

// After a delivered frame: what the host may ask of it.
void frame_facts(Writer &w, const ApngHandle *h) {
  int32_t x = 0, y = 0, width = 0, height = 0, index = 0;
  int64_t start = 0;
  // The call and the values it fills in are written by separate statements, because the order in
  // which arguments of one call are evaluated is not fixed.
  w.line("changed %lld", apiApngGetChangedRect(h, &x, &y, &width, &height));
  w.line("rect %lld %lld %lld %lld", x, y, width, height);
  w.line("last %lld", apiApngGetLastFrame(h, &index, &start));
  w.line("at %lld %lld", index, start);
}

// Reads to the end or the error, by copy or by view as the session says.
void play(Writer &w, ApngHandle *h, const Session &s, std::vector<uint8_t> &host) {
  for (uint32_t n = 0;; ++n) {
    int64_t pts = -1;
    int32_t result = 0;
    // Reads 0, 2, 4 copy and 1, 3, 5 view; n restarts with each play, so the first read after a
    // rewind or seek is a copy.
    if (s.views && n % 2 == 1) {
      const uint8_t *pixels = nullptr;
      result = apiApngReadNextFrameView(h, &pixels, &pts, 0);
      w.line("view %lld %lld", result, pts);
      if (result == ZOETRA_OK) w.bytes(pixels, host.size());
    } else {
      auto size = static_cast<int32_t>(host.size());
      result = apiApngReadNextFrame(h, host.data(), &size, &pts, 0);
      w.line("read %lld %lld %lld", result, pts, size);
      if (result == ZOETRA_OK) w.bytes(host.data(), host.size());
    }
    if (result != ZOETRA_OK) return;
    frame_facts(w, h);
  }
}

}  // namespace

std::string transcript(const std::vector<uint8_t> &file, const std::string &path,
                       const Session &s) {
  Writer w;
  HostStream stream{&file, 4096};
  ApngOpenOptions options;
  switch (s.input) {
    case Session::Input::Path:
      apiApngInitOptions(&options, sizeof options);
      options.path = path.c_str();
      break;
    case Session::Input::Memory:
      apiApngInitOptions(&options, sizeof options);
      options.data = file.data();
      options.dataSize = file.size();
      break;
    case Session::Input::Stream: options = stream.options(); break;
  }
  // Set after the switch, since each case fills the whole struct and would overwrite these.
  options.trace = trace_to;
  options.traceContext = &w;
  options.maxPixels = 0;
  options.maxFrames = 0;
  options.maxBytes = s.maxBytes;
  options.threads = s.threads;
  options.pixels = s.pixels;
  options.startTime = s.startTime;
  ApngHandle *h = nullptr;
  const int32_t opened = apiApngOpen(&options, &h);
  // Trace lines written during a call precede its result line, as the call has returned before
  // line runs.
  w.line("open %lld", opened);
  if (opened != ZOETRA_OK) return w.take();
  w.line("geometry %lld %lld %lld %lld", apiApngGetWidth(h), apiApngGetHeight(h),
         apiApngGetPitch(h), apiApngGetFrames(h));
  w.line("timeline %lld %lld %lld", apiApngGetLoopCount(h), apiApngGetDuration(h),
         apiApngGetPixelFormat(h));
  for (int32_t i = 0; i < apiApngGetFrames(h); ++i)
    w.line("delay %lld", apiApngGetFrameDelay(h, i));
  if (s.bgra) w.line("bgra %lld", apiApngSetBGRAFormat(h));
  if (s.copyChangedOnly) w.line("changed only %lld", apiApngSetCopyChangedOnly(h, 1));
  // Both factors are widened before multiplying, so a large picture cannot overflow 32 bits.
  const auto pictureBytes =
      static_cast<std::size_t>(apiApngGetPitch(h)) * static_cast<std::size_t>(apiApngGetHeight(h));
  // A tiny file may claim a picture of up to 2 GiB; such are not read.
  if (pictureBytes > kMostPictureBytes) {
    w.line("close %lld", apiApngClose(h));
    return w.take();
  }
  std::vector<uint8_t> host(pictureBytes);
  play(w, h, s, host);
  if (s.rewind) {
    w.line("rewind %lld", apiApngSeekFrame(h));
    play(w, h, s, host);
  }
  for (const int64_t time : s.seeks) {
    w.line("seek %lld %lld", time, apiApngSeekTime(h, time, nullptr, nullptr));
    play(w, h, s, host);
  }
  w.line("close %lld", apiApngClose(h));
  return w.take();
}

Session session_for(uint8_t choices, const std::vector<uint8_t> &seekPicks) {
  Session s;
  // The value 3 wraps round to 0, so Path is chosen by two of the four values.
  s.input = static_cast<Session::Input>((choices & 3) % 3);
  s.threads = (choices & 4) != 0 ? 3 : 1;
  s.views = (choices & 8) != 0;
  s.copyChangedOnly = (choices & 16) != 0;
  s.bgra = (choices & 32) != 0;
  s.rewind = (choices & 64) != 0;
  // 88,000 us a frame: a pre-roll through the first two frames.
  s.startTime = (choices & 128) != 0 ? 2 * 88000 : 0;
  for (const uint8_t pick : seekPicks) {
    // Around a frame boundary at 100 ms a frame (the fixtures' delays),
    // or an arbitrary time.
    const int64_t boundary = int64_t{pick >> 2} * 100000;
    // The low two bits pick the offset and the upper six the boundary: 6 gives 100000 + 1 =
    // 100001, 3 gives 50000, and 0 gives -1, a time before the start.
    const int64_t offsets[4] = {-1, 0, 1, 50000};
    s.seeks.push_back(boundary + offsets[pick & 3]);
  }
  return s;
}

std::vector<Session> sessions_of_every_kind() {
  // The layouts in turn, so that every one meets several kinds of session.
  const int32_t layouts[] = {ZOETRA_PIXELS_FILE,
                             ZOETRA_PIXELS_RGBA,
                             ZOETRA_PIXELS_BGRA,
                             ZOETRA_PIXELS_RGBA_PREMULTIPLIED,
                             ZOETRA_PIXELS_BGRA_PREMULTIPLIED,
                             ZOETRA_PIXELS_RGBA16};
  std::vector<Session> all;
  // The first six take each input with one thread, then with three; the rest add the other
  // choices, and 255 sets them all at once.
  for (const int choices : {0, 1, 2, 4, 5, 6, 8 | 16, 32 | 1, 64 | 4, 128 | 2, 255}) {
    Session s = session_for(static_cast<uint8_t>(choices), {3, 6, 1});
    s.pixels = layouts[all.size() % std::size(layouts)];
    all.push_back(s);
  }
  return all;
}

std::string first_difference(const std::string &a, const std::string &b) {
  if (a == b) return {};
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  // The line the difference is in, from both.
  const std::size_t lineStart = a.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
  auto excerpt = [&](const std::string &s) {
    std::string e = s.substr(from, 80);
    for (char &c : e) {
      if (c == '\n') c = '|';
      // The cast keeps picture bytes of 128 and over from counting as negative where char is
      // signed.
      if (static_cast<unsigned char>(c) < 32 && c != '|') c = '.';
    }
    return e;
  };
  return "at byte " + std::to_string(at) + ": \"" + excerpt(a) + "\" against \"" + excerpt(b) +
         "\"";
}

}  // namespace zoetra::testing
