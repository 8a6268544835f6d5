// libFuzzer's entry: each input goes to a follower or a read-only publisher
// (see Harness.h). A broken promise aborts, so that the fuzzer keeps the
// input; anything but a Qor::Exception passes on and does the same.
#include <cstdio>
#include <cstdlib>

#include "fuzz/Harness.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  hostile::Verdict const verdict =
      hostile::run(std::span<std::byte const>(reinterpret_cast<std::byte const*>(data), size));
  if (!verdict.fault.empty()) {
    std::fprintf(stderr, "hostile input: %s\n", verdict.fault.c_str());
    std::abort();
  }
  return 0;
}
