#pragma once

namespace velloria {

// The system's font configuration, read ahead on a thread of its own while the toolkit starts.
// On Linux fontconfig parses its configuration and loads its caches (2.5 to 4 ms here) the
// first time anything asks for a font; read beside the toolkit's start and the making of the
// first window, that is done by the time the first text is measured. Elsewhere the system's
// fonts need no reading ahead.
class SystemFonts {
public:
    // Begins reading; before the toolkit, so that the two go side by side. One at a time.
    SystemFonts();
    ~SystemFonts() { ready(); }
    // Waits for the reading a live SystemFonts began, if any: before the first font is asked
    // for, as the toolkit would otherwise read the same again beside it. Once is enough.
    static void ready();

    SystemFonts(const SystemFonts&) = delete;
    SystemFonts& operator=(const SystemFonts&) = delete;
};

} // namespace velloria
