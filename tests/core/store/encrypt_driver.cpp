// The process that scripts/encryption-crash.sh kills: this computer's copy of a 10,000-entry
// diary (the diary, its drafts, its search index, two backup copies) encrypted and made plain
// again without end.
//   encrypt_driver seed DIR    a plain copy in DIR, and DIR/expected: what each file holds
//   encrypt_driver turn DIR    turns encryption on and off without end, printing "on" or "off"
//                              once each turn is done
//   encrypt_driver check DIR   after a kill: every file is whole (integrity_check) in whichever
//                              form it is and holds what it held; a plain file only while no key
//                              file is there; then the unlock that follows finishes the turn,
//                              and every file is checked again in the key file's form. Prints
//                              what it found: "mixed" (files of both forms), "leftover" (a copy
//                              of a stopped conversion), or "whole"
#include "core/archive/backup.h"
#include "core/search/search.h"
#include "core/search/search_index.h"
#include "core/storage/db.h"
#include "core/storage/drafts.h"
#include "core/storage/sqlite_file.h"
#include "core/store/local_encryption.h"
#include "core/util/wait.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>

using namespace velloria;

namespace {

constexpr const char* kAccount = "13600000000";
constexpr const char* kPasscode = "crash passcode";
constexpr int kEntries = 10000;

QString diaryOf(const QString& dir)
{
    return dir + "/diary_local.db";
}

// What a file holds: the rows of each of its tables, in one line.
QString contentOf(const QString& path, const DataKeyPtr& key)
{
    SQLite::Database db = openSqliteReader({path, key});
    if (path == DiarySearch::pathBeside(QFileInfo(path).dir().filePath("diary_local.db")))
        SearchIndex::prepare(db); // its check reads the full-text table
    const std::string check = db.execAndGet("PRAGMA integrity_check").getString();
    if (check != "ok") throw std::runtime_error(path.toStdString() + ": " + check);
    SQLite::Statement tables(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                 "sql NOT LIKE 'CREATE VIRTUAL%' ORDER BY name");
    QStringList counts;
    while (tables.executeStep()) {
        const std::string name = tables.getColumn(0).getString();
        const int rows = db.execAndGet("SELECT count(*) FROM \"" + name + "\"").getInt();
        counts << QString::fromStdString(name) + ":" + QString::number(rows);
    }
    counts << "version:" + QString::number(db.execAndGet("PRAGMA user_version").getInt());
    return counts.join(' ');
}

QString text(int i)
{
    static const QString prose =
        QStringLiteral("今天下雨，地铁上人很多。晚上读了一会儿书，心里很安静。");
    return QStringLiteral("%1 ").arg(i) + prose.repeated(2 + i % 5);
}

int seed(const QString& dir)
{
    const QString diary = diaryOf(dir);
    LocalDb::open(diary).reset();
    {
        SQLite::Database raw(diary.toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Transaction tx(raw);
        SQLite::Statement st(raw, "INSERT INTO entries (id, entry_date, title, text, "
                                  "polish_status, created_at, updated_at, seq) "
                                  "VALUES (?, ?, '一个平常的日子', ?, 'done', ?, ?, ?)");
        for (int i = 0; i < kEntries; ++i) {
            const QString date = QDate(2026, 12, 16).addDays(-i / 3).toString(Qt::ISODate);
            st.bind(1, QStringLiteral("seed%1").arg(i).toStdString());
            st.bind(2, date.toStdString());
            st.bind(3, text(i).toStdString());
            st.bind(4, (date + "T08:00:00.000").toStdString());
            st.bind(5, (date + "T08:00:00.000").toStdString());
            st.bind(6, i + 1);
            st.exec();
            st.reset();
        }
        raw.exec("INSERT OR REPLACE INTO settings VALUES ('phone', '13600000000')");
        tx.commit();
    }
    {
        const auto drafts = DraftStore::open(DraftStore::pathBeside(diary));
        for (int i = 0; i < 3; ++i)
            drafts->keep(kAccount, {.entryId = QStringLiteral("seed%1").arg(i),
                                    .entryDate = "2026-12-16",
                                    .createdAt = "2026-12-16T08:00:00.000",
                                    .isNew = false,
                                    .text = text(i)});
    }
    {
        // The whole index: a build from nothing reports its progress until it is done.
        DiarySearch search(DiarySearch::pathBeside(diary), diary);
        bool started = false;
        bool built = false;
        QObject::connect(&search, &DiarySearch::buildProgressChanged, [&](int percent) {
            started = started || percent >= 0;
            built = started && percent < 0;
        });
        search.catchUp();
        while (!built)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    DiaryBackups backups(diary);
    awaitTask(backups.backUp(kAccount, DiaryBackups::Keep::All));
    awaitTask(backups.backUp(kAccount, DiaryBackups::Keep::All));

    QFile expected(dir + "/expected");
    if (!expected.open(QIODevice::WriteOnly)) return 1;
    const LocalEncryption copy(diary);
    for (const QString& file : copy.files())
        expected.write(
            (QDir(dir).relativeFilePath(file) + '\t' + contentOf(file, nullptr) + '\n').toUtf8());
    std::printf("%d files seeded\n", int(copy.files().size()));
    return 0;
}

int turn(const QString& dir)
{
    LocalEncryption copy(diaryOf(dir));
    for (;;) {
        if (!QFile::exists(copy.keyPath())) {
            copy.turnOn(kAccount, kPasscode, {}, PasscodeHashing::cheapest());
            std::cout << "on" << std::endl;
        } else {
            KeyFile keyFile = KeyFile::read(copy.keyPath(), kAccount);
            const DataKeyPtr key = keyFile.unlock(kPasscode).key;
            if (!key) throw std::runtime_error("the passcode did not open the key file");
            if (copy.finish(keyFile, key)) copy.turnOff(keyFile, *key);
            std::cout << "off" << std::endl;
        }
    }
}

int check(const QString& dir)
{
    QHash<QString, QString> expected;
    QFile list(dir + "/expected");
    if (!list.open(QIODevice::ReadOnly)) return std::fprintf(stderr, "no expected list\n"), 1;
    for (const QByteArray& line : list.readAll().split('\n'))
        if (!line.isEmpty())
            expected.insert(dir + "/" + QString::fromUtf8(line.split('\t').value(0)),
                            QString::fromUtf8(line.split('\t').value(1)));

    LocalEncryption copy(diaryOf(dir));
    const bool keyed = QFile::exists(copy.keyPath());
    std::optional<KeyFile> keyFile;
    DataKeyPtr key;
    if (keyed) {
        keyFile = KeyFile::read(copy.keyPath(), kAccount);
        key = keyFile->unlock(kPasscode).key;
        if (!key) return std::fprintf(stderr, "the passcode did not open the key file\n"), 1;
    }
    // Every file is here, whole in its form, with what it held.
    const auto checkAll = [&](const char* when) -> int {
        QSet<SqliteForm> forms;
        const QStringList files = copy.files();
        if (files.size() != expected.size())
            return std::fprintf(stderr, "%s: %d files, %d expected\n", when, int(files.size()),
                                int(expected.size())),
                   1;
        for (const QString& file : files) {
            const SqliteForm form = sqliteFormOf(file);
            forms.insert(form);
            if (form == SqliteForm::Encrypted && !key)
                return std::fprintf(stderr, "%s: %s is encrypted with no key file\n", when,
                                    qPrintable(file)),
                       1;
            const QString held = contentOf(file, key);
            if (held != expected.value(file))
                return std::fprintf(stderr, "%s: %s holds %s, not %s\n", when, qPrintable(file),
                                    qPrintable(held), qPrintable(expected.value(file))),
                       1;
        }
        if (std::strcmp(when, "after the kill") == 0)
            std::printf("%s\n", forms.size() > 1 ? "mixed" : "whole");
        return 0;
    };
    bool leftover = false;
    for (const QString& file : copy.files())
        leftover = leftover || QFile::exists(file + ".converting");
    if (leftover) std::printf("leftover\n");
    if (const int failed = checkAll("after the kill")) return failed;
    if (!keyed) return 0;

    // The next unlock finishes the turn.
    const DataKeyPtr now = copy.finish(*keyFile, key);
    key = now;
    if (const int failed = checkAll("after the unlock")) return failed;
    const SqliteForm goal = now ? SqliteForm::Encrypted : SqliteForm::Plain;
    for (const QString& file : copy.files()) {
        if (sqliteFormOf(file) != goal)
            return std::fprintf(stderr, "%s is not in the key file's form\n", qPrintable(file)), 1;
        if (QFile::exists(file + ".converting"))
            return std::fprintf(stderr, "%s.converting is still there\n", qPrintable(file)), 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() == 3 && args[1] == "seed") return seed(args[2]);
        if (args.size() == 3 && args[1] == "turn") return turn(args[2]);
        if (args.size() == 3 && args[1] == "check") return check(args[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: encrypt_driver seed|turn|check DIR\n");
    return 2;
}
