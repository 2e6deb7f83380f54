// The program state as JSON, written for the `state` line of an input script.
#pragma once

#include <string>

std::string state_json();
// Registers state_json with the display layer.
void register_state_writer();
