#pragma once

#include "core/models.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace velloria {

// An import file that cannot be read, in words for the user ("导入失败：第 3 篇无法读取"). Nothing
// was changed.
class ImportError : public std::runtime_error {
public:
    explicit ImportError(const QString& message);
    QString message;
};

// What import takes for an id: 1 to 128 letters, digits, '-' and '_' (nothing that could name
// a path).
bool isRecordId(const QString& id);
// A real date written YYYY-MM-DD.
bool isIsoDate(const QString& date);
// Texts without NUL and of sensible length: longer than any diary entry, a line of megabytes
// is not one.
constexpr qsizetype kMaxImportText = 1'000'000;
bool readableTexts(const QStringList& texts);

// The whole diary as one JSON document, the lossless form that import reads back: a format
// name and version, then every entry (deleted ones too) and summary in their record forms.
QByteArray diaryToJson(const QList<Entry>& entries, const QList<Summary>& summaries);

struct DiaryRecords {
    QList<Entry> entries;
    QList<Summary> summaries;
};
// Reads a document of diaryToJson(), checking every record: ids of letters, digits, '-' and
// '_'; real dates; no NUL; texts of sensible length. Throws ImportError at the first record it
// cannot read.
DiaryRecords diaryFromJson(const QByteArray& json);
// The same, of a document already parsed.
DiaryRecords diaryFromJson(const Json& doc);

// Every entry of the diary file at `diaryPath`, whole and deleted ones too, and every summary,
// read through a connection of its own (any thread). `progress` hears (entries read, entries
// in all) and returns false to stop: then the records are empty. Throws DbError.
DiaryRecords readDiary(const QString& diaryPath,
                       const std::function<bool(int, int)>& progress = {});

// One file of an export: its path under the chosen folder, '/'-separated, and its bytes.
struct ExportFile {
    QString path;
    QByteArray content;
    bool operator==(const ExportFile&) const = default;
};
// The diary as a folder of Markdown files, for notes apps and static-site generators:
// YYYY/MM/YYYY-MM-DD.md per entry (the day's second entry YYYY-MM-DD-2.md, in creation order)
// with YAML front matter, and summaries/<period key>.md with the summary as it is. Deleted
// entries are left out. Paths are made of dates and cleaned keys only: none leaves the folder.
QList<ExportFile> markdownTree(const QList<Entry>& entries, const QList<Summary>& summaries);

// Writes `files` under `folder`, each whole or not at all (a file appears under its name only
// once written), folders it makes readable by the user alone (0700), files 0600. `progress`
// hears (written, total) after each file and returns false to stop. True when every file was
// written; throws std::runtime_error when one cannot be.
bool writeExport(const QString& folder, const QList<ExportFile>& files,
                 const std::function<bool(int, int)>& progress = {});

} // namespace velloria
