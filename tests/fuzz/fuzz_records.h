#pragma once

#include "core/model/models.h"

#include <cstddef>
#include <cstdint>

// Feeds the bytes to a record conversion as JSON. Every input must either convert or raise
// TypeError; any other exception, crash, leak or sanitizer report is a finding.
template <typename Convert> int fuzzRecord(const uint8_t* data, size_t size, Convert convert)
{
    const velloria::Json json = velloria::Json::parse(data, data + size, nullptr, false);
    if (json.is_discarded())
        return 0; // not JSON: the reply check stops those before any record sees them
    try {
        convert(json);
    } catch (const velloria::TypeError&) {
    }
    return 0;
}
