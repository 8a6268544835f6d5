// Writes the fuzzer's seed inputs, one file each, into the folder given.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "fuzz/Seeds.h"

// Rewrites one file per seed, named after it, in a folder that must already exist, and stops at
// the first file that can't be opened or written; the files before it stay.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " FOLDER\n";
    return 2;
  }
  std::string const folder = argv[1];
  for (hostile::Seed const& seed : hostile::seeds()) {
    std::string const path = folder + "/" + seed.name;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<char const*>(seed.input.data()),
               std::streamsize(seed.input.size()));
    // A failed open shows here too, since writing to an unopened stream fails.
    if (!file) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return 0;
}
