// A listing put in the stand-in and opened, as the run opens one: the set-up
// of every test, benchmark and fuzz target that reads or filters a listing.
#ifndef SORNEL_TESTS_FILTER_LISTING_IN_FAKE_H_
#define SORNEL_TESTS_FILTER_LISTING_IN_FAKE_H_

#include <string>

#include "filter/line_reader.h"
#include "platform/fake_platform.h"

namespace sornel {

// Puts bytes in the stand-in as the file name and starts input on it.
void StartListingInFake(FakePlatform& platform, const std::string& bytes, ListingInput* input,
                        const std::string& name = "IN.LST");

}  // namespace sornel

#endif  // SORNEL_TESTS_FILTER_LISTING_IN_FAKE_H_
