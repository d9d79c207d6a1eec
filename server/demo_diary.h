#pragma once

#include "server_db.h"

#include <QDate>

namespace velloria::server {

// Fills `phone`'s diary with a few weeks of sample entries ending at `today`, polished as the
// server would have left them, when it holds no entry yet. Summaries of the past weeks and
// months follow on the first sync. Gives the number of entries written.
int seedDemoDiary(ServerDb& db, const std::string& phone, QDate today);

} // namespace velloria::server
