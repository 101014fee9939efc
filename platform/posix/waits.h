#pragma once

// How long the POSIX console waits on the terminal. The tests take their
// margins from these, so that a test waits as long as the console does.
namespace console {

// A terminal answers the cursor query within one round trip, which stays
// well under 300 ms even over a long remote link; a terminal that never
// answers costs the user this much at start, and after each continue.
inline constexpr int CursorAnswerMs = 300;

// An answer later than that, over a slow or congested link, may also come
// in pieces further apart than the sequence gap. Until this long after the
// query, what may begin the answer waits for its rest rather than be taken
// for Esc or a key; an Esc pressed meanwhile at a pause with a terminal
// that never answers waits as long, once.
inline constexpr int AnswerWindowMs = 2000;

// The bytes of one key's sequence follow each other within a few
// milliseconds even on a slow link (a byte takes 33 ms at 300 baud), and a
// hand does not press another key within 100 ms of Esc; so a byte inside
// this gap belongs to the Esc before it, and silence after Esc means Esc.
inline constexpr int SequenceGapMs = 100;

}  // namespace console
