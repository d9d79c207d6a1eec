#pragma once

#include <thread>

namespace velloria {

// The system's font configuration, read ahead on a thread of its own while the toolkit starts.
// On Linux fontconfig parses its configuration and loads its caches (about 2.5 ms here) the
// first time anything asks for a font; read beside the toolkit's start, that is done by the time
// the first text is measured. Elsewhere the system's fonts need no reading ahead.
class SystemFonts {
public:
    // Begins reading; before the toolkit, so that the two go side by side.
    SystemFonts();
    // Waits for the reading: before the first font is asked for. Once is enough.
    void ready();
    ~SystemFonts() { ready(); }

    SystemFonts(const SystemFonts&) = delete;
    SystemFonts& operator=(const SystemFonts&) = delete;

private:
    std::thread m_reading;
};

} // namespace velloria
