#include "formats/quantise.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kMaxColours = 256;

// The colours are gathered on a 6-bit-a-channel grid: each occupied cell becomes one weighted
// point at the mean of the pixels that fell in it, so the choice works on at most 2^18 points
// whatever the image size, and loses nothing of the pixels' means.
constexpr int kCellBits = 6;
constexpr int kCells = 1 << (3 * kCellBits);

struct Cell {
    std::uint64_t n, r, g, b;
};

struct Point {
    double c[3];  // mean colour of the cell
    double w;     // pixels in it
};

// A box of the median cut: a run of the point array with its weight and squared error.
struct Box {
    std::size_t begin, end;
    double sse;
};

double sse_of(const Point* p, std::size_t n) {
    double w = 0, s[3] = {}, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        w += p[i].w;
        for (int k = 0; k < 3; ++k) {
            s[k] += p[i].w * p[i].c[k];
            s2 += p[i].w * p[i].c[k] * p[i].c[k];
        }
    }
    if (w <= 0) return 0;
    return s2 - (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) / w;
}

// Splits box b along its axis of largest variance at the place that leaves the smallest sum
// of the two halves' squared errors. False when the box holds a single point.
bool split_box(Point* pts, const Box& b, Box* lo, Box* hi) {
    const std::size_t n = b.end - b.begin;
    if (n < 2) return false;
    Point* p = pts + b.begin;
    double w = 0, s[3] = {}, s2[3] = {};
    for (std::size_t i = 0; i < n; ++i) {
        w += p[i].w;
        for (int k = 0; k < 3; ++k) {
            s[k] += p[i].w * p[i].c[k];
            s2[k] += p[i].w * p[i].c[k] * p[i].c[k];
        }
    }
    int axis = 0;
    double best_var = -1;
    for (int k = 0; k < 3; ++k) {
        const double v = s2[k] - s[k] * s[k] / w;
        if (v > best_var) best_var = v, axis = k;
    }
    std::sort(p, p + n, [axis](const Point& a, const Point& q) { return a.c[axis] < q.c[axis]; });
    const double total_s2 = s2[0] + s2[1] + s2[2];
    double lw = 0, ls[3] = {}, ls2 = 0;
    std::size_t cut = 1;
    double best = -1;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        lw += p[i].w;
        for (int k = 0; k < 3; ++k) {
            ls[k] += p[i].w * p[i].c[k];
            ls2 += p[i].w * p[i].c[k] * p[i].c[k];
        }
        const double rw = w - lw;
        const double rs[3] = {s[0] - ls[0], s[1] - ls[1], s[2] - ls[2]};
        const double err = ls2 - (ls[0] * ls[0] + ls[1] * ls[1] + ls[2] * ls[2]) / lw + (total_s2 - ls2) -
                           (rs[0] * rs[0] + rs[1] * rs[1] + rs[2] * rs[2]) / rw;
        if (best < 0 || err < best) best = err, cut = i + 1;
    }
    *lo = {b.begin, b.begin + cut, sse_of(p, cut)};
    *hi = {b.begin + cut, b.end, sse_of(p + cut, n - cut)};
    return true;
}

// Exact nearest colour of a palette, searched outward from the query's green in the palette
// sorted on green: a candidate whose green alone is farther than the best match ends the
// search on that side.
class Nearest {
public:
    Nearest(const std::uint8_t (*palette)[3], int count) : pal_(palette), n_(count) {
        for (int i = 0; i < n_; ++i) order_[i] = i;
        std::sort(order_, order_ + n_, [this](int a, int b) { return pal_[a][1] < pal_[b][1]; });
        for (int i = 0; i < n_; ++i) green_[i] = pal_[order_[i]][1];
    }
    int find(int r, int g, int b) const {
        int hi = static_cast<int>(std::lower_bound(green_, green_ + n_, g) - green_);
        int lo = hi - 1;
        int best = -1;
        long best_d = 0;
        auto consider = [&](int at) {
            const std::uint8_t* c = pal_[order_[at]];
            const long dr = r - c[0], dg = g - c[1], db = b - c[2];
            const long d = dr * dr + dg * dg + db * db;
            if (best < 0 || d < best_d) best = order_[at], best_d = d;
        };
        while (lo >= 0 || hi < n_) {
            if (hi < n_) {
                const long dg = green_[hi] - g;
                if (best >= 0 && dg * dg >= best_d) hi = n_;
                else consider(hi++);
            }
            if (lo >= 0) {
                const long dg = g - green_[lo];
                if (best >= 0 && dg * dg >= best_d) lo = -1;
                else consider(lo--);
            }
        }
        return best;
    }

private:
    const std::uint8_t (*pal_)[3];
    int n_;
    int order_[kMaxColours];
    int green_[kMaxColours];
};

