// The program state as JSON: screen, image table, undo slot, options, palette and the main
// loop's flags and command line, for the `state` line of an input script.
#include "app/state.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "app/macros.h"
#include "images/table.h"
#include "platform/display.h"
#include "ui/image_window.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace {

// Length of the valid UTF-8 sequence at p (at most n bytes), or 0.
int utf8_length(const unsigned char* p, std::size_t n) {
    // The lead byte decides the length: 0xc3 gives 2, 0xe2 gives 3, 0xf0 gives 4. Bytes from 0x80
    // to 0xc1 give 0, since neither a continuation byte nor an overlong two-byte lead can start a
    // character.
    int len = p[0] >= 0xf0 && p[0] <= 0xf4 ? 4 : p[0] >= 0xe0 ? 3 : p[0] >= 0xc2 && p[0] < 0xe0 ? 2 : 0;
    // Tested before the loop, so that a sequence cut off by the end of the string is refused
    // without reading beyond n bytes.
    if (len == 0 || static_cast<std::size_t>(len) > n) return 0;
    for (int i = 1; i < len; ++i)
        if ((p[i] & 0xc0) != 0x80) return 0;
    return len;
}

// Appends JSON to text call by call, placing commas with the single flag fresh_ instead of a stack
// of levels. After open or key the next item gets no comma; after a value or close it does. So
// open('{'), key("a"), number(1), key("b"), number(2), close('}') gives {"a":1,"b":2}. Nesting is
// not checked: the caller must match each open with its close.
class Json {
public:
    std::string text;

    Json& raw(const char* s) {
        text += s;
        return *this;
    }
    Json& key(const char* name) {
        comma();
        quoted(name);
        text += ':';
        // The value belongs to this key, so the comma it would otherwise put first is suppressed.
        fresh_ = true;
        return *this;
    }
    Json& open(char c) {
        comma();
        text += c;
        fresh_ = true;
        return *this;
    }
    Json& close(char c) {
        text += c;
        // The closed container counts as a value of its parent, so whatever follows needs a comma,
        // even when the container was empty.
        fresh_ = false;
        return *this;
    }
    // Callers cast int fields to long long because a plain int converts equally well to this
    // overload and to the double one, which would make the call ambiguous.
    Json& number(long long v) {
        comma();
        text += std::to_string(v);
        return *this;
    }
    Json& number(double v) {
        comma();
        // JSON has no notation for infinity or NaN; null takes their place so that the key still
        // has a value.
        if (!std::isfinite(v)) {
            text += "null";
            return *this;
        }
        char buf[32];
        // to_chars writes the shortest text that reads back as the same double, with a point
        // whatever the locale. That takes at most 24 characters, so buf is large enough; r.ptr
        // marks the end because no terminator is written.
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        text.append(buf, r.ptr);
        return *this;
    }
    Json& null() {
        comma();
        text += "null";
        return *this;
    }
    Json& string(const char* s) {
        comma();
        quoted(s);
        return *this;
    }

private:
    bool fresh_ = true;  // nothing written yet at this level: no comma before the next value

    // A null pointer is written as an empty string. The bytes are examined as unsigned: as signed
    // chars, those from 0x80 up would be negative and fall into the control character branch.
    void quoted(const char* s) {
        text += '"';
        const auto* p = reinterpret_cast<const unsigned char*>(s ? s : "");
        std::size_t n = std::strlen(reinterpret_cast<const char*>(p));
        for (std::size_t i = 0; i < n;) {
            unsigned char c = p[i];
            if (c == '"' || c == '\\') {
                text += '\\';
                text += static_cast<char>(c);
            } else if (c == '\n') {
                text += "\\n";
            } else if (c == '\r') {
                text += "\\r";
            } else if (c == '\t') {
                text += "\\t";
            } else if (c < 0x20 || c == 0x7f) {
                escape(c);
            } else if (c >= 0x80) {
                // Valid UTF-8 passes as it is; any other byte is taken as the character of that
                // value, so the result is always valid JSON.
                int len = utf8_length(p + i, n - i);
                if (len) {
                    text.append(reinterpret_cast<const char*>(p + i), len);
                    // The whole sequence is skipped here; continue avoids the single step at the
                    // end of the loop, which would drop the byte after it.
                    i += len;
                    continue;
                }
                escape(c);
            } else {
                text += static_cast<char>(c);
            }
            ++i;
        }
        text += '"';
    }

    // Keys and values call this before they write; clearing the flag here makes the next item
    // bring its own comma.
    void comma() {
        if (!fresh_) text += ',';
        fresh_ = false;
    }
    void escape(unsigned char c) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        text += buf;
    }
};

