/*
 * Takes a diary out of the app, as one JSON document or as a tree of Markdown files.
 * exportMarkdown() and exportJson() read the records with readDiary(), give them their form with
 * markdownTree() or writeDiary(), and write them so that the final name appears only on finished
 * work. For JSON a WholeFile sees to that; for Markdown, writeExport() fills a HiddenFolder, syncs
 * it and renames it. Folders in progress are listed in memory and in the settings, both under one
 * lock, which is how removeUnfinishedExports() knows which to spare. A progress callback that
 * answers false ends the work, and an empty result carries that up to the caller.
 */
#include "core/archive/export.h"

#include "core/storage/db.h"
#include "core/storage/diary_reader.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <QSettings>

#include <algorithm>
#include <cerrno>
#include <map>

#include <fcntl.h>
#include <unistd.h>

namespace velloria {

namespace {

// A YAML double-quoted scalar that every YAML 1.2 reader reads back as `text`. Escaped are what
// YAML does not allow as it is (C0 and C1 controls, DEL, U+FFFE, U+FFFF), what some readers
// take for a line break (U+0085, U+2028, U+2029) and the byte order mark. A lone surrogate,
// which no UTF-8 text holds, becomes U+FFFD, as it would in the file anyway.
QString yaml(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // A surrogate pair is copied whole and ++i steps over its low half; otherwise the next
        // round would meet that half alone and turn it into U+FFFD.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            out += text.at(i);
            out += text.at(++i);
            continue;
        }
        if (QChar::isSurrogate(c)) {
            out += QChar(QChar::ReplacementCharacter);
            continue;
        }
        switch (c) {
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
                out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QChar(u'0'));
            else if (c == 0x2028 || c == 0x2029 || c == 0xFEFF || c == 0xFFFE || c == 0xFFFF)
                out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QChar(u'0'));
            else
                out += QChar(c);
        }
    }
    return out + u'"';
}

// A period key as a file name: letters, digits and '-' kept, anything else '_'.
QString fileName(const QString& key)
{
    QString name;
    // isLetterOrNumber() accepts Chinese letters too, hence the test against 0x80. "2026-W05"
    // stays as it is, "2026/05" becomes "2026_05". Different keys can end up with one name;
    // markdownTree() numbers those.
    for (const QChar c : key)
        name += (c.isLetterOrNumber() && c.unicode() < 0x80) || c == u'-' ? c : QChar(u'_');
    return name.isEmpty() ? QStringLiteral("summary") : name.left(100);
}

// One record of the document, indented as a member of its list.
QByteArray listed(const Json& record)
{
    // A record sits two levels deep in the document: its braces get two tabs and its members
    // three, one of them from the dump itself.
    QByteArray text = QByteArray::fromStdString(record.dump(1, '\t'));
    text.replace('\n', "\n\t\t"); // the dump breaks lines only between members
    return "\t\t" + text;
}

