// The entry of qz.32: everything happens in the start-up and main-loop module.
#include "app/main_loop.h"

int main(int argc, char** argv) { return qz_main(argc, argv); }
