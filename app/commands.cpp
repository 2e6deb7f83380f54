// The command interpreter: the command table, abbreviations, argument forms, the set/unset
// keywords and the frame commands.
#include "app/commands.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/display_range.h"
#include "app/analysis_commands.h"
#include "app/errors.h"
#include "app/text_output.h"
#include "app/macros.h"
#include "app/data_files.h"
#include "app/options_menu.h"
#include "base/strings.h"
#include "base/tokenize.h"
#include "app/file_commands.h"
#include "app/file_open.h"
#include "app/file_save.h"
#include "app/file_types.h"
#include "app/front_ends.h"
#include "app/geometric_commands.h"
#include "app/image_lists.h"
#include "app/region_commands.h"
#include "app/stack_commands.h"
#include "images/table.h"
#include "processing/stacks.h"
#include "processing/projection.h"
#include "ui/image_window.h"
#include "ui/palette.h"

namespace {

constexpr int kMaxWords = 128;
constexpr std::size_t kMaxRunLine = 99;

using Words = std::vector<std::string>;

struct Command;
const Command* find_command(const std::string& w);

// The usage line of each command, as the help's command list writes it: a syntax error shows
// the line of the command that was given the wrong words.
struct Usage {
    const char* word;
    const char* line;
};
const Usage kUsages[] = {
    {"abox", "abox [img]"},
    {"aline", "aline [img [file [x1 y1 x2 y2]]]"},
    {"ascii", "ascii [img...]"},
    {"close", "close [img... | all]"},
    {"convert", "convert [file [type | target]]"},
    {"cut", "cut [img [x1 y1 x2 y2]]"},
    {"delete", "delete [stack [n]]"},
    {"erase", "erase [img... | all]"},
    {"execute", "execute [macro...]"},
    {"goto", "goto [n | +n | -n] [img...]"},
    {"insert", "insert [stack [img [pos]]]"},
    {"open", "open [file...]"},
    {"pal", "pal [img]"},
    {"paste", "paste [what into [x y [mode]]]"},
    {"record", "record [file]"},
    {"rotate", "rotate [deg [img...]]"},
    {"run", "run [command line]"},
    {"save", "save [img... | all | as ...]"},
    {"scale", "scale [xn xd yn yd] [img...]"},
    {"set", "set [option...] [delay n] [gamma x]"},
    {"unset", "unset [option...]"},
    {"zoom", "zoom [img [x1 y1 x2 y2]]"},
};

// "syntax error", with the usage line of the command w names (the first word may be an
// abbreviation).
void report_syntax_error(App& app, const Words& w);

// A number of the command language, read as atoi reads it: the decimal digits at the start of
// the word (after blanks and a sign), 0 when it does not start with a number, and held within
// the range of an int (a longer number saturates instead of overflowing).
int number(const std::string& w) {
    long long v = std::strtoll(w.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// The index of the image named w, or -1 after reporting that there is none.
int image_named(App& app, const std::string& w) {
    int i = app.images.find_by_name(w.c_str());
    if (i < 0) report_error(app, ErrorCode::kNoSuchImage, w);
    return i;
}

// Looks up every word from `first` on as an image name and calls fn for each one found; an
// unknown name is reported and the rest still run.
template <typename Fn>
void each_image(App& app, const Words& w, std::size_t first, Fn fn) {
    for (std::size_t k = first; k < w.size(); ++k) {
        int i = image_named(app, w[k]);
        if (i >= 0) fn(i);
    }
}

// ---- open, save, close, run, quit, show, erase ----------------------------------------------

void do_open(App& app, const Words& w) {
    if (w.size() == 1) {
        (void)cmd_open(app, nullptr);
        return;
    }
    for (std::size_t k = 1; k < w.size(); ++k) (void)cmd_open(app, w[k].c_str());
}

void do_save(App& app, const Words& w) {
    if (w.size() == 1) {
        (void)cmd_save(app, -1);
        return;
    }
    if (w[1] == "as") {
        if (w.size() == 2) {
            (void)cmd_save_as(app, -1, nullptr);
            return;
        }
        const char* file = w.size() >= 4 ? w[3].c_str() : nullptr;
        int i = app.images.find_by_name(w[2].c_str());
        if (i < 0 && w[2] == "all") {
            // The line the save-as list records for its "all" entry.
            record_line(app, "save as all");
            for_each_image_by_id(app, [&app](int j) { (void)save_image_as(app, j, nullptr, 1); });
            return;
        }
        if (i < 0) {
            report_error(app, ErrorCode::kNoSuchImage, w[2].c_str());
            return;
        }
        (void)cmd_save_as(app, i, file);
        return;
    }
    if (w[1] == "all") {
        record_line(app, "save all");
        for_each_image_by_id(app, [&app](int j) { (void)save_in_place(app, j); });
        return;
    }
    each_image(app, w, 1, [&app](int i) {
        record_line(app, "save %s", app.images.name(i));
        (void)save_in_place(app, i);
    });
}

void do_close(App& app, const Words& w) {
    if (w.size() == 1) {
        (void)cmd_close(app, -1);
        return;
    }
    if (w[1].compare(0, 3, "all") == 0) {
        (void)cmd_close_all(app);
        return;
    }
    for (std::size_t k = 1; k < w.size(); ++k) {
        int i = image_named(app, w[k]);
        if (i < 0) return;  // close stops at the first unknown name
        (void)cmd_close(app, i);
    }
}

void do_run(App& app, const Words& w) {
    if (w.size() == 1) {
        (void)cmd_run(app, nullptr);
        return;
    }
    std::string line;
    for (std::size_t k = 1; k < w.size(); ++k) {
        if (k > 1) line += ' ';
        line += w[k];
    }
    // A cut line would run some other command than the one written.
    if (line.size() > kMaxRunLine) {
        report_error(app, ErrorCode::kLineTooLong);
        return;
    }
    (void)cmd_run(app, line.c_str());
}

void do_quit(App& app, const Words&) { quit(app); }

void do_show(App& app, const Words& w) {
    if (w.size() == 1) {
        (void)cmd_show(app, -1);
        return;
    }
    if (w[1] == "all") {
        for (int i = 0; i < app.images.count(); ++i) {
            if (app.images[i]->shown) continue;
            record_line(app, "show %s", app.images.name(i));
            show_image(app.view, i);
        }
        return;
    }
    each_image(app, w, 1, [&app](int i) {
        if (!app.images[i]->shown) {
            record_line(app, "show %s", app.images.name(i));
            show_image(app.view, i);
        } else {
            record_line(app, "pal %s", app.images.name(i));
            show_in_own_colours(app, i);
        }
    });
}

void do_erase(App& app, const Words& w) {
    if (w.size() == 1) {
        (void)cmd_erase(app, -1);
        return;
    }
    if (w[1] == "all") {
        for (int i = 0; i < app.images.count(); ++i) {
            if (!app.images[i]->shown) continue;
            record_line(app, "erase %s", app.images.name(i));
            hide_image(app.view, i);
        }
        return;
    }
    each_image(app, w, 1, [&app](int i) {
        if (!app.images[i]->shown) return;
        record_line(app, "erase %s", app.images.name(i));
        hide_image(app.view, i);
    });
}

// ---- processing commands ---------------------------------------------------------------------

void do_scale(App& app, const Words& w) {
    if (w.size() == 3 || w.size() == 4) {
        report_syntax_error(app, w);
        return;
    }
    if (w.size() <= 2) {
        const int i = w.size() == 2 ? image_named(app, w[1]) : -1;
        if (w.size() == 1 || i >= 0) (void)cmd_scale(app, -1, -1, -1, -1, i);
        return;
    }
    const int xn = number(w[1]), xd = number(w[2]), yn = number(w[3]), yd = number(w[4]);
    // A typed number is given, whatever its value: a negative one is no factor (the front end
    // would take -1 for a missing number and ask).
    if (xn < 0 || xd < 0 || yn < 0 || yd < 0) {
        report_error(app, ErrorCode::kBadScaleFactor);
        return;
    }
    if (w.size() == 5) {
        (void)cmd_scale(app, xn, xd, yn, yd, -1);
        return;
    }
    each_image(app, w, 5, [&](int i) { (void)cmd_scale(app, xn, xd, yn, yd, i); });
}

void do_rotate(App& app, const Words& w) {
    const int degrees = w.size() >= 2 ? number(w[1]) : -1;
    if (w.size() <= 2) {
        (void)cmd_rotate(app, degrees, -1);
        return;
    }
    each_image(app, w, 2, [&](int i) { (void)cmd_rotate(app, degrees, i); });
}

// mirror and greyscale: with no words once, asking; otherwise once per image.
template <int (*Command)(App&, int)>
void do_per_image(App& app, const Words& w) {
    if (w.size() == 1) {
        (void)Command(app, -1);
        return;
    }
    each_image(app, w, 1, [&app](int i) { (void)Command(app, i); });
}

// cut and zoom: nothing, the image, or the image and both corners.
template <int (*Command)(App&, int, int, int, int, int)>
void do_rectangle(App& app, const Words& w) {
    if (w.size() != 1 && w.size() != 2 && w.size() != 6) {
        report_syntax_error(app, w);
        return;
    }
    int i = -1;
    if (w.size() >= 2 && (i = image_named(app, w[1])) < 0) return;
    if (w.size() == 6) {
        (void)Command(app, i, number(w[2]), number(w[3]), number(w[4]), number(w[5]));
    } else {
        (void)Command(app, i, -1, -1, -1, -1);
    }
}

// paste what into x y mode. With one name, that name is the image to paste and the background
// is asked for.
void do_paste(App& app, const Words& w) {
    if (w.size() == 4 || w.size() >= 7) {
        report_syntax_error(app, w);
        return;
    }
    int pasted = -1;
    int background = -1;
    if (w.size() >= 2 && (pasted = image_named(app, w[1])) < 0) return;
    if (w.size() >= 3 && (background = image_named(app, w[2])) < 0) return;
    const int x = w.size() >= 5 ? number(w[3]) : -1;
    const int y = w.size() >= 5 ? number(w[4]) : -1;
    int mode = -1;
    if (w.size() == 6 && !w[5].empty()) {
        mode = to_lower_ascii(w[5][0]);
    }
    (void)cmd_paste(app, background, pasted, x, y, mode);
}

// movie, tile and split: with no words once (movie: every shown image), otherwise once per image.
void do_movie(App& app, const Words& w) {
    if (w.size() == 1) {
        play_all_movies(app);
        return;
    }
    each_image(app, w, 1, [&app](int i) { cmd_movie(app, i); });
}

// A frame number typed on the command line is given whatever its value: one below 1 is no
// frame of any stack (the front end would take -1 for a missing number and ask).
bool typed_frame_number(App& app, const std::string& w, int* n) {
    *n = number(w);
    if (*n >= 1) return true;
    report_error(app, ErrorCode::kBadImageNumber);
    return false;
}

// insert stack image number: the image word is looked up before the stack word.
void do_insert(App& app, const Words& w) {
    if (w.size() >= 5) {
        report_syntax_error(app, w);
        return;
    }
    int image = -1;
    int stack = -1;
    int n = -1;
    if (w.size() >= 3 && (image = image_named(app, w[2])) < 0) return;
    if (w.size() >= 2 && (stack = image_named(app, w[1])) < 0) return;
    if (w.size() == 4 && !typed_frame_number(app, w[3], &n)) return;
    (void)cmd_insert(app, stack, image, n);
}

void do_delete(App& app, const Words& w) {
    if (w.size() >= 4) {
        report_syntax_error(app, w);
        return;
    }
    int stack = -1;
    int n = -1;
    if (w.size() >= 2 && (stack = image_named(app, w[1])) < 0) return;
    if (w.size() == 3 && !typed_frame_number(app, w[2], &n)) return;
    (void)cmd_delete(app, stack, n);
}

// histogram [img [file]]
void do_histogram(App& app, const Words& w) {
    if (w.size() > 3) {
        report_error(app, ErrorCode::kSyntaxError);
        return;
    }
    int i = -1;
    if (w.size() >= 2 && (i = image_named(app, w[1])) < 0) return;
    (void)cmd_histogram(app, i, w.size() == 3 ? w[2].c_str() : nullptr);
}

// profile [img [x1 y1 x2 y2 [file]]]
void do_profile(App& app, const Words& w) {
    if (w.size() != 1 && w.size() != 2 && w.size() != 6 && w.size() != 7) {
        report_error(app, ErrorCode::kSyntaxError);
        return;
    }
    int i = -1;
    if (w.size() >= 2 && (i = image_named(app, w[1])) < 0) return;
    const char* file = w.size() == 7 ? w[6].c_str() : nullptr;
    if (w.size() >= 6)
        (void)cmd_profile(app, i, file, number(w[2]), number(w[3]), number(w[4]), number(w[5]));
    else
        (void)cmd_profile(app, i, nullptr, -1, -1, -1, -1);
}

// project [img [max|min|mean|sum|sd]]
void do_project(App& app, const Words& w) {
    if (w.size() > 3) {
        report_error(app, ErrorCode::kSyntaxError);
        return;
    }
    int i = -1;
    if (w.size() >= 2 && (i = image_named(app, w[1])) < 0) return;
    int kind = -1;
    if (w.size() == 3) {
        const auto k = projection_kind(w[2]);
        if (!k) {
            report_error(app, ErrorCode::kSyntaxError);
            return;
        }
        kind = static_cast<int>(*k);
    }
    (void)cmd_project(app, i, kind);
}

// ---- macros and text output ------------------------------------------------------------------

void do_execute(App& app, const Words& w) {
    if (w.size() == 1) {
        (void)execute_macro(app, nullptr);
        return;
    }
    for (std::size_t k = 1; k < w.size(); ++k) {
        std::string name = w[k];
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".mac") != 0) name += ".mac";
        (void)execute_macro(app, name.c_str());
    }
}

void do_record(App& app, const Words& w) { start_recording(app, w.size() > 1 ? w[1].c_str() : nullptr); }

void do_ascii(App& app, const Words& w) {
    if (w.size() == 1) {
        (void)cmd_ascii(app, -1);
        return;
    }
    each_image(app, w, 1, [&app](int i) { (void)cmd_ascii(app, i); });
}

void do_abox(App& app, const Words& w) {
    if (w.size() == 1) {
        (void)cmd_abox(app, -1, nullptr);
    } else if (w.size() == 2) {
        int i = image_named(app, w[1]);
        if (i >= 0) (void)cmd_abox(app, i, nullptr);
    }
}

void do_aline(App& app, const Words& w) {
    const std::size_t n = w.size();
    if (n != 1 && n != 2 && n != 3 && n != 7) {
        report_syntax_error(app, w);
        return;
    }
    int i = -1;
    if (n >= 2 && (i = image_named(app, w[1])) < 0) return;
    const char* file = n >= 3 ? w[2].c_str() : nullptr;
    if (n == 7) {
        (void)cmd_aline(app, i, file, number(w[3]), number(w[4]), number(w[5]), number(w[6]));
    } else {
        (void)cmd_aline(app, i, file, -1, -1, -1, -1);
    }
}

// ---- set and unset -----------------------------------------------------------------------------

enum class Kind { kFlag, kDelay, kGamma, kQuality, kDirectory };

struct OptionKeyword {
    const char* word;
    Kind kind;
    int Options::*flag;
};

// In the order in which abbreviations are matched: co means coordinates, con continuous.
const OptionKeyword kKeywords[] = {
    {"stack", Kind::kFlag, &Options::stack},
    {"backup", Kind::kFlag, &Options::backup},
    {"coordinates", Kind::kFlag, &Options::coordinates},
    {"keywait", Kind::kFlag, &Options::keywait},
    {"delay", Kind::kDelay, nullptr},
    {"continuous", Kind::kFlag, &Options::continuous},
    {"playbackwards", Kind::kFlag, &Options::playbackwards},
    {"fullscreen", Kind::kFlag, &Options::fullscreen},
    {"gamma", Kind::kGamma, nullptr},
    {"quality", Kind::kQuality, nullptr},
    {"directory", Kind::kDirectory, nullptr},
    {"sharedpalette", Kind::kFlag, &Options::sharedpalette},
};

// The keyword a word stands for: compared over max(2, length of the word) characters, so a
// one-letter word matches nothing. Only flags are keywords of unset.
const OptionKeyword* option_keyword(const std::string& word, bool set) {
    const std::size_t n = std::max<std::size_t>(2, word.size());
    for (const auto& k : kKeywords) {
        if (!set && k.kind != Kind::kFlag) continue;
        if (std::strncmp(k.word, word.c_str(), n) == 0) return &k;
    }
    return nullptr;
}

void do_set_options(App& app, const Words& w, bool set) {
    if (w.size() == 1) {
        (void)options_menu(app);
        return;
    }
    for (std::size_t k = 1; k < w.size(); ++k) {
        const OptionKeyword* kw = option_keyword(w[k], set);
        if (!kw) {
            report_error(app, ErrorCode::kNoSuchOption, w[k].c_str());
            if (set) return;
            continue;
        }
        const bool has_value = k + 1 < w.size();
        switch (kw->kind) {
            case Kind::kFlag:
                app.options.*(kw->flag) = set ? 1 : 0;
                record_line(app, "%s %s", set ? "set" : "unset", kw->word);
                break;
            case Kind::kDelay:
                if (!has_value) {
                    report_syntax_error(app, w);
                    return;
                }
                app.options.delay = number(w[++k]);
                record_line(app, "set delay %d", app.options.delay);
                break;
            case Kind::kGamma: {
                if (!has_value) {
                    report_syntax_error(app, w);
                    return;
                }
                const double g = std::atof(w[++k].c_str());
                if (g > 0 && g < 5.0) {
                    app.options.gamma = g;
                    reapply_palette(app.view);
                }
                record_line(app, "set gamma %.1f", app.options.gamma);
                break;
            }
            case Kind::kQuality: {
                if (!has_value) {
                    app.options.quality = 75;
                    return;
                }
                const int q = number(w[++k]);
                app.options.quality = (q < 0 || q > 100) ? 75 : q;
                record_line(app, "set quality %d", app.options.quality);
                break;
            }
            case Kind::kDirectory:
                if (!has_value) {
                    (void)set_data_directory(app.options, "");
                    record_line(app, "set directory ");
                } else {
                    const std::string& d = w[++k];
                    (void)directory_dialog(app, d.c_str());
                    record_line(app, "set directory %s", d.c_str());
                }
                break;
        }
    }
}

void do_set(App& app, const Words& w) { do_set_options(app, w, true); }
void do_unset(App& app, const Words& w) { do_set_options(app, w, false); }

// ---- convert, full screen, pal ----------------------------------------------------------------

void do_convert(App& app, const Words& w) {
    if (w.size() == 1) {
        (void)cmd_convert(app, nullptr, -1);
        return;
    }
    if (w.size() == 2) {
        (void)cmd_convert(app, w[1].c_str(), -1);
        return;
    }
    // A target that is a format's word names the format; anything else is the name of the
    // output file, so gif/a.gif and image.gif are written where they say.
    static const struct {
        const char* word;
        int type;
    } kTargets[] = {{"i", kTypeNative}, {"bmp", kTypeBmp},  {"pcx", kTypePcx},  {"gif", kTypeGif},
                    {"tif", kTypeTiff}, {"tiff", kTypeTiff}, {"jpg", kTypeJpeg}, {"jpeg", kTypeJpeg},
                    {"asc", kTypeAscii}, {"ascii", kTypeAscii}, {"png", kTypePng}};
    const std::string& t = w[2];
    for (const auto& target : kTargets) {
        if (t == target.word) {
            (void)cmd_convert(app, w[1].c_str(), target.type);
            return;
        }
    }
    (void)convert_file(app, w[1].c_str(), t.c_str());
}

void do_fullscreen(App& app, const Words&) {
    record_line(app, "fullscreen");
    if (app.view.full_screen) return;
    int target = -1;
    for (int i = 0; i < app.images.count(); ++i)
        if (app.images[i]->shown) target = i;
    enter_full_screen(app.view, target);
}

void do_unfullscreen(App& app, const Words&) {
    record_line(app, "unfullscreen");
    if (!app.view.full_screen) return;
    int target = -1;
    for (int i = 0; i < app.images.count() && target < 0; ++i)
        if (app.images[i]->shown) target = i;
    leave_full_screen(app.view, target);
}

void do_pal(App& app, const Words& w) {
    if (w.size() == 1) {
        record_line(app, "pal");
        (void)cmd_show(app, -1);
        return;
    }
    int i = image_named(app, w[1]);
    if (i < 0) return;
    record_line(app, "pal %s", app.images.name(i));
    if (app.images[i]->shown) {
        apply_image_palette(app.view, i);
    } else {
        show_image(app.view, i);
    }
}

// ---- frames ------------------------------------------------------------------------------------

bool is_stack(const App& app, int i) { return app.images[i]->file != nullptr; }

// Frames count in whole frames: a Fourier image keeps two planes per frame.
int frames_of(const App& app, int i) { return frame_count(app.images[i]->header); }

struct FrameMove {
    int sign = 0;  // +1 forward, -1 backward, 0 absolute
    int n = 1;
};

FrameMove parse_move(const std::string& word) {
    FrameMove m;
    const char* s = word.c_str();
    if (*s == '+' || *s == '-') {
        m.sign = *s == '+' ? 1 : -1;
        ++s;
    }
    // A stack has at most 65535 planes: a larger step goes nowhere, without overflowing.
    m.n = std::clamp(number(s), 1, 65536);
    return m;
}

// Frame `frame` of stack i; one that cannot be read is reported (the image keeps its frame).
void select_frame_of(App& app, int i, int frame) {
    if (Error e = app.images.select_frame(i, frame)) report_error(app, e);
}

void apply_move(App& app, int i, const FrameMove& m) {
    const int cur = current_frame(*app.images[i]);
    if (m.sign > 0) {
        if (cur + m.n <= frames_of(app, i)) select_frame_of(app, i, cur + m.n);
    } else if (m.sign < 0) {
        if (cur - m.n >= 0) select_frame_of(app, i, cur - m.n);
    } else if (m.n <= frames_of(app, i)) {
        select_frame_of(app, i, m.n - 1);
    }
}

void do_goto(App& app, const Words& w) {
    if (w.size() == 1) {
        for (int i = 0; i < app.images.count(); ++i) {
            if (!app.images[i]->shown || !is_stack(app, i)) continue;
            select_frame_of(app, i, 0);
            show_image(app.view, i);
        }
        return;
    }
    const FrameMove m = parse_move(w[1]);
    if (w.size() == 2) {
        record_line(app, "goto %s", w[1].c_str());
        for (int i = 0; i < app.images.count(); ++i) {
            if (!app.images[i]->shown || !is_stack(app, i)) continue;
            apply_move(app, i, m);
            show_image(app.view, i);
        }
        return;
    }
    for (std::size_t k = 2; k < w.size(); ++k) {
        int i = app.images.find_by_name(w[k].c_str());
        if (i < 0 || !is_stack(app, i)) continue;
        record_line(app, "goto %s %s", w[1].c_str(), app.images.name(i));
        apply_move(app, i, m);
        if (app.images[i]->shown) show_image(app.view, i);
    }
}

void step_frames(App& app, const Words& w, int step) {
    if (w.size() == 1) {
        step_shown_frames(app, step);
        return;
    }
    for (std::size_t k = 1; k < w.size(); ++k) {
        int i = app.images.find_by_name(w[k].c_str());
        if (i >= 0 && is_stack(app, i)) step_frame(app, i, step);
    }
}

void do_next(App& app, const Words& w) { step_frames(app, w, 1); }
void do_previous(App& app, const Words& w) { step_frames(app, w, -1); }

void do_shell(App& app, const Words&) { (void)cmd_shell(app); }

// range IMG LO HI, range IMG auto, range IMG (back to the header's range).
void do_range(App& app, const Words& w) {
    if (w.size() == 1) {
        report_error(app, ErrorCode::kMustSelectImage);
        return;
    }
    const int i = image_named(app, w[1]);
    if (i < 0) return;
    if (w.size() == 2) {
        cmd_range(app, i, ImageRecord::kHeaderRange, 0, 0);
    } else if (w.size() == 3 && w[2] == "auto") {
        cmd_range(app, i, ImageRecord::kAutoRange, 0, 0);
    } else if (w.size() == 4) {
        const bool digits = w[2].find_first_not_of("0123456789") == std::string::npos &&
                            w[3].find_first_not_of("0123456789") == std::string::npos;
        if (!digits) {
            report_error(app, ErrorCode::kSyntaxError);
            return;
        }
        const int low = number(w[2]), high = number(w[3]);
        if (low > 65535 || high > 65535) {
            report_error(app, ErrorCode::kConstantOutOfRange);
            return;
        }
        cmd_range(app, i, ImageRecord::kFixedRange, low, high);
    } else {
        report_error(app, ErrorCode::kSyntaxError);
    }
}

struct Command {
    const char* word;
    void (*run)(App&, const Words&);
};

// The order decides abbreviations: the first command that begins with the typed word wins.
const Command kCommands[] = {
    {"open", do_open},         {"save", do_save},        {"close", do_close},
    {"run", do_run},           {"quit", do_quit},        {"show", do_show},
    {"erase", do_erase},       {"scale", do_scale},      {"rotate", do_rotate},
    {"mirror", do_per_image<cmd_mirror>}, {"cut", do_rectangle<cmd_cut>}, {"paste", do_paste},
    {"movie", do_movie},       {"tile", do_per_image<cmd_tile>}, {"insert", do_insert},
    {"delete", do_delete},     {"split", do_per_image<cmd_split>}, {"project", do_project}, {"stats", do_rectangle<cmd_stats>},
    {"histogram", do_histogram}, {"profile", do_profile}, {"execute", do_execute},
    {"record", do_record},     {"ascii", do_ascii},      {"abox", do_abox},
    {"aline", do_aline},       {"set", do_set},          {"unset", do_unset},
    {"convert", do_convert},   {"fullscreen", do_fullscreen}, {"unfullscreen", do_unfullscreen},
    {"zoom", do_rectangle<cmd_zoom>}, {"pal", do_pal},   {"goto", do_goto},
    {"next", do_next},         {"previous", do_previous}, {"greyscale", do_per_image<cmd_greyscale>},
    {"shell", do_shell},       {"range", do_range},
};

// The commands that need no image's pixels in memory, or read them themselves where they do:
// every other command first reads the pixels that a run showing nothing left unread.
bool leaves_pixels_unread(const Command& c) {
    static constexpr const char* kWords[] = {"open", "save", "close", "run", "quit", "set", "unset", "convert",
                                             "scale", "rotate", "mirror", "cut"};
    return std::any_of(std::begin(kWords), std::end(kWords), [&c](const char* w) { return std::strcmp(w, c.word) == 0; });
}

const Command* find_command(const std::string& w) {
    if (w.size() < 2) return nullptr;
    for (const auto& c : kCommands) {
        if (std::strncmp(c.word, w.c_str(), w.size()) == 0) return &c;
    }
    return nullptr;
}

void report_syntax_error(App& app, const Words& w) {
    const Command* c = w.empty() ? nullptr : find_command(w[0]);
    std::string usage;
    for (const Usage& u : kUsages)
        if (c && std::strcmp(u.word, c->word) == 0) usage = u.line;
    report_error(app, ErrorCode::kSyntaxError, usage);
}

}  // namespace

void run_command(App& app, char* line) {
    if (!line) return;
    str_lower(line);
    char* list[kMaxWords + 1];
    const int n = tokenize(line, list, kMaxWords, " ", "\"'", "", false);
    // The operations may run macros, which split their own lines with the shared buffer.
    run_command_words(app, Words(list, list + n));
}

void run_command_words(App& app, std::vector<std::string> words) {
    // Command lines are lower-cased, whatever their words hold (file names are matched
    // without regard to letter case).
    for (std::string& word : words) word = lower_copy(std::move(word));
    if (words.empty()) return;
    const Command* c = find_command(words[0]);
    if (!c) {
        report_error(app, ErrorCode::kUnknownCommand, words[0]);
        return;
    }
    if (!leaves_pixels_unread(*c) && !read_unread_pixels(app)) return;
    c->run(app, words);
}

std::string command_word(const std::string& word) {
    const Command* c = find_command(lower_copy(word));
    return c ? c->word : "";
}
