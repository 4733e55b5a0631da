/*
 * The bytes go in first, replacing any file of that name, so the open finds them.
 */
#include "filter/listing_in_fake.h"

namespace sornel {

void StartListingInFake(FakePlatform& platform, const std::string& bytes, ListingInput* input,
                        const std::string& name) {
  platform.files[name] = bytes;
  StartListingInput(input, platform, platform.OpenListing(name.c_str()));
}

}  // namespace sornel
