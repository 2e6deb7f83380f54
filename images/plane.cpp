// Pixel planes from the memory budget: a block of values and the row pointers into it.
#include "images/plane.h"

#include <cstddef>

#include "base/memory.h"

PixelPlane alloc_plane(const ImageHeader& h) {
    PixelPlane p;
    std::size_t width = h.width;
    std::size_t height = h.height;
    auto** rows = static_cast<std::uint16_t**>(mem_alloc(height * sizeof(std::uint16_t*)));
    if (!rows) return p;
    auto* block = static_cast<std::uint16_t*>(mem_alloc(width * height * sizeof(std::uint16_t)));
    if (!block) {
        mem_free(rows);
        return p;
    }
    for (std::size_t y = 0; y < height; ++y) rows[y] = block + y * width;
    p.width = static_cast<int>(width);
    p.height = static_cast<int>(height);
    p.rows = rows;
    p.block = block;
    return p;
}

bool planes_fit_budget(long long width, long long height, int planes) {
    if (width < 0 || height < 0 || planes < 0) return false;
    const long long plane_bytes = width * height * static_cast<long long>(sizeof(std::uint16_t)) +
                                  height * static_cast<long long>(sizeof(std::uint16_t*));
    return planes * plane_bytes <= memory_limit() - bytes_allocated();
}

void free_plane(PixelPlane* p) {
    if (!p) return;
    mem_free(p->block);
    mem_free(p->rows);
    *p = PixelPlane{};
}
