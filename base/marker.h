// The two bytes that the starter puts at the front of argv[1] and that qz.32 checks, so that
// qz.32 run by hand (or by anything but the starter) ends at once without touching the screen.
#pragma once

constexpr char kStarterMarker[2] = {'\x1a', 'Q'};
