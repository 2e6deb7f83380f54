// How a long operation hears of Escape. The keyboard lives in the layers above, so the front
// end that starts the work passes its check in; the default never cancels (batch work, tests).
#pragma once

struct Cancel {
    virtual ~Cancel() = default;
    // Reads and discards the keystrokes already waiting (at the start of every plane routine).
    virtual void flush_keys() {}
    // True when a keystroke is waiting and it is Escape; any other waiting key is consumed.
    // Checked once per row.
    virtual bool escape_pressed() { return false; }
};
