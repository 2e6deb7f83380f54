// PLACEHOLDER until the command interpreter lands.
#include "core/commands.h"
#include "core/errors.h"
int run_command(char* line) { if (line && *line) report_error(kUnknownCommand, line); return 0; }
