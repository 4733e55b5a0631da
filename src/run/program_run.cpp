#include "run/program_run.h"

#include <cstring>

#include "failure/failure_report.h"
#include "filter/junk_filter.h"
#include "filter/line_reader.h"
#include "platform/exit_status.h"
#include "platform/new_file_name.h"
#include "version.h"

namespace sornel {
namespace {

constexpr char kBanner[] =
    "\r\n"
    "Sornel " SORNEL_SHORT_VERSION
    "\r\n"
    "Copyright (c) 2026 The Sornel Authors. MIT License.\r\n"
    "\r\n"
    "Sornel removes unwanted junk from Microchip's MPASM .LST files and saves the\r\n"
    "result with the extension .FIX. Macros must be expanded (don't use NOEXPAND).\r\n"
    "\r\n"
    "Usage: sornel <listing>[.LST]\r\n"
    "\r\n"
    "Removed: page headers after a form feed (the first page's stays), column\r\n"
    "headings, and macro lines of exactly 24 blank columns. Lines keep 132 bytes.\r\n"
    "\r\n"
    "\r\n"
    "Loading .LST file...\r\n";
constexpr char kNoListingNamed[] = "No input listing (.LST) file specified\r\n";
constexpr char kListingNotFound[] = "Listing (.LST) file not found\r\n";
constexpr char kNoLineEnds[] = "Listing (.LST) file has no CR line ends\r\n";

// The one cut rule of all names: once 39 bytes stand, every further byte,
// the closing zero last, lands on the 40th place.
struct NameWriter {
  FileName name;
  std::size_t position;
};

void PutNameByte(NameWriter* writer, char byte) {
  writer->name.bytes[writer->position] = byte;
  if (writer->position < kNameCapacity - 1) ++writer->position;
}

void PutNameText(NameWriter* writer, const char* text) {
  for (; *text != '\0'; ++text) PutNameByte(writer, *text);
}

FileName CloseName(NameWriter* writer) {
  writer->name.bytes[writer->position] = '\0';
  return writer->name;
}

char LowerAscii(char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + 32) : byte;
}

// Names that differ only in the case of ASCII letters may be one file: on a
// file system blind to case, which may still give each spelling its own
// file number. Both names share their folder part byte for byte, so this
// holds on every file system.
bool SameButForCase(const FileName& a, const FileName& b) {
  std::size_t i = 0;
  for (; a.bytes[i] != '\0' && LowerAscii(a.bytes[i]) == LowerAscii(b.bytes[i]); ++i) {
  }
  return a.bytes[i] == b.bytes[i];
}

[[noreturn]] void EndRunWith(Platform& platform, const char* message, int status) {
  platform.WriteConsole(message, std::strlen(message));
  platform.EndProcess(status);
}

}  // namespace

void RunListingCleaner(Platform& platform, const char* command_tail) {
  SetFatal(true);
  platform.WriteConsole(kBanner, sizeof kBanner - 1);
  CommandTailCopy tail = CopyCommandTail(command_tail);
  std::uint16_t scan_position = 0;
  FileName word = TakeCommandWord(tail, &scan_position);
  if (word.bytes[0] == '\0') {
    EndRunWith(platform, kNoListingNamed, kExitNoListingNamed);
  }
  FileName output_name = MakeOutputName(word);
  FileName input_name = AddDefaultExtension(word);

  SetFatal(false);
  FileHandle input_file = OpenInputFile(platform, input_name.bytes);
  SetFatal(true);
  if (TakeFailureCode() != 0) {
    EndRunWith(platform, kListingNotFound, kExitListingNotFound);
  }
  // Writing the output over its own input would destroy the listing: refused
  // here by name, before a byte is read, and again on the device opened or,
  // for a new file, on the name just before it is put.
  if (SameButForCase(output_name, input_name) ||
      platform.IsSameFile(output_name.bytes, input_file)) {
    RefuseOverwrite(platform);
  }

  ListingInput input;
  StartListingInput(&input, platform, input_file);
  // The input stays open until the process ends.
  if (!FilterListing(platform, &input, output_name.bytes)) {
    EndRunWith(platform, kNoLineEnds, kExitNoLineEnds);
  }
  platform.EndProcess(kExitCleaned);
}

CommandTailCopy CopyCommandTail(const char* command_tail) {
  CommandTailCopy tail = {};
  for (std::size_t i = 0; i < kTailLength && command_tail[i] != '\0'; ++i) {
    tail.bytes[i] = command_tail[i];
  }
  return tail;
}

FileName TakeCommandWord(const CommandTailCopy& tail, std::uint16_t* scan_position) {
  while (*scan_position < kTailLength && tail.bytes[*scan_position] == ' ') ++*scan_position;
  NameWriter word = {};
  while (*scan_position < kTailLength) {
    char byte = tail.bytes[(*scan_position)++];
    if (byte == ' ' || byte == '\r' || byte == '\0') break;
    PutNameByte(&word, byte);
  }
  return CloseName(&word);
}

FileName MakeOutputName(const FileName& word, const char* separators) {
  NameWriter output = {};
  const char* own_name = word.bytes + FolderLength(word.bytes, separators);
  for (const char* byte = word.bytes; byte < own_name; ++byte) PutNameByte(&output, *byte);
  for (const char* byte = own_name; *byte != '\0' && *byte != '.'; ++byte) {
    PutNameByte(&output, *byte);
  }
  PutNameText(&output, ".FIX");
  return CloseName(&output);
}

FileName AddDefaultExtension(const FileName& word, const char* separators) {
  NameWriter input = {};
  PutNameText(&input, word.bytes);
  const char* own_name = word.bytes + FolderLength(word.bytes, separators);
  if (std::strchr(own_name, '.') == nullptr) PutNameText(&input, ".LST");
  return CloseName(&input);
}

}  // namespace sornel
