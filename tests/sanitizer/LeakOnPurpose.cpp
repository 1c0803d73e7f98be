// Leaks one block of a size given on purpose and ends with status 0: in the
// sanitizer tree its leak check at exit must report the block and fail the
// process (LeakCheck_test.cpp).
//
// The block is leaked on a thread of its own that has ended before the
// process exits. Leaked on the main thread, copies of its address would stay
// in the dead part of that thread's stack, below the frame of main, where the
// frames of the exit handlers then lie and the leak check scans them: a copy
// that no exit frame had written over would hide the leak in some runs.
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// Not inlined, so that the report's allocation stack names it.
[[gnu::noinline]] void LeakABlockOnPurpose(std::size_t bytes) {
  char* volatile block = static_cast<char*>(std::malloc(bytes));
  block[0] = 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s BYTES\n", argv[0]);
    return 2;
  }
  const std::size_t bytes = std::strtoul(argv[1], nullptr, 10);
  std::thread([bytes] { LeakABlockOnPurpose(bytes); }).join();
  // Unbuffered: the leak check ends the process without flushing stdout.
  std::fputs("leaked\n", stderr);
  return 0;
}
