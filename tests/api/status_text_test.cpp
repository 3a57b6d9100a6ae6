// The status codes the header names, their texts, the table of them in
// docs/api.md, and the version.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "zoetra.h"

namespace {

// Pairs a code's name with its value, so that a failure can name the code and the documentation
// test can rebuild its row.
struct NamedStatus {
  const char *name;
  int32_t value;
};

// Both loops over the codes run on this list alone; a code absent from the include is not checked.
const NamedStatus kStatusCodes[] = {
#include "status_codes.inc"
};

TEST(StatusText, EveryCodeIsDistinctAndHasAText) {
  // Ends in FFF2 like the real codes but is positive, so it cannot be one of them; its text is the
  // fallback the others are compared with.
  const std::string unknown = apiApngStatusText(0x7FFFFFF2);
  EXPECT_EQ(unknown, "unknown status code");
  std::set<int32_t> seen;
  for (const NamedStatus &s : kStatusCodes) {
    SCOPED_TRACE(s.name);
    EXPECT_LT(s.value, 0);
    // The cast keeps the bit pattern: 0x8001FFF2, negative as int32_t, masks to 0xFFF2.
    EXPECT_EQ(static_cast<uint32_t>(s.value) & 0xFFFFU, 0xFFF2U);
    EXPECT_TRUE(seen.insert(s.value).second) << "the value is another code's";
    const std::string text = apiApngStatusText(s.value);
    EXPECT_NE(text, unknown);
    EXPECT_FALSE(text.empty());
  }
  // Results that are not errors need a text too, but are exempt from the sign and low-half rules.
  for (const int32_t result : {ZOETRA_OK, ZOETRA_END, ZOETRA_STOPPED}) {
    EXPECT_NE(apiApngStatusText(result), unknown);
  }
  // Negative, but its low half is 0xFFFF, so no code can have this value.
  EXPECT_EQ(apiApngStatusText(-1), unknown);
}

#ifdef ZOETRA_API_DOC
// The interface's documentation lists every code with its value and text.
TEST(StatusText, TheDocumentationTablesEveryCode) {
  std::ifstream file(ZOETRA_API_DOC);
  ASSERT_TRUE(file.good()) << ZOETRA_API_DOC;
  std::stringstream doc;
  doc << file.rdbuf();
  for (const NamedStatus &s : kStatusCodes) {
    char hex[16];
    // Ten characters and the terminator, within the 16 bytes.
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(s.value));
    // The match is exact, spacing included: padding a column in the table breaks it. The decimal
    // is signed, so 0x8001FFF2 is listed as -2147352590.
    const std::string row = std::string("| `") + s.name + "` | `" + hex + "` | " +
                            std::to_string(s.value) + " | " + apiApngStatusText(s.value) + " |";
    EXPECT_NE(doc.str().find(row), std::string::npos) << "docs/api.md lacks the row\n" << row;
  }
}
#endif

TEST(StatusText, VersionIsTheHeaders) {
  // Compares the number the library returns with the one in the header this test was compiled
  // with.
  EXPECT_EQ(apiApngGetVersion(), ZOETRA_VERSION_NUMBER);
  EXPECT_EQ(std::string(ZOETRA_VERSION_STRING), std::to_string(ZOETRA_VERSION_MAJOR) + "." +
                                                    std::to_string(ZOETRA_VERSION_MINOR) + "." +
                                                    std::to_string(ZOETRA_VERSION_PATCH));
}

}  // namespace
