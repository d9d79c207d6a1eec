// The reply check of the API client: a status (first two bytes) and any body bytes. It must give
// JSON, or raise ApiError (status outside 2xx) or FormatError (not UTF-8, not JSON).
#include "core/sync/api.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const int status = (data[0] << 8 | data[1]) % 1000;
    const QByteArray body(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    try {
        const velloria::Json value = velloria::ApiClient::decode(status, body);
        if (status < 200 || status > 299)
            __builtin_trap(); // an error status must never come back as a value
        if (value.is_object()) {
            try {
                (void)velloria::SyncResult::fromJson(value);
            } catch (const velloria::TypeError&) {
            }
        }
    } catch (const velloria::ApiError& e) {
        if (e.status != status) __builtin_trap();
    } catch (const velloria::FormatError&) {
    }
    return 0;
}
