// PLACEHOLDER until the error reporter lands.
#include "core/errors.h"
bool is_fatal_error(ErrorCode c) { return c == 28 || c == 1027 || c == 1028 || c == 1029; }
const char* error_message(ErrorCode, const char*, const char*, char* out, int) { out[0] = 0; return out; }
// Control returns to the caller only for codes is_fatal_error rejects: 27 comes back unchanged,
// while 28 leaves as a FatalError that a caller further up must catch.
ErrorCode report_error(ErrorCode code, const char*, const char*) { if (is_fatal_error(code)) throw FatalError{code}; return code; }
void show_status(const char*) {}
void clear_status() {}
int ask_yes_no(const char*) { return 1; }
int ask_overwrite(const char*) { return 1; }
const char* base_name(const char* p) { return p; }
