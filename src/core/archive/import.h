#pragma once

#include "core/archive/export.h"
#include "core/model/models.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <stdexcept>

namespace velloria {

// An import file that cannot be read, in words for the user ("导入失败：第 10 篇：seq 应为整数").
// Nothing was changed.
class ImportError : public std::runtime_error {
public:
    explicit ImportError(const QString& message);
    QString message;
};

// Reading was stopped by the user.
class ImportCancelled : public std::runtime_error {
public:
    ImportCancelled() : std::runtime_error("import cancelled") {}
};

// What import takes for an id: 1 to 128 letters, digits, '-' and '_' (nothing that could name
// a path).
bool isRecordId(const QString& id);
// Whether `id` has the form of the ids this app gives entries (Entry::empty): the time in
// microseconds and a random 32-bit value, both in lower-case hexadecimal, 14 to 21 characters.
// The server takes no other.
bool isEntryId(const QString& id);
// Texts of an import are longer than any diary entry, never a line of megabytes.
constexpr qsizetype kMaxImportText = 1'000'000;

// What an import file holds, read and checked: a Velloria export, or a Day One export (its
// .zip, or the .json inside).
struct ImportFile {
    QList<Entry> entries;
    QList<Summary> summaries;
    // Photos the file's entries refer to, which an import leaves out.
    int photosSkipped = 0;
};

// The most an import reads: the file's size, or what its archive inflates to, all members
// together; and what the records read from it take in memory. Far more than a lifetime of
// daily writing, far less than would strain the machine. Files are read as a stream, one
// record at a time, so no more than that is ever held.
constexpr qint64 kMaxImportBytes = 160'000'000;
// An archive member that claims to inflate to more than this many times its packed size is
// refused before it is inflated: text packs by a factor of a few, a zip bomb by a thousand.
constexpr qint64 kMaxPackingRatio = 100;
// The longest stretch of a file between two values: a text of kMaxImportText units, each
// written as the longest escape, and more.
constexpr qint64 kMaxImportPiece = 8'000'000;

// Reads the file at `path`, telling its kind by its content. Throws ImportError with words for
// the user when it cannot be read whole; `stop` is asked now and then and throws
// ImportCancelled when it says so.
ImportFile readImportFile(const QString& path, const std::function<bool()>& stop = {});

// Reads a document of diaryToJson(), checking every record: ids of letters, digits, '-' and
// '_'; real dates; no NUL; texts of sensible length. Throws ImportError naming the first record
// it cannot read, its field and why.
DiaryRecords diaryFromJson(const QByteArray& json);

// What an import needs to know of the diary it adds to, small beside the diary: each entry's id
// with a digest of its text (and whether it is deleted), a digest of each entry's date and text,
// and every summary's id and period. No text is held.
class HeldDiary {
public:
    HeldDiary() = default;
    // Of whole entries (deleted ones too) and summaries.
    HeldDiary(const QList<Entry>& entries, const QList<Summary>& summaries);
    // Of the diary file `diary`, read a thousand entries at a time through a connection
    // of its own (any thread). Throws DbError.
    static HeldDiary read(const SqlitePath& diary);

    void add(const Entry& entry);
    void add(const Summary& summary);
    // The diary holds an entry of `id`, not deleted, with this text.
    bool holdsText(const QString& id, const QString& text) const;
    bool holdsId(const QString& id) const { return m_entries.contains(id); }
    // The diary holds an entry, not deleted, of this date and text.
    bool holdsDayText(const Entry& entry) const;
    bool holdsSummary(const Summary& summary) const;

private:
    struct Held {
        QByteArray text; // digest
        bool deleted = false;
    };
    QHash<QString, Held> m_entries;
    QSet<QByteArray> m_dayTexts;
    QSet<QString> m_summaryIds;
    QSet<QString> m_periods;
};

// What an import adds to a diary that holds `held`. An entry is left out when the diary holds its
// id with the same text, or an entry of the same date and text, so a file imported twice adds
// nothing the second time; one the file marks deleted is left out too. Nothing held is ever
// replaced. Added entries keep their id when it has this app's form and the diary does not hold it;
// any other gets a new id of that form (a Day One UUID, an id held with another text). Added
// entries are marked for the next sync.
struct ImportPlan {
    QList<Entry> entries;
    QList<Summary> summaries;
    int alreadyHeld = 0; // entries and summaries left out
};
ImportPlan planImport(HeldDiary held, const ImportFile& file);

} // namespace velloria
