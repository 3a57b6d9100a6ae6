// Writes the benchmark's corpus as files, for benchmarks and load tests that
// are other programs (the Python module's benchmark, bench/python_bench.py;
// the npm package's load tests and benchmark).
//
// Usage: zoetra_write_corpus DIR   (DIR/NAME.png, one line a file on stdout:
// NAME, then what the file exercises)
#include <cstdio>
#include <exception>
#include <string>

#include "apng_writer.h"
#include "corpus.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zoetra_write_corpus DIR\n");
    return 2;
  }
  try {
    for (const zoetra::bench::CorpusFile &c : zoetra::bench::make_corpus(false)) {
      zoetra::fixtures::write_file(std::string(argv[1]) + "/" + c.name + ".png",
                                   zoetra::fixtures::encode_apng(c.animation));
      std::printf("%s\t%s\n", c.name.c_str(), c.description.c_str());
    }
  } catch (const std::exception &e) {
    std::fprintf(stderr, "zoetra_write_corpus: %s\n", e.what());
    return 1;
  }
  return 0;
}
