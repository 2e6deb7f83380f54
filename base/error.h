// The one error type of the program. Every layer returns an Error; only the application's
// report_error turns one into a message box, once, at the front end that started the work.
//
// ErrorCode holds the system's error numbers: those of the message table, and the few that
// operations pass without a message of their own (5, 6, 8, 9 ...; the box shows "unknown
// error" for any number outside the table).
#pragma once

#include <cstdint>
#include <string>

enum class [[nodiscard]] ErrorCode : std::int32_t {
    kNone = 0,
    kOutOfMemory = 1,
    kCantOpen = 2,
    kInvalidData = 3,
    kNotCompatible = 4,
    kBadFrame = 5,        // a frame number outside the stack (shown as "unknown error")
    kDoesNotFit = 6,      // a region or position outside the image
    kCantTile = 8,        // fewer than two frames fit the tile plane (shown as "unknown error")
    kInterrupted = 9,     // Escape during a long operation: no message
    kOverflow = 10,
    kErrorWriting = 11,
    kErrorReading = 12,
    kNoFrameHeaders = 13,
    kNotBmp = 20,
    kNotGif = 21,
    kNotPcx = 22,
    kNotTiff = 23,
    kCantDecompress = 24,
    kBitsNot8Or16 = 25,
    kRgbImage = 26,
    kUnexpectedEof = 28,
    kUnknownError = 100,
    kNotValidImage = 101,
    kCompressedImage = 102,
    kNewerVersion = 103,
    kNoKernel = 1000,
    kIsFourier = 1001,
    kNotFourier = 1002,
    kNoFilter = 1003,
    kBadScaleFactor = 1004,
    kMaxEqualsMin = 1005,
    kNoTransferFunction = 1006,
    kTooManyImages = 1007,
    kNotValidImage2 = 1008,
    kNoPreviousRoi = 1009,
    kMustSelectImage = 1010,
    kTwoDifferentImages = 1011,
    kSupplyMinMax = 1012,
    kMustGiveName = 1013,
    kRoiWontFit = 1014,
    kNothingToUndo = 1015,
    kBadImageNumber = 1016,
    kNotAStack = 1017,
    kConstantOutOfRange = 1018,
    kNoSuchImage = 1019,
    kSyntaxError = 1020,
    kUnknownCommand = 1021,
    kNoSuchOption = 1022,
    kIsAnFt = 1023,
    kNotAnFt = 1024,
    kNoKernelToSave = 1025,
    kInvalidKernelDimensions = 1026,
    kJpegDecompress = 1027,
    kJpegCompress = 1028,
    kJpegOutOfMemory = 1029,
    kCantSaveUseConvert = 1030,
    kUnknownFileType = 1031,
    kUnknownFileTypeName = 1032,
    kSameType = 1033,
    kLineTooLong = 1040,        // a macro or run line longer than its limit: refused whole
    kTooManyLoops = 1041,
    kUndefinedVariable = 1042,  // a $word of a batch run that names no variable
    kCommandFailed = 1043,      // a run line's program failed in a batch run
    kTooManyLines = 1044,       // a macro file longer than the line table
    kNotSupported = 1050,       // a file of a kind QZ does not read: the text names the kind
    kRegionOutside = 1060,      // a region to measure that does not lie inside its image
    kOnlyFrame = 1045,          // delete from a stack of one frame (processing says kBadFrame)
    kTooLargeToTile = 1046,     // fewer than two frames fit the tile plane (processing says kCantTile)
};

constexpr std::int32_t error_number(ErrorCode code) { return static_cast<std::int32_t>(code); }

// The four codes that abandon the running command and return to the main loop.
constexpr bool is_fatal_error(ErrorCode code) {
    return code == ErrorCode::kUnexpectedEof || code == ErrorCode::kJpegDecompress ||
           code == ErrorCode::kJpegCompress || code == ErrorCode::kJpegOutOfMemory;
}

// A failure and the texts its message names: text fills the first %s (a file name, an image
// name or a word), text2 the second. An Error that converts to false is success.
struct [[nodiscard]] Error {
    ErrorCode code = ErrorCode::kNone;
    std::string text;
    std::string text2;

    Error() = default;
    Error(ErrorCode c) : code(c) {}  // NOLINT: a bare code is an error without texts
    Error(ErrorCode c, std::string t, std::string t2 = {}) : code(c), text(std::move(t)), text2(std::move(t2)) {}

    explicit operator bool() const { return code != ErrorCode::kNone; }
    bool is(ErrorCode c) const { return code == c; }
};

inline Error ok() { return {}; }
