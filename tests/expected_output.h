// What the tool writes to standard output, byte for byte, and how each
// kind of run ends: written out here once, apart from the code, for every
// test that checks it.
#ifndef SORNEL_TESTS_EXPECTED_OUTPUT_H_
#define SORNEL_TESTS_EXPECTED_OUTPUT_H_

#include <string>

#include "platform/exit_status.h"
#include "version.h"

namespace sornel::expected {

inline const std::string kBanner =
    "\r\nSornel " SORNEL_SHORT_VERSION
    "\r\nCopyright (c) 2026 The Sornel Authors. MIT License.\r\n\r\n"
    "Sornel removes unwanted junk from Microchip's MPASM .LST files and saves the\r\n"
    "result with the extension .FIX. Macros must be expanded (don't use NOEXPAND).\r\n\r\n"
    "Usage: sornel <listing>[.LST]\r\n\r\n"
    "Removed: page headers after a form feed (the first page's stays), column\r\n"
    "headings, and macro lines of exactly 24 blank columns. Lines keep 132 bytes.\r\n\r\n\r\n"
    "Loading .LST file...\r\n";
inline const std::string kNoListingNamed = "No input listing (.LST) file specified\r\n";
inline const std::string kListingNotFound = "Listing (.LST) file not found\r\n";
inline const std::string kNoLineEnds = "Listing (.LST) file has no CR line ends\r\n";
inline const std::string kWouldOverwrite = "Output (.FIX) file would overwrite the listing\r\n";
inline const std::string kReport = "\a\r\nERROR 3: I/O ERROR \r\n";

// A run's end: its exit status and what follows the banner.
struct Outcome {
  ExitStatus status;
  std::string message;
};

inline const Outcome kCleaned = {kExitCleaned, ""};
inline const Outcome kNothingNamed = {kExitNoListingNamed, kNoListingNamed};
inline const Outcome kNotFound = {kExitListingNotFound, kListingNotFound};
inline const Outcome kFileFailure = {kExitIoFailure, kReport};
inline const Outcome kRefused = {kExitWouldOverwrite, kWouldOverwrite};
inline const Outcome kNoCrLineEnds = {kExitNoLineEnds, kNoLineEnds};

}  // namespace sornel::expected

#endif  // SORNEL_TESTS_EXPECTED_OUTPUT_H_
