#include "platform/system_fonts.h"

#ifdef VELLORIA_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace velloria {

SystemFonts::SystemFonts()
{
#ifdef VELLORIA_HAVE_FONTCONFIG
    // The toolkit's own first call finds the configuration loaded (fontconfig keeps one, made
    // once, for the whole process).
    m_reading = std::thread([] { FcInit(); });
#endif
}

void SystemFonts::ready()
{
    if (m_reading.joinable()) m_reading.join();
}

} // namespace velloria