// Writes the document of diaryToJson() through `put`, a piece at a time, so that no copy of
// the whole diary is held. False when `progress` stops it.
bool writeDiary(const std::function<void(QByteArrayView)>& put, const QList<Entry>& entries,
                const QList<Summary>& summaries, const std::function<bool(int, int)>& progress)
{
    // Deleted entries are left out of the total as they are out of the output, so progress ends at
    // written == total.
    const int total = int(
        std::count_if(entries.cbegin(), entries.cend(), [](const Entry& e) { return !e.deleted; }));
    QByteArray chunk;
    // Pieces are handed on once they reach 1 MiB, so a chunk holds at most that and the record
    // that crossed the mark. `always` sends the tail, whatever its size.
    const auto flush = [&](bool always) {
        if (always || chunk.size() >= (1 << 20)) {
            put(chunk);
            chunk.clear();
        }
    };
    // The header must come before the records: import decides what kind of file it has when the
    // first list starts, and a format named only later makes it read the whole file twice.
    chunk += QByteArrayLiteral("{\n\t\"format\": \"") + kDiaryFormat +
             "\",\n\t\"version\": " + QByteArray::number(kDiaryVersion) + ",\n\t\"entries\": [";
    int written = 0;
    for (const Entry& e : entries) {
        if (e.deleted) continue; // what the user deleted does not leave the diary
        // The comma goes before a record, not after it, and depends on `written`, not on the
        // position in the list. Deleted entries at the front therefore leave no stray comma.
        chunk += (written == 0 ? "\n" : ",\n") + listed(e.toJson());
        ++written;
        flush(false);
        // Stopping leaves the document without its end, and part of it may already have gone
        // through `put`: the caller has to discard it.
        if (progress && !progress(written, total)) return false;
    }
    chunk += written == 0 ? "]" : "\n\t]";
    chunk += ",\n\t\"summaries\": [";
    for (qsizetype i = 0; i < summaries.size(); ++i) {
        chunk += (i == 0 ? "\n" : ",\n") + listed(summaries.at(i).toJson());
        flush(false);
    }
    chunk += summaries.isEmpty() ? "]\n}\n" : "\n\t]\n}\n";
    flush(true);
    return true;
}

// The hidden folders of exports under way, by this process, and those remembered in the
// settings (any process): a crash leaves its folder remembered.
const QString kUnfinishedKey = QStringLiteral("export/unfinished");
// Also the mark removeUnfinishedExports() goes by before it deletes anything. If it changes,
// folders remembered under the old prefix are dropped from the list and stay on the disk.
const QString kHiddenPrefix = QStringLiteral(".velloria-export-");
// Guards `underWay` and each read-change-write of the remembered list. It is not recursive:
// remember() and forget() must not be called with it held.
QMutex unfinishedLock;
// Kept in memory only, so it starts empty after a crash, and what the settings still name then
// counts as left over.
QSet<QString> underWay;

void remember(const QString& folder)
{
    const QMutexLocker lock(&unfinishedLock);
    underWay.insert(folder);
    QSettings settings;
    QStringList folders = settings.value(kUnfinishedKey).toStringList();
    folders.append(folder);
    settings.setValue(kUnfinishedKey, folders);
    // Written out now rather than when QSettings next gets to it, so that a kill soon afterwards
    // still finds the folder remembered.
    settings.sync();
}

void forget(const QString& folder)
{
    const QMutexLocker lock(&unfinishedLock);
    underWay.remove(folder);
    QSettings settings;
    QStringList folders = settings.value(kUnfinishedKey).toStringList();
    folders.removeAll(folder);
    if (folders.isEmpty())
        settings.remove(kUnfinishedKey);
    else
        settings.setValue(kUnfinishedKey, folders);
    settings.sync();
}

// A hidden folder of an export, made and remembered; removed and forgotten when it goes out
// of scope unless it was kept.
class HiddenFolder {
public:
    explicit HiddenFolder(const QString& parent)
    {
        const auto mine = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        for (int tries = 0; tries < 100; ++tries) {
            const QString path = QDir(parent).filePath(
                kHiddenPrefix + QString::number(QRandomGenerator::global()->generate(), 16));
            errno = 0;
            if (QDir().mkdir(path, mine)) {
                m_path = path;
                remember(m_path);
                return;
            }
            // Copied at once, since the file checks below may change errno.
            const int error = errno;
            // If nothing has the name, the failure was not a clash and another name would not
            // help. A link is asked about separately because exists() follows it and says no for a
            // dangling one.
            if (!QFileInfo(path).isSymLink() && !QFileInfo::exists(path))
                throw writeError(error, qt_error_string(error));
        }
        // The constructor either sets m_path or throws, and after a throw the destructor does not
        // run. That matters: a QDir with an empty path means the current directory.
        throw writeError(EEXIST, QDir::toNativeSeparators(parent));
    }
    ~HiddenFolder()
    {
        // Removed before it is forgotten, so that a kill halfway leaves the folder remembered.
        // After keep() the folder has its final name, and only the old one is forgotten.
        if (!m_kept) QDir(m_path).removeRecursively();
        forget(m_path);
    }
    // A copy would remove the same folder a second time, perhaps while the other is still in use.
    HiddenFolder(const HiddenFolder&) = delete;
    HiddenFolder& operator=(const HiddenFolder&) = delete;

