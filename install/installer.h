// The installer on the 80x25 text console: asks for the source and the target directory,
// copies the three file lists of the distribution byte for byte, and gets everything ready for
// qzconfig to be started in the target directory.
#pragma once

#include <string>

// install's exit codes (qzconfig's own replace them once it runs).
constexpr int kInstallFailed = 1;      // processor older than an 80386, or a file not copied
constexpr int kInstallCancelled = 5;   // Esc in an entry box
constexpr int kQzconfigNotStarted = 255;

// The file lists, in the order they are copied.
extern const char* const kProgramFiles[];
extern const char* const kDriverFiles[];
extern const char* const kSampleFiles[];

// The two directories and whether each is still to be asked for.
struct InstallPlan {
    std::string source_dir;
    std::string target_dir = "c:\\qz";
    bool ask_source = true;
    bool ask_target = true;
};

// The directories of a command line (arguments after the program name): the source from one
// argument, both from two; with none or more than two both are asked for. source_default is
// the current directory.
InstallPlan plan_from_arguments(int count, const char* const* args, const std::string& source_default);

// dir + "\" + name, without a second separator when dir already ends in one.
std::string join_path(const std::string& dir, const std::string& name);

// How an installation ended when it did not reach qzconfig: the exit code and the last message.
struct InstallEnding {
    int code = 0;
    std::string message;  // empty when the copy is done and qzconfig is to be started
};

// Runs the installer on the open console (use_text_console done): the title, the questions
// until the two directories differ, the copies. On success plan->target_dir is the target as
// it is handed to qzconfig (lower-cased, one trailing separator removed), and the ending has
// code 0 and no message.
InstallEnding run_install(InstallPlan* plan);
