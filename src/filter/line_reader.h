// Turns the bytes of the listing into CR-ended lines. LF bytes are dropped,
// a line keeps at most 132 bytes, and the byte 0x1A, or the end of the file,
// ends the input.
#ifndef SORNEL_FILTER_LINE_READER_H_
#define SORNEL_FILTER_LINE_READER_H_

#include <cstddef>

#include "platform/platform.h"

namespace sornel {

constexpr std::size_t kBlockSize = 1024;
constexpr std::size_t kLineCapacity = 133;

// One line: its content bytes and then its closing CR. count includes the CR.
struct ListingLine {
  char bytes[kLineCapacity];
  std::size_t count;
};

// The open listing and the block it is read through: bytes [next, end) of
// block are still to be handed out. Once the input has ended,
// ended_after_text says whether the last read took any byte before the end.
struct ListingInput {
  Platform* platform;
  FileHandle file;
  char block[kBlockSize];
  std::size_t next;
  std::size_t end;
  bool ended_after_text;
};

enum class ReadResult { LineRead, InputEnded };

// Sets the input up to be read from the start of the open file.
void StartListingInput(ListingInput* input, Platform& platform, FileHandle file);

// Reads the next line. After InputEnded the line holds nothing of use and
// the input is not read again.
ReadResult ReadListingLine(ListingInput* input, ListingLine* line);

}  // namespace sornel

#endif  // SORNEL_FILTER_LINE_READER_H_
