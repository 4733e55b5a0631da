// Microbenchmarks of the reader and of the whole filter cycle over a listing
// held in memory, so that only the tool's own work per byte is timed.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "filter/junk_filter.h"
#include "filter/line_reader.h"
#include "filter/listing_in_fake.h"
#include "platform/fake_platform.h"

namespace sornel {
namespace {

// About 4 MB of the demo listing, repeated.
const std::string& Listing() {
  static const std::string listing = [] {
    std::ifstream file(SORNEL_EXAMPLES "/DEMO.LST", std::ios::binary);
    std::ostringstream demo;
    demo << file.rdbuf();
    std::string repeated;
    while (repeated.size() < (4u << 20)) repeated += demo.str();
    return repeated;
  }();
  return listing;
}

// Times work(platform, input) an iteration, on the example listing put in
// the stand-in anew outside the timing.
template <typename Work>
void TimeOnListing(benchmark::State& state, Work work) {
  FakePlatform platform;
  for (auto _ : state) {
    state.PauseTiming();
    ListingInput input;
    StartListingInFake(platform, Listing(), &input);
    state.ResumeTiming();
    work(platform, &input);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Listing().size()));
}

void BM_ReadListingLine(benchmark::State& state) {
  TimeOnListing(state, [](FakePlatform&, ListingInput* input) {
    ListingLine line;
    while (ReadListingLine(input, &line) == ReadResult::kLineRead) benchmark::DoNotOptimize(line);
  });
}
BENCHMARK(BM_ReadListingLine);

void BM_FilterListing(benchmark::State& state) {
  TimeOnListing(state, [](FakePlatform& platform, ListingInput* input) {
    FilterListing(platform, input, "OUT.FIX");
    benchmark::DoNotOptimize(platform.files["OUT.FIX"].data());
  });
}
BENCHMARK(BM_FilterListing);

}  // namespace
}  // namespace sornel

BENCHMARK_MAIN();
