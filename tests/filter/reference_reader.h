// The reader's rules one byte at a time and the junk rules one line at a
// time, as plainly as they can be said: the yardstick that the block-wise
// reader and filter are held to.
#ifndef SORNEL_TESTS_FILTER_REFERENCE_READER_H_
#define SORNEL_TESTS_FILTER_REFERENCE_READER_H_

#include <string>
#include <vector>

namespace sornel {

// Every line of the listing bytes, each with its closing CR.
std::vector<std::string> ReadLinesByteByByte(const std::string& data);

// The output of the junk rules over those lines: each kept line's content
// and CR LF.
std::string FilterLineByLine(const std::vector<std::string>& lines);

}  // namespace sornel

#endif  // SORNEL_TESTS_FILTER_REFERENCE_READER_H_
