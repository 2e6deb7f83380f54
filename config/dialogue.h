// The configuration dialogue of qzconfig on the 80x25 text console: the video driver (the
// probe's proposal or the list), the program directory, the screen resolution and the swap
// directory, then "qz.cfg" written into the program directory (or, when the user may not
// write there, into the user's configuration directory). Every question can be left
// with Esc; nothing is written unless every answer is in.
#pragma once

#include <string>

#include "base/config_record.h"

// qzconfig's exit codes.
constexpr int kConfigured = 0;
constexpr int kProcessorTooOld = 1;
constexpr int kConfigFileNotCreated = 3;
constexpr int kDriverListLeft = 4;
constexpr int kDirectoryLeft = 5;
constexpr int kResolutionListLeft = 6;
constexpr int kNotConfigured = 7;  // Esc at a yes/no question, or no driver chosen

// Longest directory the entry boxes show and edit.
constexpr int kDirectoryBoxWidth = 65;

// How the dialogue ended: the exit code and the last message of the message row.
struct ConfigEnding {
    int code = kNotConfigured;
    std::string message;
};

// How a yes/no question was answered.
enum class YesNo { kYes, kNo, kEscape };

// The white-on-blue box of a yes/no question: the question centred on its third row and
// "y or n" below; only y, n (either case) and Esc answer it. The box is closed again.
YesNo ask_y_or_n(const char* question);

// Writes a message on row 25, padded with blanks to `width` characters so that it wipes the
// one before.
void show_message(const char* text, int width = 73);

// Runs the dialogue on the open console (use_text_console done). record holds this machine's
// coprocessor flag; proposal is the driver table entry the probe proposes, or -1;
// program_dir is the directory given on the command line, or null to ask for it (the
// directory of the running program is offered). On success the current directory is the
// program directory, and it or the user's configuration directory holds the new "qz.cfg".
ConfigEnding run_configuration(ConfigRecord record, int proposal, const char* program_dir);
