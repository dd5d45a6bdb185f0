// The match loop: one frame per display refresh until the match is decided, Esc is held
// or the window is closed.
#pragma once

// 1: a match may run or is running. 0: the last match was decided; the title loop's X
// sets it back to 1.
extern int PlayState;

// Plays one match on the back screen: shows the cursor, makes the back screen the draw
// target (which shows the front once), resets the board and processes messages, then runs
// the frames while PlayState is 1, so with PlayState already 0 it draws no frame. Returns
// in the frame in which the window is closed.
void RunMatch();
