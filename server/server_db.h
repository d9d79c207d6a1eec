#pragma once

#include "writer.h"

#include <QDate>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace SQLite {
class Database;
}

namespace velloria::server {

using Json = nlohmann::ordered_json;

// The stand-in's storage: accounts, sign-in tokens, and per account its entries, summaries and
// change feed. Every call is one transaction under one lock, so HTTP worker threads can share it.
// Each account sees only its own rows: every query is keyed by the account's phone number.
class ServerDb {
public:
    ServerDb(const std::string& path, int bcryptCost);
    ~ServerDb();

    // Creates the account, or sets a new password for an existing one.
    void setAccount(const std::string& phone, const std::string& password);
    bool hasAccount(const std::string& phone);
    // The account holds an entry, deleted or not.
    bool hasEntries(const std::string& phone);

    // A new token for a right phone and password, else nothing.
    std::optional<std::string> signIn(const std::string& phone, const std::string& password);
    // The account a live token belongs to.
    std::optional<std::string> accountOf(const std::string& token);
    void revoke(const std::string& token);

    // Each change below gives the changed record the account's next sequence number.
    Json putEntry(const std::string& phone, const QString& id, const QString& entryDate,
                  const QString& text, const QString& updatedAt);
    // False when the account never had the entry.
    bool deleteEntry(const std::string& phone, const QString& id);
    // The polished entry, or nothing for an unknown or deleted one.
    std::optional<Json> polish(const std::string& phone, const QString& id);
    // The period's summary, written when missing or when `regenerate`; nothing when the
    // account has no entries in the period.
    std::optional<Json> summary(const std::string& phone, const Period& period, bool regenerate);
    // Everything of the account changed after `since`, with summaries written for the past
    // periods (ending before `today`) that have entries.
    Json changesSince(const std::string& phone, qint64 since, QDate today);

    // Stores entries as they are (with fresh sequence numbers), for benchmarks and tests.
    void importEntries(const std::string& phone, const Json& entries);

private:
    qint64 nextSeq(const std::string& phone);
    Json entryJson(const std::string& phone, const QString& id);
    void markStale(const std::string& phone, const QString& entryDate);
    Json writeSummary(const std::string& phone, const Period& period, bool force);

    std::mutex m_lock;
    std::unique_ptr<SQLite::Database> m_db;
    int m_cost;
};

} // namespace velloria::server
