#include "platform/system_fonts.h"

#ifdef VELLORIA_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

#include <thread>

namespace velloria {

namespace {
std::thread s_reading;
} // namespace

SystemFonts::SystemFonts()
{
#ifdef VELLORIA_HAVE_FONTCONFIG
    // The toolkit's own first call finds the configuration loaded (fontconfig keeps one, made
    // once, for the whole process).
    if (!s_reading.joinable()) s_reading = std::thread([] { FcInit(); });
#endif
}

void SystemFonts::ready()
{
    if (s_reading.joinable()) s_reading.join();
}

} // namespace velloria
