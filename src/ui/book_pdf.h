#pragma once

#include "core/model/models.h"

#include <QDate>
#include <QList>
#include <QString>

#include <functional>

namespace velloria {

// Which part of the diary a printed book holds.
struct BookRange {
    QDate from;
    QDate to;
    bool summaries = false; // the week's, month's and year's summaries between the entries
};

// The diary as a book to print: an A5 PDF in which each entry (whole, not deleted, dated in
// `range`) begins a page of ruled paper under its date and title, in the diary's serif face
// (embedded), with page numbers. Summaries print as the summary page shows them. `progress`
// hears (entries laid out, entries in all) and returns false to stop. The file appears at
// `path` only when whole: true then, false when stopped. Throws WriteError when it cannot be
// written (nothing is left then). Runs on any thread.
bool printBook(const QList<Entry>& entries, const QList<Summary>& summaries, const BookRange& range,
               const QString& path, const std::function<bool(int, int)>& progress = {});

// The entries and summaries a book of `range` holds, oldest first.
int bookEntryCount(const QList<Entry>& entries, const BookRange& range);

} // namespace velloria
