#pragma once

#include "core/export.h"
#include "core/models.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace velloria {

// What an import file holds, read and checked: a Velloria export, or a Day One export (its
// .zip, or the .json inside).
struct ImportFile {
    QList<Entry> entries;
    QList<Summary> summaries;
    // Photos the file's entries refer to, which an import leaves out.
    int photosSkipped = 0;
};

// The largest file, or JSON inside an archive, that import reads: far more than a lifetime of
// daily writing, far less than would strain the machine.
constexpr qint64 kMaxImportBytes = 160'000'000;

// Reads the file at `path`, telling its kind by its content. Throws ImportError with words for
// the user when it cannot be read whole; `stop` is asked now and then and throws
// ImportCancelled when it says so.
ImportFile readImportFile(const QString& path, const std::function<bool()>& stop = {});

// Reading was stopped by the user.
class ImportCancelled : public std::runtime_error {
public:
    ImportCancelled() : std::runtime_error("import cancelled") {}
};

// A Day One JSON document: its entries[] with uuid, creationDate (UTC) and Markdown text. The
// entry's date is the creation date in the local time zone; references to photos are taken
// out of the text and counted.
ImportFile diaryFromDayOne(const QByteArray& json);

// What an import adds to a diary that holds `held` (whole entries, deleted ones too) and
// `heldSummaries`. An entry is left out when the diary holds its id with the same text, or an
// entry of the same date and text; one whose id is held with another text is added beside it
// under a new id. Nothing held is ever replaced. Added entries are marked for the next sync.
struct ImportPlan {
    QList<Entry> entries;
    QList<Summary> summaries;
    int alreadyHeld = 0; // entries and summaries left out
};
ImportPlan planImport(const QList<Entry>& held, const QList<Summary>& heldSummaries,
                      const ImportFile& file);

} // namespace velloria
