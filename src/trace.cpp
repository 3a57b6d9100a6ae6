#include "trace.h"

#include <cstdio>

namespace zoetra {
namespace {

void write_line(const Trace &trace, int32_t kind, const char *format, int64_t stamp) {
  // Formatting costs more than the rest of a tiny frame's bookkeeping.
  if (!trace.toStandardStreams && trace.sink == nullptr) return;
  char text[96];
  std::snprintf(text, sizeof text, format, static_cast<long long>(stamp));
  if (trace.toStandardStreams) {
    std::printf("%s\n", text);
  } else if (trace.sink != nullptr) {
    trace.sink(trace.context, kind, text);
  }
}

// Called by libpng, which expects no return: it owns nothing with a
// destructor, and goes back through libpng's error return.
void error_to_sink(png_structp reader, png_const_charp message) {
  const auto *trace = static_cast<const Trace *>(png_get_error_ptr(reader));
  if (trace->sink != nullptr) trace->sink(trace->context, ZOETRA_TRACE_PNG_ERROR, message);
  png_longjmp(reader, 1);
}

void warning_to_sink(png_structp reader, png_const_charp message) {
  const auto *trace = static_cast<const Trace *>(png_get_error_ptr(reader));
  if (trace->sink != nullptr) trace->sink(trace->context, ZOETRA_TRACE_PNG_WARNING, message);
}

}  // namespace

void Trace::frame(int64_t stamp) const {
  write_line(*this, ZOETRA_TRACE_FRAME, "  apiApngReadNextFrame  pts = %lld ", stamp);
}

void Trace::skipped(int64_t stamp) const {
  write_line(*this, ZOETRA_TRACE_SKIPPED, "apiLoadapng  apiApngReadNextFrame  pts = %lld ", stamp);
}

png_error_ptr error_function(const Trace &trace) {
  return trace.toStandardStreams ? nullptr : error_to_sink;
}

png_error_ptr warning_function(const Trace &trace) {
  return trace.toStandardStreams ? nullptr : warning_to_sink;
}

}  // namespace zoetra
