// PLACEHOLDER until the native format lands.
#include "images/native.h"
#include "images/table.h"
int bytes_per_pixel(const ImageHeader& h) { return h.max_value < 256 ? 1 : 2; }
long long plane_offset(const ImageHeader&, int) { return 0; }
long long frame_header_offset(const ImageHeader&, int) { return 0; }
FrameHeader frame_header_from(const ImageHeader&) { return {}; }
int read_header(ImageHeader*, std::FILE*) { return 101; }
int write_header(ImageHeader*, std::FILE*) { return 0; }
int read_frame_header(const ImageHeader&, FrameHeader*, int, std::FILE*) { return 13; }
int write_frame_header(const ImageHeader&, FrameHeader*, int, std::FILE*) { return 13; }
int read_plane(const ImageHeader&, PixelPlane*, int, std::FILE*) { return 1; }
int write_plane(const ImageHeader&, const PixelPlane*, int, std::FILE*) { return 1; }
