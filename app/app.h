// The application object: everything qz.32 keeps while it runs, owned in one place and handed
// to every front end. A test makes a fresh one instead of resetting pieces of state.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/expressions.h"
#include "app/history.h"
#include "app/macros.h"
#include "base/memory.h"
#include "base/options.h"
#include "formats/kernel_files.h"
#include "images/table.h"
#include "ui/view.h"

constexpr int kCommandLineLength = 65;  // characters of the command line
constexpr int kCommandColumn = 11;      // column of its first character on the command row

// The command line at the "command> " prompt: kept across turns of the main loop, so that a
// half-typed command survives a menu.
struct CommandLine {
    char text[kCommandLineLength + 1] = {};
    int pos = 0;
    int len = 0;
};

// Numbers of the foreign file types (and of the working files opened from them).
constexpr int kFileTypeCount = 8;

// The operations that write a stack result file, each with its own counter: the first scaled
// stack is scale1.i, the next scale2.i.
enum class ResultCounter { kScale, kRotate, kMirror, kZoom, kGreyscale, kCut, kPaste, kTile, kInsert, kDelete, kSplit,
                           kProject };
constexpr int kResultCounterCount = 12;

// A batch run (`qz --batch FILE.mac`): no window and no input; the macro runs to its end, its
// echo lines go to standard output, and anything that waits for an answer ends the run.
struct BatchRun {
    bool on = false;
    std::vector<std::pair<std::string, std::string>> defines;  // $NAME = VALUE before the run
    std::string open_first;   // an image opened before the macro runs
    std::string shots;        // a directory: each echo also writes the screen there (NN.png)
    std::string rc;           // a resource file asked for (--rc); none is read otherwise
    int shots_taken = 0;
};

struct App {
    Options options;
    ImageTable images;
    View view{images, options};
    MacroState macros;
    NamedValues values;
    CommandLine command;
    CommandHistory history;  // the typed commands, Up and Down at the prompt

    // The BIOS video mode found at start-up; the port always starts from a text console.
    int start_video_mode = 3;
    // One counter per foreign type, raised before each use and never lowered: the first BMP
    // opened lives in bmp1.i.
    int temp_counter[kFileTypeCount] = {};
    // Raised before a stack pass and given back when the pass fails (not when loading its
    // file fails), so the numbers only grow apart from a failed pass.
    int result_counter[kResultCounterCount] = {};
    // The kernel and the filter read from ".krn" and ".flt" files, held until the next one.
    MemBlock<KernelTable> kernel;
    std::string transfer_function;

    BatchRun batch;

    bool asking_to_quit = false;
    // The results that took the place of their source on the screen while backups are kept, by
    // image id (result, source): closing such a result with Alt-U shows its source again.
    std::vector<std::pair<int, int>> hidden_sources;
    // While the user walks the menu bar with Left and Right from a menu opened by a click,
    // every menu on the way takes its plain neighbours.
    bool plain_navigation = false;
};
