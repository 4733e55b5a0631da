/*
 * Splits the bytes into lines of at most 132 characters and a CR, then puts them through the rules
 * in table order. The end of the data reads as 0x1A, so either one ends the listing and loses a
 * line still without its CR.
 */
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
      // Skips one LF only: a second in a row stays in the line.
      if (byte == '\n') byte = take();
      if (byte == '\x1a') return lines;
      line += byte;
    } while (byte != '\r' && line.size() < 133);
    if (byte != '\r') {
      do {
        byte = take();
        if (byte == '\x1a') return lines;
      } while (byte != '\r');
      // The 133rd byte gives way to the CR.
      line.back() = '\r';
    }
    lines.push_back(line);
  }
}

std::string FilterLineByLine(const std::vector<std::string>& lines) {
  struct Rule {
    std::string prefix;
    int lines_to_read;
    bool drops;
  };
  const Rule rules[] = {{"\fMPASM", 3, false},
                        {"LOC  OBJECT CODE", 1, false},
                        {"  VALUE", 2, false},
                        {std::string(24, ' ') + "M", 0, true}};
  std::string output;
  std::size_t next = 0;
  while (next < lines.size()) {
    std::string line = lines[next++];
    bool dropped = false;
    // Later rules test the line a match read on to: a page header leads 3 lines on to the column
    // headings, then 1 to VALUE, then 2 past it.
    for (const Rule& rule : rules) {
      if (line.size() - 1 < rule.prefix.size() ||
          line.compare(0, rule.prefix.size(), rule.prefix) != 0) {
        continue;
      }
      for (int i = 0; i < rule.lines_to_read; ++i) {
        if (next == lines.size()) return output;
        line = lines[next++];
      }
      dropped = dropped || rule.drops;
    }
    if (!dropped) output += line + "\n";
  }
  return output;
}

}  // namespace sornel
