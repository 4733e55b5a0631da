// Drops the junk lines of an MPASM listing (page headers, column headings
// and macro lines with blank leading columns) by a fixed table of line
// prefixes, and writes every other line to the output, ended by CR LF.
#ifndef SORNEL_FILTER_JUNK_FILTER_H_
#define SORNEL_FILTER_JUNK_FILTER_H_

#include <cstddef>

#include "filter/line_reader.h"
#include "platform/platform.h"

namespace sornel {

struct JunkRule {
  const char* prefix;
  std::size_t length;
  // Lines read past when the rule matches, each replacing the current line.
  int lines_to_read;
  // Whether the line that is current after that is dropped as well.
  bool drops_current_line;
};

// Tested in this order, once a cycle, each on the line current in its turn.
constexpr JunkRule kJunkRules[] = {
    {"\fMPASM", 6, 3, false},
    {"LOC  OBJECT CODE", 16, 1, false},
    {"  VALUE", 7, 2, false},
    {"                        M", 25, 0, true},
};

// Creates the output by its name, copies the listing to it without its junk
// lines, and closes it and puts it in place. Any file failure on the way
// stops the run, and what stood at the name stays as it was. False when
// the listing held bytes before its end but not one CR, so no line at all.
bool FilterListing(Platform& platform, ListingInput* input, const char* output_name);

// True when the line's content starts with the length bytes of prefix.
bool LineBeginsWith(const ListingLine& line, const char* prefix, std::size_t length);

}  // namespace sornel

#endif  // SORNEL_FILTER_JUNK_FILTER_H_
