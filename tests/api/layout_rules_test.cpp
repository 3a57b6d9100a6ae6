// Files the library refuses, each with the status that names the reason,
// from a file, from memory and from the host's stream alike; a file that
// merely ends early keeps the frames it has. A stream that reads only
// forwards meets a broken rule where it lies, and delivers no wrong frame
// before it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog.h"
#include "host_stream.h"
#include "open_helpers.h"
#include "reference.h"
#include "refused_files.h"

namespace zoetra::testing {
namespace {

using namespace fixtures;

bool is_limit(int32_t status) {
  return status == ZOETRA_OPEN_OVER_PIXEL_LIMIT || status == ZOETRA_OPEN_OVER_FRAME_LIMIT ||
         status == ZOETRA_OPEN_OVER_BYTE_LIMIT;
}

int32_t open_status(ApngOpenOptions options) {
  ApngHandle *h = nullptr;
  const int32_t status = apiApngOpen(&options, &h);
  EXPECT_EQ(status == ZOETRA_OK, h != nullptr);
  apiApngClose(h);
  return status;
}

TEST(LayoutRules, EachRefusalHasItsStatusFromEveryInput) {
  TempDir dir;
  for (const RefusedFile &f : refused_files()) {
    SCOPED_TRACE(f.name);
    const std::string path = dir.write("refused.png", f.bytes);
    ApngOpenOptions byPath;
    apiApngInitOptions(&byPath, sizeof byPath);
    byPath.path = path.c_str();
    EXPECT_EQ(open_status(byPath), f.status) << apiApngStatusText(open_status(byPath));
    ApngOpenOptions byMemory = byPath;
    byMemory.path = nullptr;
    const uint8_t none = 0;
    byMemory.data = f.bytes.empty() ? &none : f.bytes.data();
    byMemory.dataSize = f.bytes.size();
    EXPECT_EQ(open_status(byMemory), f.status);
    HostStream stream{&f.bytes};
    EXPECT_EQ(open_status(stream.options()), f.status);
    EXPECT_NE(std::string(apiApngStatusText(f.status)), apiApngStatusText(0x7FFFFFF2));
    // The older calls set no limits of their own.
    if (!is_limit(f.status)) {
      EXPECT_EQ(open_path(path), nullptr);
      EXPECT_EQ(apiApngLoadMemory(f.bytes.data(), f.bytes.size(), 0, nullptr, nullptr), nullptr);
    }
  }
}

TEST(LayoutRules, CutFilesKeepTheFramesBeforeTheCut) {
  const Animation a = rgba_animation(8);
  const auto expected = reference::canvases(a);
  TempDir dir;
  EXPECT_EQ(play(dir.write("whole.png", without_iend(encode_apng(a)))).size(), 3U);
  for (const RefusedFile &f : refused_files()) {
    if (!ends_with_iend(f.bytes)) continue;
    SCOPED_TRACE(f.name);
    const Bytes cut = without_iend(f.bytes);
    for (bool fromMemory : {false, true}) {
      SCOPED_TRACE(fromMemory ? "from memory" : "from a file");
      Handle h(fromMemory ? apiApngLoadMemory(cut.data(), cut.size(), 0, nullptr, nullptr)
                          : apiApngLoad(dir.write("cut.png", cut).c_str(), 0, nullptr, nullptr));
      if (f.framesWhenCut == kRefusedWhenCut) {
        if (!is_limit(f.status)) {
          EXPECT_EQ(h, nullptr);
        }
        continue;
      }
      ASSERT_NE(h, nullptr);
      int32_t ending = ZOETRA_OK;
      const auto frames = read_all(h.get(), 0, &ending);
      ASSERT_EQ(frames.size(), static_cast<std::size_t>(f.framesWhenCut));
      for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].pixels, expected[i]);
      EXPECT_EQ(ending, ZOETRA_READ_DECODE_ERROR);
    }
  }
}

// Without a seek callback nothing is walked ahead: a rule broken after the
// header fails the frame that meets it. Every frame delivered before is the
// intact file's.
TEST(LayoutRules, ForwardOnlyStreamsStopAtTheBrokenRule) {
  const auto expected = reference::canvases(rgba_animation(8));
  for (const RefusedFile &f : refused_files()) {
    SCOPED_TRACE(f.name);
    HostStream stream{&f.bytes};
    stream.seekable = false;
    ApngOpenOptions options = stream.options();
    ApngHandle *opened = nullptr;
    const int32_t status = apiApngOpen(&options, &opened);
    if (status != ZOETRA_OK) {
      EXPECT_LT(status, 0);
      continue;
    }
    Handle h(opened);
    int32_t ending = ZOETRA_OK;
    const auto frames = read_all(h.get(), 0, &ending);
    ASSERT_LE(frames.size(), expected.size());
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].pixels, expected[i]) << i;
    if (ending == ZOETRA_END) {
      EXPECT_EQ(frames.size(), static_cast<std::size_t>(apiApngGetFrames(h.get())));
    } else {
      EXPECT_EQ(ending, ZOETRA_READ_DECODE_ERROR);
    }
  }
}

}  // namespace
}  // namespace zoetra::testing
