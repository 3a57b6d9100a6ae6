// Writes the built-in sample (fixtures/sample.cpp) to a file.
//
// Usage: zoetra_make_sample OUT.png
#include <cstdio>
#include <exception>

#include "catalog.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
    return 1;
  }
  try {
    zoetra::fixtures::write_file(
        argv[1], zoetra::fixtures::encode_apng(zoetra::fixtures::sample_animation()));
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
