// The help viewer: not built yet; F1 does nothing until then.
#include "core/help.h"
void help() {}