// Expects an array to be open in j and adds one object to it. Yes-or-no fields are written as 0 or
// 1, not as true or false.
void image_entry(Json& j, const ImageRecord& r) {
    const ImageHeader& h = r.header;
    j.open('{');
    j.key("name").string(r.name);
    j.key("id").number(static_cast<long long>(r.id));
    j.key("parent_id").number(static_cast<long long>(r.parent_id));
    j.key("path").string(r.path);
    j.key("width").number(static_cast<long long>(h.width));
    j.key("height").number(static_cast<long long>(h.height));
    j.key("plane_count").number(static_cast<long long>(h.plane_count));
    j.key("current_plane").number(static_cast<long long>(r.current_plane));
    j.key("min_value").number(static_cast<long long>(h.min_value));
    j.key("max_value").number(static_cast<long long>(h.max_value));
    j.key("palette_count").number(static_cast<long long>(h.palette_count));
    j.key("is_fourier").number(static_cast<long long>(h.is_fourier ? 1 : 0));
    j.key("has_frame_headers").number(static_cast<long long>(h.has_frame_headers ? 1 : 0));
    j.key("file_backed").number(static_cast<long long>(r.file ? 1 : 0));
    j.key("temporary").number(static_cast<long long>(r.temporary ? 1 : 0));
    j.key("needs_saving").number(static_cast<long long>(r.needs_saving ? 1 : 0));
    j.key("shown").number(static_cast<long long>(r.shown ? 1 : 0));
    j.key("own_palette").number(static_cast<long long>(r.own_palette ? 1 : 0));
    j.key("window").open('[');
    j.number(static_cast<long long>(r.win_x0)).number(static_cast<long long>(r.win_y0));
    j.number(static_cast<long long>(r.win_x1)).number(static_cast<long long>(r.win_y1));
    j.close(']');
    j.key("scroll").open('[');
    j.number(static_cast<long long>(r.scroll_x)).number(static_cast<long long>(r.scroll_y));
    j.close(']');
    j.close('}');
}

// Any nonzero v is written as 1.
void flag(Json& j, const char* name, int v) { j.key(name).number(static_cast<long long>(v ? 1 : 0)); }

}  // namespace

// Builds the whole object from the current state in one pass. The keys undo and recording hold
// null when there is nothing to name, so a reader finds the same keys each time.
std::string state_json(const App& app) {
    Json j;
    j.open('{');
    j.key("screen").open('{');
    // The highest coordinate is one less than the size: 639 gives a width of 640.
    j.key("width").number(static_cast<long long>(screen_max_x() + 1));
    j.key("height").number(static_cast<long long>(screen_max_y() + 1));
    j.key("text_columns").number(static_cast<long long>(text_columns()));
    j.key("text_rows").number(static_cast<long long>(text_rows()));
    j.close('}');

    j.key("images").open('[');
    for (int i = 0; i < app.images.count(); ++i) image_entry(j, *app.images[i]);
    j.close(']');

    j.key("undo");
    if (const ImageRecord* undo_record = app.images.undo_record()) {
        j.open('{');
        j.key("name").string(undo_record->name);
        j.key("id").number(static_cast<long long>(undo_record->id));
        j.close('}');
    } else {
        j.null();
    }

    j.key("options").open('{');
    flag(j, "stack", app.options.stack);
    flag(j, "backup", app.options.backup);
    flag(j, "coordinates", app.options.coordinates);
    flag(j, "palette_bar", app.options.palette_bar);
    j.key("gamma").number(app.options.gamma);
    j.key("quality").number(static_cast<long long>(app.options.quality));
    flag(j, "keywait", app.options.keywait);
    j.key("delay").number(static_cast<long long>(app.options.delay));
    flag(j, "playbackwards", app.options.playbackwards);
    flag(j, "continuous", app.options.continuous);
    flag(j, "fullscreen", app.options.fullscreen);
    j.key("data_directory").string(app.options.data_directory);
    j.close('}');

    j.key("palette_owner").number(static_cast<long long>(app.view.palette.owner));
    j.key("display_first").number(static_cast<long long>(app.view.palette.display_first));
    j.key("display_last").number(static_cast<long long>(app.view.palette.display_last));
    // The same value as gamma inside options, repeated at the top level.
    j.key("gamma").number(app.options.gamma);
    flag(j, "full_screen", app.view.full_screen);
    j.key("recording");
    if (const char* name = recording_file_name(app))
        j.string(name);
    else
        j.null();
    flag(j, "macro_running", app.macros.running);
    j.key("command_line").string(app.command.text);
    j.close('}');
    return j.text;
}

// The lambda holds a reference, so app must outlive the registered writer. The JSON is built anew
// at each call and shows the state at that moment.
void register_state_writer(const App& app) {
    set_state_writer([&app] { return state_json(app); });
}