    const QString& path() const { return m_path; }
    void keep() { m_kept = true; }

private:
    QString m_path;
    bool m_kept = false;
};

// Writes one file of an export, new, 0600. No sync per file (thousands of them): the folder
// is synced once before it takes its name.
void writeNew(const QString& path, const QByteArray& content)
{
    QFile out(path);
    errno = 0;
    // NewOnly refuses a file that already exists. Unbuffered makes write() report a full disk
    // here, not later in a flush on closing, where the error would be lost.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const int error = errno;
        throw writeError(error, qt_error_string(error));
    }
    errno = 0;
    if (out.write(content) != content.size()) {
        // A short write may come without an errno; EIO then keeps the error from reading as
        // success.
        const int error = errno != 0 ? errno : EIO;
        throw writeError(error, qt_error_string(error));
    }
}

// Everything written under `folder` reaches the disk.
void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        const int error = errno;
        throw writeError(error, qt_error_string(error));
    }
#ifdef __linux__
    // syncfs() covers the whole file system, file contents included. fsync() on a folder covers
    // only the folder itself, which is why the other branch calls sync() first.
    const int synced = ::syncfs(fd);
#else
    ::sync();
    const int synced = ::fsync(fd);
#endif
    // Saved before close(), which may overwrite it.
    const int error = errno;
    ::close(fd);
    if (synced != 0) throw writeError(error, qt_error_string(error));
}

} // namespace

bool isIsoDate(const QString& date)
{
    // The length is checked because the parser accepts text after the date, such as a time.
    // "2026-02-30" has the right length but is no valid date.
    return date.size() == 10 && QDate::fromString(date, Qt::ISODate).isValid();
}

QByteArray diaryToJson(const QList<Entry>& entries, const QList<Summary>& summaries)
{
    QByteArray document;
    writeDiary([&](QByteArrayView piece) { document += piece; }, entries, summaries, {});
    return document;
}

bool writeJsonExport(const QString& path, const QList<Entry>& entries,
                     const QList<Summary>& summaries, const std::function<bool(int, int)>& progress)
{
    WholeFile file(path);
    file.start();
    if (!writeDiary([&](QByteArrayView piece) { file.append(piece); }, entries, summaries,
                    progress)) {
        // Pieces of an unfinished document may already be in the file, so it is dropped instead of
        // finished.
        file.cancelWriting();
        return false;
    }
    file.finish();
    return true;
}

DiaryRecords readDiary(const SqlitePath& diary, const std::function<bool(int, int)>& progress)
{
    const auto reader = DiaryReader::open(diary);
    const int total = int(reader->entryCount());
    DiaryRecords records;
    // Pages by id: 2500 entries come as 1000, 1000 and 500, and a fourth, empty batch ends the
    // loop.
    for (QString after;;) {
        QList<Entry> batch = reader->entriesAfter(after, 1000);
        if (batch.isEmpty()) break;
        // Taken before the batch is moved from, after which its last element may be gone.
        after = batch.last().id;
        records.entries += std::move(batch);
        // The total was counted beforehand; should more entries turn up, it grows with them, so
        // the count read never exceeds it.
        if (progress &&
            !progress(int(records.entries.size()), std::max(total, int(records.entries.size()))))
            return {};
    }
    records.summaries = reader->summaries();
    return records;
}