std::uint8_t to_sample(double v) {
    return static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
}

// An image of at most 256 colours keeps them exactly: the palette is its colours in order of
// their value, and each pixel names its own. False (nothing written) when there are more.
bool exact_colours(const std::uint8_t* rgb, std::size_t count, QuantisedImage* out) {
    // Open addressing over 1024 slots: never more than a quarter full before giving up.
    constexpr int kSlots = 1024;
    constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    std::uint32_t keys[kSlots];
    std::uint8_t index_of[kSlots];
    std::fill(keys, keys + kSlots, kEmpty);
    auto slot_of = [&](std::uint32_t key) {
        std::uint32_t h = (key * 2654435761u) >> 22;
        while (keys[h] != kEmpty && keys[h] != key) h = (h + 1) & (kSlots - 1);
        return h;
    };
    int found = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = rgb + 3 * i;
        const std::uint32_t key = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        const std::uint32_t s = slot_of(key);
        if (keys[s] == kEmpty) {
            if (found == kMaxColours) return false;
            keys[s] = key;
            ++found;
        }
    }
    std::uint32_t sorted[kMaxColours];
    int n = 0;
    for (std::uint32_t k : keys)
        if (k != kEmpty) sorted[n++] = k;
    std::sort(sorted, sorted + n);
    for (int i = 0; i < n; ++i) {
        index_of[slot_of(sorted[i])] = static_cast<std::uint8_t>(i);
        out->palette[i][0] = static_cast<std::uint8_t>(sorted[i] >> 16);
        out->palette[i][1] = static_cast<std::uint8_t>(sorted[i] >> 8);
        out->palette[i][2] = static_cast<std::uint8_t>(sorted[i]);
    }
    out->colours = n;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = rgb + 3 * i;
        const std::uint32_t key = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        out->index[i] = index_of[slot_of(key)];
    }
    return true;
}

// Chooses at most 256 colours for the pixels into out->palette.
Error choose_palette(const std::uint8_t* rgb, std::size_t count, QuantisedImage* out) {
    MemBlock<Cell> cells(kCells);
    if (!cells) return ErrorCode::kOutOfMemory;
    std::memset(cells.get(), 0, sizeof(Cell) * kCells);
    constexpr int kShift = 8 - kCellBits;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = rgb + 3 * i;
        Cell& c = cells[(std::size_t{p[0]} >> kShift << (2 * kCellBits)) | (std::size_t{p[1]} >> kShift << kCellBits) |
                        (std::size_t{p[2]} >> kShift)];
        ++c.n;
        c.r += p[0];
        c.g += p[1];
        c.b += p[2];
    }
    std::size_t used = 0;
    for (int i = 0; i < kCells; ++i) used += cells[i].n != 0;
    MemBlock<Point> pts(used);
    if (!pts) return ErrorCode::kOutOfMemory;
    std::size_t at = 0;
    for (int i = 0; i < kCells; ++i) {
        const Cell& c = cells[i];
        if (!c.n) continue;
        const double n = static_cast<double>(c.n);
        pts[at++] = {{static_cast<double>(c.r) / n, static_cast<double>(c.g) / n, static_cast<double>(c.b) / n}, n};
    }
    cells.reset();

    // Median cut by variance: the box of largest squared error is split until there are 256
    // boxes or none can be split.
    Box boxes[kMaxColours];
    int nboxes = 1;
    boxes[0] = {0, used, sse_of(pts.get(), used)};
    while (nboxes < kMaxColours) {
        int pick = -1;
        for (int i = 0; i < nboxes; ++i)
            if (boxes[i].end - boxes[i].begin > 1 && (pick < 0 || boxes[i].sse > boxes[pick].sse)) pick = i;
        if (pick < 0) break;
        Box lo, hi;
        if (!split_box(pts.get(), boxes[pick], &lo, &hi)) break;
        boxes[pick] = lo;
        boxes[nboxes++] = hi;
    }
    double centre[kMaxColours][3];
    for (int i = 0; i < nboxes; ++i) {
        double w = 0, s[3] = {};
        for (std::size_t j = boxes[i].begin; j < boxes[i].end; ++j) {
            w += pts[j].w;
            for (int k = 0; k < 3; ++k) s[k] += pts[j].w * pts[j].c[k];
        }
        for (int k = 0; k < 3; ++k) centre[i][k] = s[k] / w;
    }

    // A few rounds of k-means move each colour to the mean of the points nearest to it, which
    // the cut's straight planes alone do not reach.
    out->colours = nboxes;
    for (int round = 0;; ++round) {
        for (int i = 0; i < nboxes; ++i)
            for (int k = 0; k < 3; ++k) out->palette[i][k] = to_sample(centre[i][k]);
        if (round == 8) break;
        const Nearest nearest(out->palette, nboxes);
        double w[kMaxColours] = {}, s[kMaxColours][3] = {};
        for (std::size_t j = 0; j < used; ++j) {
            const Point& p = pts[j];
            const int c = nearest.find(to_sample(p.c[0]), to_sample(p.c[1]), to_sample(p.c[2]));
            w[c] += p.w;
            for (int k = 0; k < 3; ++k) s[c][k] += p.w * p.c[k];
        }
        bool moved = false;
        for (int i = 0; i < nboxes; ++i) {
            if (w[i] <= 0) continue;  // a colour no point chose keeps its place
            for (int k = 0; k < 3; ++k) {
                const double c = s[i][k] / w[i];
                if (to_sample(c) != to_sample(centre[i][k])) moved = true;
                centre[i][k] = c;
            }
        }
        if (!moved) break;
    }
    return ok();
}

