// Arbitrary bytes as a listing, through the line reader and the junk filter
// on the in-memory platform. The first byte sets how much a read hands out,
// as a pipe may give less than asked; the rest is the listing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filter/junk_filter.h"
#include "filter/line_reader.h"
#include "filter/listing_in_fake.h"
#include "filter/reference_reader.h"
#include "platform/fake_platform.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

// The output as lines without their CR LF; every line must end CR LF and
// hold at most 132 bytes and no CR.
std::vector<std::string> SplitOutput(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t cr = output.find('\r', start);
    Check(cr != std::string::npos && cr + 1 < output.size() && output[cr + 1] == '\n');
    Check(cr - start <= 132);
    lines.push_back(output.substr(start, cr - start));
    start = cr + 2;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  using sornel::FakePlatform;
  const std::string listing(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t max_read = 1 + data[0] * 5;

  // The reader: the same lines as its rules read one byte at a time.
  FakePlatform reader_platform;
  reader_platform.max_read = max_read;
  sornel::ListingInput input;
  sornel::StartListingInFake(reader_platform, listing, &input);
  std::vector<std::string> read;
  sornel::ListingLine line;
  while (sornel::ReadListingLine(&input, &line) == sornel::ReadResult::kLineRead) {
    Check(line.count >= 1 && line.count <= sornel::kLineCapacity);
    Check(line.bytes[line.count - 1] == '\r');
    Check(std::memchr(line.bytes, '\r', line.count - 1) == nullptr);
    read.emplace_back(line.bytes, line.count - 1);
  }
  std::vector<std::string> expected = sornel::ReadLinesByteByByte(listing);
  Check(read.size() == expected.size());
  for (std::size_t i = 0; i < read.size(); ++i) Check(read[i] + "\r" == expected[i]);

  // The filter: exactly the junk rules applied to those lines one by one;
  // CR LF lines, each one the reader returned, in order.
  FakePlatform filter_platform;
  filter_platform.max_read = max_read;
  sornel::StartListingInFake(filter_platform, listing, &input);
  sornel::FilterListing(filter_platform, &input, "OUT.FIX");
  const std::string& output = filter_platform.files.at("OUT.FIX");
  Check(output == sornel::FilterLineByLine(expected));
  std::vector<std::string> kept = SplitOutput(output);
  Check(kept.size() <= static_cast<std::size_t>(std::count(listing.begin(), listing.end(), '\r')));
  std::size_t next = 0;
  for (const std::string& kept_line : kept) {
    while (next < read.size() && read[next] != kept_line) ++next;
    Check(next < read.size());
    ++next;
  }
  for (std::size_t written : filter_platform.write_sizes) Check(written <= sornel::kBlockSize);
  return 0;
}
