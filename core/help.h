// The help viewer over "qz.hlp".
#pragma once

void help();
