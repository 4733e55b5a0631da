// The tool's floor: the same 1 KB reads of the listing and 1 KB writes of
// an output of the cleaned listing's size, and no other work, so that
// bench/run.sh shows the tool's distance from the calls it must make.
//   floor LISTING OUTPUT OUTPUT_BYTES
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int in = open(argv[1], O_RDONLY);
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  const long long output_bytes = std::atoll(argv[3]);
  if (in < 0 || out < 0) return 1;
  char block[1024];
  long long read_bytes = 0;
  long long written = 0;
  for (;;) {
    const ssize_t got = read(in, block, sizeof block);
    if (got < 0) return 1;
    if (got == 0) break;
    read_bytes += got;
    // A block goes out once as much is read as the output has come to.
    while (written + 1024 <= output_bytes && written + 1024 <= read_bytes) {
      if (write(out, block, sizeof block) != 1024) return 1;
      written += 1024;
    }
  }
  const auto last = static_cast<size_t>(output_bytes - written);
  if (last > 0 && write(out, block, last) != static_cast<ssize_t>(last)) return 1;
  return close(out) == 0 ? 0 : 1;
}
