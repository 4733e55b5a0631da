// The walk over kept lines: from where the reader's cursor stands, the CR
// LF lines that lie whole in the block and that begin no rule of the
// filter's join one run of kept bytes, the listing's own; a line that the
// block's end cuts is carried in front of the next block, and the walk goes
// on there. It takes the reader's own steps (NextDecision, LineFits,
// PassCrLf), so that where a line ends, whether it fits and its LF are
// decided in one place.
//
// Generic over what the filter gives it, an object with:
//   bool MayBeginARule(const char* from): whether a rule's prefix may
//     begin the CR LF line at from (a yes that is wrong only stops the walk
//     there, and the filter judges the line);
//   void Keep(const char* from, const char* to): the bytes [from, to) of
//     the block join the kept run;
//   void PutKept(): the kept run goes out, as the block is about to move.
#ifndef SORNEL_FILTER_KEPT_WALK_H_
#define SORNEL_FILTER_KEPT_WALK_H_

#include <cstring>

#include "filter/line_reader.h"

namespace sornel {
namespace kept_walk_internal {

// Where a walk stands: the kept bytes it has taken, [start, at.from), and
// the reader's cursor there, whose next it sets at the end.
struct KeptWalk {
  const char* start;
  BlockCursor at;
};

// Moves on to the next word that holds a decision; false when the line
// from `from` is then too long. Whether it fits is asked only where a whole
// word of no decision was passed: a line that starts in one word and ends
// in the next is shorter than 128 bytes.
[[gnu::always_inline]] inline bool NextDecisionWord(KeptWalk* walk) {
  walk->at.bits = *++walk->at.word;
  walk->at.word_bytes += 64;
  return walk->at.bits != 0 || LineFits(walk->at.from, NextDecision(&walk->at));
}

// Passes the CR LF at cr: the next line starts after it. False when the
// next line is then too long.
[[gnu::always_inline]] inline bool PassKeptLine(KeptWalk* walk, const char* cr) {
  walk->at.from = cr + 2;
  PassCrLf(&walk->at, walk->at.bits, true);
  return walk->at.bits != 0 || NextDecisionWord(walk);
}

enum class Carried { kWalkOn, kStop, kInputEnded };

// For the line at the walk that the block's end cut: the kept bytes go out
// before the block moves, the line is carried in front of the next block,
// read, and the walk starts again at it. Whether it fits is asked here, as
// it starts in front of the words.
template <typename Filter>
[[gnu::always_inline]] inline Carried CarryAndWalkOn(ListingInput* input, KeptWalk* walk,
                                                     Filter* filter) {
  filter->Keep(walk->start, walk->at.from);
  filter->PutKept();
  const BlockCursor& carried = input->cursor;
  if (!CarryCutLine(input, walk->at.from == walk->start ? walk->at.next : walk->at.from - 1)) {
    walk->at = carried;
    return Carried::kInputEnded;
  }
  *walk = {carried.from, carried};
  return LineFits(walk->at.from, NextDecision(&walk->at)) ? Carried::kWalkOn : Carried::kStop;
}

// Walks the kept lines from where the walk stands, to the first line that
// is not one; false when the input ended instead.
template <typename Filter>
[[gnu::always_inline]] inline bool WalkKeptLines(ListingInput* input, KeptWalk* walk,
                                                 Filter* filter) {
  if (walk->at.bits == 0 && !NextDecisionWord(walk)) return true;
  for (;;) {
    const char* const cr = walk->at.word_bytes + LowestBit(walk->at.bits);
    // CR and LF in one compare of two bytes.
    if (std::memcmp(cr, "\r\n", 2) != 0) {
      if (cr != input->end || !LineFits(walk->at.from, cr)) return true;
      const Carried carried = CarryAndWalkOn(input, walk, filter);
      if (carried != Carried::kWalkOn) return carried == Carried::kStop;
      continue;
    }
    if (filter->MayBeginARule(walk->at.from)) return true;
    if (!PassKeptLine(walk, cr)) return true;
  }
}

}  // namespace kept_walk_internal

// Takes the lines that follow the cursor where they lie in the block, CR
// LF ended and beginning with no rule's prefix, into the filter's kept run:
// every rule leaves them, and their output bytes are the listing's own. A
// line that the block's end cuts is carried in front of the next block,
// read here, and the walk goes on there. Stops at any other line, with the
// cursor at it; false when the input ended instead, the cursor where the
// reader left it.
// The cursor's line never starts in front of the block's words here: a
// carried line is taken, or stops the walk as too long, before the filter
// judges and writes the next, which lies in the block.
template <typename Filter>
[[gnu::always_inline]] inline bool TakeKeptLines(ListingInput* input, BlockCursor* cursor,
                                                 Filter* filter) {
  kept_walk_internal::KeptWalk walk = {cursor->from, *cursor};
  const bool walked = kept_walk_internal::WalkKeptLines(input, &walk, filter);
  if (walked && walk.at.from != walk.start) {
    walk.at.next = walk.at.from - 1;
    filter->Keep(walk.start, walk.at.from);
  }
  *cursor = walk.at;
  return walked;
}

}  // namespace sornel

#endif  // SORNEL_FILTER_KEPT_WALK_H_
