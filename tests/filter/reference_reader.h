// The reader's rules one byte at a time, as plainly as they can be said: the
// yardstick that the block-wise reader is held to.
#ifndef SORNEL_TESTS_FILTER_REFERENCE_READER_H_
#define SORNEL_TESTS_FILTER_REFERENCE_READER_H_

#include <string>
#include <vector>

namespace sornel {

// Every line of the listing bytes, each with its closing CR.
std::vector<std::string> ReadLinesByteByByte(const std::string& data);

}  // namespace sornel

#endif  // SORNEL_TESTS_FILTER_REFERENCE_READER_H_
