#pragma once

#include "core/archive/progress.h"
#include "core/model/models.h"
#include "core/storage/sqlite_file.h"
#include "core/util/whole_file.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace velloria {

// A real date written YYYY-MM-DD.
bool isIsoDate(const QString& date);

// The format name and version of diaryToJson()'s document.
constexpr auto kDiaryFormat = "velloria-diary";
constexpr int kDiaryVersion = 1;

// The whole diary as one JSON document, the lossless form that import reads back: a format
// name and version, then every entry that is not deleted and every summary, in their record
// forms.
QByteArray diaryToJson(const QList<Entry>& entries, const QList<Summary>& summaries);

// Writes diaryToJson()'s document to `path`, whole or not at all: it appears under its name
// only once written and synced, readable by the user alone. `progress` hears (entries written,
// entries in all) and returns false to stop: then nothing is left and the answer is false.
// Throws WriteError.
bool writeJsonExport(const QString& path, const QList<Entry>& entries,
                     const QList<Summary>& summaries,
                     const std::function<bool(int, int)>& progress = {});

struct DiaryRecords {
    QList<Entry> entries;
    QList<Summary> summaries;
};

// Every entry of the diary file `diary`, whole and deleted ones too, and every summary,
// read through a connection of its own (any thread). `progress` hears (entries read, entries
// in all) and returns false to stop: then the records are empty. Throws DbError.
DiaryRecords readDiary(const SqlitePath& diary, const std::function<bool(int, int)>& progress = {});

// One file of an export: its path under the export's folder, '/'-separated, and its bytes.
struct ExportFile {
    QString path;
    QByteArray content;
    bool operator==(const ExportFile&) const = default;
};
// The diary as a folder of Markdown files, for notes apps and static-site generators:
// YYYY/MM/YYYY-MM-DD.md per entry (the day's second entry YYYY-MM-DD-2.md, in creation order)
// with YAML front matter that any YAML reader reads back exactly, and summaries/<period
// key>.md with the summary as it is. Deleted entries are left out. Paths are made of dates and
// cleaned keys only: none leaves the folder.
QList<ExportFile> markdownTree(const QList<Entry>& entries, const QList<Summary>& summaries);

// Writes `files` into a new folder inside `parent`, "Velloria 导出 YYYY-MM-DD" (today; " (2)",
// " (3)" … when the name is taken), and gives its path. Nothing of the user's is replaced. The
// tree is written in a hidden folder beside it and renamed once whole, so it appears whole or
// not at all; that folder is remembered in the app's settings while the export runs, and
// removeUnfinishedExports() takes away one that a killed export left. Folders are readable by
// the user alone (0700), files 0600. `progress` hears (written, total) after each file and
// returns false to stop: then nothing is left and the answer is empty. Throws WriteError.
QString writeExport(const QString& parent, const QList<ExportFile>& files,
                    const std::function<bool(int, int)>& progress = {});

// The name of the folder an export made on `date` takes: "Velloria 导出 2026-12-17", numbered
// from 2 on ("Velloria 导出 2026-12-17 (2)").
QString exportFolderName(const QString& date, int number = 1);

// Removes the hidden folders that exports stopped by a crash or a kill left behind (see
// writeExport). Start-up calls it; every export calls it before it begins.
void removeUnfinishedExports();

// What an export wrote: where, and how many (the files of a Markdown tree, the entries of a JSON
// file).
struct Exported {
    QString where;
    qint64 count = 0;
};

// The diary file `diary` exported whole, on the calling (worker) thread: as Markdown in a
// new folder under `parent`, or as one JSON file at `path`, plain whatever the diary is (the
// user's choice). `progress` hears how far it is and can stop it; then nothing is left and the
// answer is none. Throws WriteError, DbError.
std::optional<Exported> exportMarkdown(const SqlitePath& diary, const QString& parent,
                                       Progress& progress);
std::optional<Exported> exportJson(const SqlitePath& diary, const QString& path,
                                   Progress& progress);
// The same records readDiary() gives, read as part of an operation that `progress` follows
// (printing): none when it was stopped.
std::optional<DiaryRecords> readDiary(const SqlitePath& diary, Progress& progress);

} // namespace velloria
