// PNG output, with libpng's simplified writer.
#ifndef ZOETRA_TOOL_PNG_OUTPUT_H
#define ZOETRA_TOOL_PNG_OUTPUT_H

#include <cstdint>
#include <string>

namespace zoetra_tool {

// 1, 2, 3 or 4 channels: grey, grey+alpha, RGB, RGBA. Fails with kExitOutput.
void write_png(const std::string &path, const uint8_t *pixels, int32_t width, int32_t height,
               int32_t channels);

}  // namespace zoetra_tool

#endif
