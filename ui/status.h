// The status line for prompts and progress texts, and the two message boxes: "ERROR!" with a
// message and "WARNING!" with a yes/no question.
#pragma once

#include "ui/view.h"

// Clears the status line and writes text from its third column. Nothing in full-screen mode.
void show_status(const View& v, const char* text);
// Blanks the status line. Nothing in full-screen mode.
void clear_status(const View& v);

// The error box with its (already formatted) message; waits for a key or a click. False when
// the box could not be opened for lack of memory.
bool show_error_box(const char* message);

// A message box with a heading and one line of text; waits for a key or a click. False when
// the box could not be opened for lack of memory.
bool show_message_box(const char* head, const char* message);

enum class Answer { kYes, kNo, kNoWindow };
// The warning box with the question cut to 34 characters; only y, Y, n and N answer.
Answer ask_yes_no_box(const char* question);
