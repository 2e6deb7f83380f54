// The front ends of the Stacks menu: the movie, tile, insert, delete and split. Each takes -1
// for a missing argument and asks for it (images with the image chooser, frame numbers with an
// entry box), checks what it was given before any file is touched, records the line that
// repeats what it did, and returns 0, or the click code when an entry box was left with a
// click. Frame numbers count from 1; a Fourier stack counts its frames, two planes each.
#pragma once

struct App;
struct ImageRecord;

// The frame an image shows, counted from 0 (a Fourier frame is two planes).
int current_frame(const ImageRecord& r);
// One frame on (step +1) or back (step -1) for stack i, when it has one there; shown again
// when it is shown. A frame that cannot be read is reported and the image keeps its frame.
void step_frame(App& app, int i, int step);
// step_frame for every stack shown.
void step_shown_frames(App& app, int step);

// Plays stack `index` as a movie with the movie options (keywait, delay, playbackwards,
// continuous, fullscreen), reading each frame from the stack file as it is shown, then waits
// for a key and shows the frame that was current before. An image without a stack file (or an
// index outside the table) is left alone: nothing is played, shown or recorded.
void cmd_movie(App& app, int index);
// cmd_movie for every image shown when it starts, in table order.
void play_all_movies(App& app);

// The stack's frames as mosaics of 400 x 300 at most, in the next tile result file; the
// stack's window makes way for the result.
int cmd_tile(App& app, int index);
// The current frame of image `image` inserted into stack `stack` as frame `number`
// (1..frames + 1), in the next insert result file.
int cmd_insert(App& app, int stack, int image, int number);
// The stack without frame `number` (1..frames), in the next delete result file.
int cmd_delete(App& app, int stack, int number);
// One file per frame, sp<n>_0.i, sp<n>_1.i ... in the data directory; nothing is loaded.
int cmd_split(App& app, int index);
