#pragma once

#include "core/model/models.h"
#include "core/storage/sqlite_file.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velloria {

// The diary file read from another thread, through a read-only connection of its own: each
// read sees what the writer has committed so far (the file's write-ahead log). Whole records,
// deleted entries included. Throws DbError (Kind::WrongKey: encrypted, and the key does not
// open it).
class DiaryReader {
public:
    static std::unique_ptr<DiaryReader> open(const SqlitePath& diary);
    ~DiaryReader();
    DiaryReader(const DiaryReader&) = delete;
    DiaryReader& operator=(const DiaryReader&) = delete;

    // Every entry, deleted ones included; and those a list shows (not deleted).
    qint64 entryCount();
    qint64 listedCount();
    // The value of a setting (the account's "phone"), or none.
    std::optional<QString> setting(const QString& key);
    // SQLite's integrity check of the whole file: "ok", or what is wrong.
    QString integrity();
    // What tells an entry's indexed form apart without its text: all but the text, and the
    // text's length in code points.
    struct EntryStamp {
        QString id;
        QString entryDate;
        QString createdAt;
        QString updatedAt;
        QString title;
        QString subtitle;
        qint64 textLength = 0;
        bool deleted = false;
    };
    // At most `count` of them, for the entries whose id comes after `afterId`, in id order.
    QList<EntryStamp> entryStampsAfter(const QString& afterId, int count);
    // At most `count` entries whose id comes after `afterId` (SQLite's order of text), in that
    // order.
    QList<Entry> entriesAfter(const QString& afterId, int count);
    std::optional<Entry> entry(const QString& id);
    // Each entry a list shows (not deleted): its date and its whole text in UTF-8, valid during
    // the call. In no particular order.
    void forEachListedText(
        const std::function<void(QUtf8StringView entryDate, QUtf8StringView text)>& visit);
    // The same of the rows from `fromRow` to `toRow` (both included) of the file's entries
    // table: a part of the whole, to read the parts side by side.
    void forEachListedText(
        qint64 fromRow, qint64 toRow,
        const std::function<void(QUtf8StringView entryDate, QUtf8StringView text)>& visit);
    // The first and the last row of the entries table; {0, -1} when it is empty.
    std::pair<qint64, qint64> entryRows();
    QList<Summary> summaries();
    std::optional<Summary> summary(const QString& id);

private:
    struct Impl;
    explicit DiaryReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace velloria
