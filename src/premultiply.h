// Premultiplied alpha for hosts that paint with it: the canvas is composed
// with straight alpha, as the APNG format defines its blending, and the
// picture the host reads is that canvas premultiplied, rectangle by changed
// rectangle.
#pragma once

#include <cstdint>

#include "assemble.h"

namespace zoetra {

// Writes the rectangle of `from` (four 8-bit samples a pixel, alpha last)
// to `to` with each colour sample c multiplied by its alpha a:
// round(c x a / 255), which is never halfway. Alpha stays as it is.
void premultiply_rect(const uint8_t *from, uint8_t *to, CanvasShape shape, FrameRect rect);

}  // namespace zoetra
