// Arbitrary bytes as the command tail: the word and both names stay within
// their buffers and keep to the name rules, and a whole run on them ends
// with one of its statuses.
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "failure/failure_report.h"
#include "platform/exit_status.h"
#include "platform/fake_platform.h"
#include "run/program_run.h"
#include "run/run_cleaner.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

// The name's length, which must leave its closing zero inside the buffer.
std::size_t CheckedLength(const sornel::FileName& name) {
  std::size_t length = strnlen(name.bytes, sornel::kNameCapacity);
  Check(length < sornel::kNameCapacity);
  return length;
}

// Equal but for the case of ASCII letters.
bool SameButForCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string tail(reinterpret_cast<const char*>(data),
                         size);  // the C string stops at a zero
  sornel::CommandTailCopy copy = sornel::CopyCommandTail(tail.c_str());
  std::uint16_t scan_position = 0;
  sornel::FileName word = sornel::TakeCommandWord(copy, &scan_position);
  Check(scan_position <= sornel::kTailLength);
  const std::string word_text(word.bytes, CheckedLength(word));
  Check(word_text.find_first_of(" \r") == std::string::npos);
  const std::string looked_at(copy.bytes, strnlen(copy.bytes, sornel::kTailLength));
  const std::size_t first = looked_at.find_first_not_of(' ');
  Check(StartsWith(first == std::string::npos ? "" : looked_at.substr(first), word_text));

  sornel::FileName output = sornel::MakeOutputName(word);
  const std::string output_text(output.bytes, CheckedLength(output));
  // A "." counts only after the folder part.
  const std::size_t own = word_text.rfind('/') == std::string::npos ? 0 : word_text.rfind('/') + 1;
  const std::size_t dot = word_text.find('.', own);
  const std::string base = word_text.substr(0, dot);
  Check(output_text == (base + ".FIX").substr(0, 39));

  sornel::FileName input = sornel::AddDefaultExtension(word);
  const std::string input_text(input.bytes, CheckedLength(input));
  Check(dot != std::string::npos ? input_text == word_text
                                 : input_text == (word_text + ".LST").substr(0, 39));

  // The whole run, with the listing present whenever a word was given.
  sornel::FakePlatform platform;
  if (!word_text.empty()) platform.files[input_text] = "LINE\r\n";
  int status = sornel::RunCleaner(platform, tail.c_str());
  Check(word_text.empty()                         ? status == sornel::kExitNoListingNamed
        : SameButForCase(output_text, input_text) ? status == sornel::kExitWouldOverwrite
                                                  : status == sornel::kExitCleaned);
  Check(platform.calls_after_end == 0);
  return 0;
}