QList<ExportFile> markdownTree(const QList<Entry>& entries, const QList<Summary>& summaries)
{
    // The entries of each day in creation order: the first takes the day's name.
    std::map<QString, QList<const Entry*>> days;
    // The lists hold pointers into `entries`, so no text is copied. The date becomes the path, so
    // an entry without a valid one gets no file.
    for (const Entry& e : entries)
        if (!e.deleted && isIsoDate(e.entryDate)) days[e.entryDate].append(&e);
    QList<ExportFile> files;
    for (auto& [date, list] : days) {
        // The id breaks ties between equal creation times, so the same entries get the same names
        // whatever order they came in.
        std::stable_sort(list.begin(), list.end(), [](const Entry* a, const Entry* b) {
            return a->createdAt != b->createdAt ? a->createdAt < b->createdAt : a->id < b->id;
        });
        for (qsizetype i = 0; i < list.size(); ++i) {
            const Entry& e = *list.at(i);
            const QString name = i == 0 ? date : date + QStringLiteral("-%1").arg(i + 1);
            QString text = QStringLiteral("---\n");
            text += QStringLiteral("title: ") + yaml(e.title) + u'\n';
            text += QStringLiteral("subtitle: ") + yaml(e.subtitle) + u'\n';
            text += QStringLiteral("date: ") + date + u'\n';
            text += QStringLiteral("created: ") + yaml(e.createdAt) + u'\n';
            text += QStringLiteral("updated: ") + yaml(e.updatedAt) + u'\n';
            text += QStringLiteral("id: ") + yaml(e.id) + u'\n';
            text += QStringLiteral("---\n\n") + e.text;
            if (!e.text.endsWith(u'\n')) text += u'\n';
            // "2026-12-17" gives 2026/12/2026-12-17.md: the first four characters, the two after
            // the dash, then the whole name.
            files.append(
                {date.left(4) + u'/' + date.mid(5, 2) + u'/' + name + QStringLiteral(".md"),
                 text.toUtf8()});
        }
    }
    QHash<QString, int> taken;
    QList<const Summary*> sorted;
    for (const Summary& s : summaries)
        sorted.append(&s);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Summary* a, const Summary* b) {
        return a->periodKey != b->periodKey ? a->periodKey < b->periodKey : a->id < b->id;
    });
    for (const Summary* s : sorted) {
        QString name = fileName(s->periodKey);
        // taken[name]++ gives the uses so far, starting at 0. For the keys "2026/05" and
        // "2026_05", both cleaned to "2026_05", the first keeps that name and the second, with
        // seen == 1, becomes "2026_05-2".
        if (const int seen = taken[name]++; seen > 0) name += QStringLiteral("-%1").arg(seen + 1);
        files.append(
            {QStringLiteral("summaries/") + name + QStringLiteral(".md"), s->content.toUtf8()});
    }
    return files;
}

QString exportFolderName(const QString& date, int number)
{
    QString name = QStringLiteral("Velloria 导出 ") + date;
    if (number > 1) name += QStringLiteral(" (%1)").arg(number);
    return name;
}

