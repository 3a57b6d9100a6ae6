/*
 * Packs texts end to end in one budgeted buffer and replays them to a trace's sink in the same
 * order. keep_text(), the sink trace_into() installs, looks up the log at each text, so the
 * pointer it was given must outlive the trace.
 */
#include "text_log.h"

#include <cstring>
#include <utility>

namespace zoetra {
namespace {

void ZOETRA_CALL keep_text(void *context, int32_t kind, const char *text) {
  TextLog *log = *static_cast<TextLog *const *>(context);
  if (log != nullptr) log->add(kind, text);
}

}  // namespace

void TextLog::add(int32_t kind, const char *text) {
  const std::size_t length = std::strlen(text);
  // The two extra bytes are the kind and the closing zero: "abc" added at 0 takes 5, so the next
  // text starts at 5.
  const std::size_t needed = used_ + length + 2;
  if (needed > capacity_) {
    std::size_t grown = capacity_ == 0 ? 256 : capacity_ * 2;
    if (grown < needed) grown = needed;
    Buffer<char> larger = allocate_buffer<char>(*budget_, grown);
    if (!larger) return;
    if (used_ > 0) std::memcpy(larger.get(), store_.get(), used_);
    store_ = std::move(larger);
    capacity_ = grown;
  }
  store_[used_] = static_cast<char>(kind);
  std::memcpy(store_.get() + used_ + 1, text, length + 1);
  used_ = needed;
}

void TextLog::replay(const Trace &trace, std::size_t from) const {
  if (trace.sink == nullptr) return;
  for (std::size_t at = from; at < used_;) {
    const char *text = store_.get() + at + 1;
    trace.sink(trace.context, store_[at], text);
    at += 2 + std::strlen(text);
  }
}

Trace trace_into(TextLog *const *log) {
  Trace trace;
  trace.sink = keep_text;
  trace.context = const_cast<TextLog **>(log);
  return trace;
}

}  // namespace zoetra
