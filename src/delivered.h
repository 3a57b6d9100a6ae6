// What the host holds of the picture: which frame it was delivered last,
// where that picture differs from the one before, and which buffer the
// copying read filled. delivered.cpp is the only writer of this state.
#pragma once

#include <cstdint>

#include "assemble.h"

struct ApngHandle;

namespace zoetra {

struct DeliveredPicture {
  bool present = false;     // a frame was delivered since open, rewind or seek
  int32_t frame = 0;        // the last one delivered, 0-based
  int64_t start = 0;        // its start on the file's timeline, microseconds
  bool comparable = false;  // the next picture can be compared with the last delivered one
  FrameRect changed;        // where the last delivered picture differs from the one before
  const uint8_t *copiedTo = nullptr;  // the host buffer the last copying read filled
  bool copyChangedOnly = false;       // the host keeps that buffer as it was filled
};

// Where the picture after a frame at `rect` can differ from the one
// delivered before it (the whole canvas when there is none to compare with).
// Call after the previous frame's disposal, before the rendered frame changes.
FrameRect changed_region(const ApngHandle &handle, FrameRect rect);

// The picture the host reads, by a view or a copy: the canvas, or in a
// premultiplied layout the premultiplied picture.
const uint8_t *host_picture(const ApngHandle &handle);

// Brings the host's picture up to the canvas after a frame whose changes
// lie in `changed` (as changed_region gives them): premultiplies that
// rectangle where the host's picture is not the canvas itself.
void present(ApngHandle &handle, FrameRect changed);

// Copies the host's picture to the host's buffer: only the changed rectangle
// when the host keeps the buffer that received the picture before.
void deliver(ApngHandle &handle, uint8_t *dest, FrameRect changed);

// `frame`, starting at `start`, was decoded and is what the host holds now:
// changed as `changed` says; copied to a host buffer (by deliver) or not.
void record_delivery(ApngHandle &handle, int32_t frame, int64_t start, FrameRect changed,
                     bool copied);

// The host no longer holds a picture to compare with: after a rewind, a
// seek or a pre-roll.
void forget_delivered_picture(ApngHandle &handle);

// Every byte of the next picture differs from the last one delivered: red
// and blue were exchanged in the picture.
void picture_exchanged(ApngHandle &handle);

}  // namespace zoetra
