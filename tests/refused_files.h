// Files the library refuses at open, one or more for every reason it tells
// apart from a file's bytes alone, each with the status that names it; and
// whether the same file cut before its IEND is refused too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apng_writer.h"

namespace zoetra::testing {

// framesWhenCut: the file without IEND is refused as well.
constexpr int kRefusedWhenCut = -1;

struct RefusedFile {
  std::string name;
  fixtures::Bytes bytes;
  int32_t status;  // apiApngOpen's, with the default options
  // The same file without IEND: kRefusedWhenCut, or how many frames it
  // plays before the decode error (only the rules that need the whole file
  // wait for IEND). Ignored for a file that does not end in IEND.
  int framesWhenCut = kRefusedWhenCut;
};

// The layout cases edit rgba_animation(8): IHDR acTL fcTL IDAT fcTL fdAT
// fcTL fdAT IEND, a 5x4 canvas, three frames.
std::vector<RefusedFile> refused_files();

// Whether the bytes end in an IEND chunk, and the bytes without it.
bool ends_with_iend(const fixtures::Bytes &png);
fixtures::Bytes without_iend(const fixtures::Bytes &png);

}  // namespace zoetra::testing