QString writeExport(const QString& parent, const QList<ExportFile>& files,
                    const std::function<bool(int, int)>& progress)
{
    // Has to run before the hidden folder is made, as it takes the same lock that remember()
    // takes.
    removeUnfinishedExports();
    if (!QFileInfo(parent).isDir()) throw writeError(ENOENT, QDir::toNativeSeparators(parent));
    // From here on, a throw or an early return removes the folder through the destructor; only
    // keep() after the rename prevents it.
    HiddenFolder hidden(parent);
    const QDir root(hidden.path());
    const auto mine = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    int written = 0;
    for (const ExportFile& file : files) {
        const QString folder = QFileInfo(file.path).path();
        if (folder != u'.' && !root.exists(folder)) {
            // Made level by level, so that each folder gets the owner-only mode: for "2026/12",
            // first "2026", then "12" inside it.
            QString made = root.path();
            for (const QString& part : folder.split(u'/')) {
                made = QDir(made).filePath(part);
                if (QDir(made).exists()) continue;
                errno = 0;
                if (!QDir().mkdir(made, mine)) {
                    const int error = errno;
                    throw writeError(error, qt_error_string(error));
                }
            }
        }
        writeNew(root.filePath(file.path), file.content);
        ++written;
        if (progress && !progress(written, int(files.size()))) return {};
    }
    // Must come before the rename: otherwise a power cut could leave the final name on a folder
    // whose files are empty or missing.
    syncFolder(hidden.path());
    // Named once whole; a name that is taken, by a folder or anything else, is left alone.
    const QString date = todayStr();
    for (int number = 1; number < 10'000; ++number) {
        const QString target = QDir(parent).filePath(exportFolderName(date, number));
        const QFileInfo there(target);
        if (there.exists() || there.isSymLink()) continue;
        errno = 0;
        if (QDir().rename(hidden.path(), target)) {
            hidden.keep();
            return target;
        }
        const int error = errno;
        // If the target exists now, something took the name after the check above, and the next
        // number is tried. Otherwise the rename itself failed, and other numbers would not help.
        if (!QFileInfo(target).exists()) throw writeError(error, qt_error_string(error));
    }
    throw writeError(EEXIST, QDir::toNativeSeparators(parent));
}

void removeUnfinishedExports()
{
    // Held to the end, so no export of this process can add or drop a folder between reading the
    // list and writing it back.
    const QMutexLocker lock(&unfinishedLock);
    QSettings settings;
    QStringList left;
    for (const QString& folder : settings.value(kUnfinishedKey).toStringList()) {
        if (underWay.contains(folder)) {
            left.append(folder);
            continue;
        }
        // Only a hidden export folder, never whatever else a changed setting might name.
        const QFileInfo info(folder);
        // Such a name leaves the list, and whatever it points to is not touched.
        if (!info.isAbsolute() || !info.fileName().startsWith(kHiddenPrefix)) continue;
        if (info.isSymLink() || !info.exists()) continue;
        // A folder that could not be removed completely stays on the list for the next call.
        if (info.isDir() && !QDir(folder).removeRecursively()) left.append(folder);
    }
    if (left.isEmpty())
        settings.remove(kUnfinishedKey);
    else
        settings.setValue(kUnfinishedKey, left);
    settings.sync();
}

std::optional<DiaryRecords> readDiary(const SqlitePath& diary, Progress& progress)
{
    // Reading counts for nothing on the screen: the count that shows is of what is written.
    DiaryRecords all = readDiary(diary, [&](int, int) { return !progress.stopped(); });
    // A stopped read returns empty records, just as an empty diary does; only asking `progress`
    // tells the two apart.
    if (progress.stopped()) return std::nullopt;
    return all;
}

std::optional<Exported> exportMarkdown(const SqlitePath& diary, const QString& parent,
                                       Progress& progress)
{
    const std::optional<DiaryRecords> all = readDiary(diary, progress);
    if (!all) return std::nullopt;
    const QList<ExportFile> files = markdownTree(all->entries, all->summaries);
    const QString folder = writeExport(parent, files, progress.reporter());
    // An empty path means stopped; a failure would have thrown.
    if (folder.isEmpty()) return std::nullopt;
    return Exported{folder, files.size()};
}

std::optional<Exported> exportJson(const SqlitePath& diary, const QString& path, Progress& progress)
{
    const std::optional<DiaryRecords> all = readDiary(diary, progress);
    if (!all) return std::nullopt;
    if (!writeJsonExport(path, all->entries, all->summaries, progress.reporter()))
        return std::nullopt;
    // The records include deleted entries, which writeDiary() skips, so they are left out of the
    // count as well. Summaries are not counted.
    const qint64 count = std::count_if(all->entries.cbegin(), all->entries.cend(),
                                       [](const Entry& e) { return !e.deleted; });
    return Exported{path, count};
}

} // namespace velloria
