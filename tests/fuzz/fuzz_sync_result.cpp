/*
 * Fuzzes SyncResult::fromJson through fuzzRecord, which passes on only valid JSON.
 */
#include "fuzz_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzRecord(
        data, size, [](const velloria::Json& json) { (void)velloria::SyncResult::fromJson(json); });
}