// Maps each pixel to its nearest colour with Floyd-Steinberg error diffusion, the rows taken
// alternately left to right and right to left so the error does not drift one way. The
// errors are held in sixteenths, as the weights 7, 3, 5 and 1 give them.
Error diffuse(const std::uint8_t* rgb, int width, int height, QuantisedImage* out) {
    const std::size_t row = static_cast<std::size_t>(width + 2) * 3;
    MemBlock<int> errors(2 * row);
    if (!errors) return ErrorCode::kOutOfMemory;
    std::fill(errors.get(), errors.get() + 2 * row, 0);
    int* cur = errors.get();
    int* next = cur + row;
    const Nearest nearest(out->palette, out->colours);
    for (int y = 0; y < height; ++y) {
        const bool forward = y % 2 == 0;
        const int step = forward ? 1 : -1;
        std::fill(next, next + row, 0);
        for (int i = 0; i < width; ++i) {
            const int x = forward ? i : width - 1 - i;
            const std::size_t at = static_cast<std::size_t>(y) * width + x;
            const std::uint8_t* p = rgb + 3 * at;
            int* e = cur + 3 * (x + 1);  // the error arrays have one guard cell at each end
            int v[3];
            for (int k = 0; k < 3; ++k) v[k] = std::clamp(p[k] + ((e[k] + 8) >> 4), 0, 255);
            const int c = nearest.find(v[0], v[1], v[2]);
            out->index[at] = static_cast<std::uint8_t>(c);
            for (int k = 0; k < 3; ++k) {
                const int err = v[k] - out->palette[c][k];
                cur[3 * (x + 1 + step) + k] += err * 7;
                next[3 * (x + 1 - step) + k] += err * 3;
                next[3 * (x + 1) + k] += err * 5;
                next[3 * (x + 1 + step) + k] += err;
            }
        }
        std::swap(cur, next);
    }
    return ok();
}

}  // namespace

Error quantise_rgb(const std::uint8_t* rgb, int width, int height, QuantisedImage* out) {
    if (width <= 0 || height <= 0) return ErrorCode::kInvalidData;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    out->index = MemBlock<std::uint8_t>(count);
    if (!out->index) return ErrorCode::kOutOfMemory;
    std::memset(out->palette, 0, sizeof out->palette);
    if (exact_colours(rgb, count, out)) return ok();
    if (Error e = choose_palette(rgb, count, out)) {
        out->index.reset();
        return e;
    }
    if (Error e = diffuse(rgb, width, height, out)) {
        out->index.reset();
        return e;
    }
    return ok();
}
