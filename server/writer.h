#pragma once

#include <QDate>
#include <QString>

#include <optional>

// The server's own writing, deterministic so that tests can predict it: polishing an entry and
// writing a summary of a period.
namespace velloria::server {

struct Polished {
    QString text, title, subtitle;
};

// Normalises white space, and derives a short title and subtitle from the text.
Polished polish(const QString& text);

struct Period {
    QString type; // "week", "month" or "year"
    QString key;  // "2026-W46", "2026-11" or "2026"
    QDate start, end;
};

// The period of `type` that holds `date`.
Period periodOf(const QString& type, QDate date);
// The period named by `type` and `key`, or nothing when either is malformed.
std::optional<Period> parsePeriod(const QString& type, const QString& key);

struct EntryDigest {
    QString date, title, text;
};

// A Markdown summary of the entries of one period.
QString summaryTitle(const Period& period);
QString summaryContent(const Period& period, const QList<EntryDigest>& entries);

} // namespace velloria::server
