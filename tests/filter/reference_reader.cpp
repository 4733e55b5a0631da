#include "filter/reference_reader.h"

namespace sornel {

std::vector<std::string> ReadLinesByteByByte(const std::string& data) {
  std::size_t next = 0;
  auto take = [&] { return next < data.size() ? data[next++] : '\x1a'; };
  std::vector<std::string> lines;
  for (;;) {
    std::string line;
    char byte;
    do {
      byte = take();
      if (byte == '\n') byte = take();
      if (byte == '\x1a') return lines;
      line += byte;
    } while (byte != '\r' && line.size() < 133);
    if (byte != '\r') {
      do {
        byte = take();
        if (byte == '\x1a') return lines;
      } while (byte != '\r');
      line.back() = '\r';
    }
    lines.push_back(line);
  }
}

}  // namespace sornel
