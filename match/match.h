// The match loop: one frame per display refresh until the match is decided, Esc is held
// or the window is closed.
#pragma once

// 1: a match may run or is running. 0: the last match was decided; the title loop's X
// sets it back to 1.
extern int PlayState;

// Plays one match on the back screen. With PlayState already 0 it only resets the board
// and processes messages. Returns in the frame in which the window is closed.
void RunMatch();
