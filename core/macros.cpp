// Macro recording and execution: not built yet. These entry points do nothing until then.
#include "core/macros.h"
int macro_running = 0;
int macro_line = 0;
void record_line(const char*) {}
int execute_macro(const char*) { return 0; }
const char* recording_file_name() { return nullptr; }
int macro_menu() { return 0; }
