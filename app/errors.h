// Error reporting: every failure is a number shown in the "ERROR!" box; the status line, the
// yes/no question box and the overwrite question.
#pragma once

#include <cstdint>

#include "base/paths.h"

using ErrorCode = std::int32_t;

constexpr ErrorCode kOutOfMemory = 1;
constexpr ErrorCode kCantOpen = 2;
constexpr ErrorCode kInvalidData = 3;
constexpr ErrorCode kNotCompatible = 4;
constexpr ErrorCode kOverflow = 10;
constexpr ErrorCode kErrorWriting = 11;
constexpr ErrorCode kErrorReading = 12;
constexpr ErrorCode kNotBmp = 20;
constexpr ErrorCode kNotGif = 21;
constexpr ErrorCode kNotPcx = 22;
constexpr ErrorCode kNotTiff = 23;
constexpr ErrorCode kCantDecompress = 24;
constexpr ErrorCode kBitsNot8Or16 = 25;
constexpr ErrorCode kRgbImage = 26;
constexpr ErrorCode kUnexpectedEof = 28;
constexpr ErrorCode kUnknownError = 100;
constexpr ErrorCode kNotValidImage = 101;
constexpr ErrorCode kCompressedImage = 102;
constexpr ErrorCode kNewerVersion = 103;
constexpr ErrorCode kTooManyImages = 1007;
constexpr ErrorCode kTwoDifferentImages = 1011;
constexpr ErrorCode kNothingToUndo = 1015;
constexpr ErrorCode kNoSuchImage = 1019;
constexpr ErrorCode kSyntaxError = 1020;
constexpr ErrorCode kUnknownCommand = 1021;
constexpr ErrorCode kNoSuchOption = 1022;
constexpr ErrorCode kInvalidKernelDimensions = 1026;
constexpr ErrorCode kJpegDecompress = 1027;
constexpr ErrorCode kJpegCompress = 1028;
constexpr ErrorCode kJpegOutOfMemory = 1029;
constexpr ErrorCode kCantSaveUseConvert = 1030;
constexpr ErrorCode kUnknownFileType = 1031;
constexpr ErrorCode kUnknownFileTypeName = 1032;
constexpr ErrorCode kSameType = 1033;

// Thrown only by report_error for the fatal codes (28, 1027, 1028, 1029) and caught only at
// the main loop's recovery point.
struct FatalError {
    ErrorCode code;
};

bool is_fatal_error(ErrorCode code);
// The message for a code with its arguments filled in, before the 40-character cut.
const char* error_message(ErrorCode code, const char* text1, const char* text2, char* out, int out_size);

// The text of the error box: the message cut to 40 characters, followed by " in line %d"
// while a macro runs.
const char* error_box_text(ErrorCode code, const char* text1, const char* text2, char* out, int out_size);

ErrorCode report_error(ErrorCode code, const char* text1 = nullptr, const char* text2 = nullptr);
void show_status(const char* text);
void clear_status();
int ask_yes_no(const char* question);
int ask_overwrite(const char* name);
