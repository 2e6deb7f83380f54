// The program state as JSON, written for the `state` line of an input script.
#pragma once

#include <string>

struct App;

std::string state_json(const App& app);
// Registers state_json of this application with the display layer.
void register_state_writer(const App& app);
