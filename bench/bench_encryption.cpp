// Figures of this computer's copy encrypted: the unlock (the passcode's Argon2id at the cost
// calibrated when it was set, then the diary opened and its first screen read), the timeline of
// 10,000 entries read from an encrypted diary beside a plain one, a search median beside plain,
// and the conversion of a diary of about 100 MB each way.
//   bench_encryption DIR
#include "bench_rows.h"
#include "bench_util.h"

#include "core/search/search.h"
#include "core/storage/db.h"
#include "core/storage/sqlite_file.h"
#include "core/util/wait.h"
#include "core/vault/key_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using namespace velloria;
using namespace velloria::bench;

namespace {

const QStringList kQueries{"雨", "书", "风", "妈妈", "公园", "咖啡", "下雨了", "看见湖", "项目终"};

double searchMedian(const QString& diary, const DataKeyPtr& key)
{
    DiarySearch search(DiarySearch::pathBeside(diary), {diary, key});
    bool started = false;
    bool built = false;
    QObject::connect(&search, &DiarySearch::buildProgressChanged, [&](int percent) {
        started = started || percent >= 0;
        built = started && percent < 0;
    });
    search.catchUp();
    while (!built)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::vector<double> times;
    for (int round = 0; round < 3; ++round)
        for (const QString& q : kQueries)
            times.push_back(medianMs(1, [&] { awaitTask(search.find(q, 0, 30)); }));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) return std::fprintf(stderr, "usage: bench_encryption DIR\n"), 2;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // Each diary in a folder of its own: its search index lives beside it.
    QDir(dir).mkpath("plain");
    QDir(dir).mkpath("encrypted");
    const QString plain = QDir(dir).filePath("plain/diary_local.db");
    const QString encrypted = QDir(dir).filePath("encrypted/diary_local.db");
    fillDiary(plain, 10000);
    QFile::remove(encrypted);
    QFile::copy(plain, encrypted);

    // The passcode set: its cost calibrated on this machine.
    const QString keyPath = QDir(dir).filePath("diary.key");
    QElapsedTimer set;
    set.start();
    const PasscodeHashing hashing = PasscodeHashing::calibrated();
    auto [keyFile, key] = KeyFile::create(keyPath, "13800000000", "rain on the roof", hashing);
    report("setting a passcode (calibration and wrap)", double(set.elapsed()), "ms");
    std::printf("%-56s %10llu passes, %zu MiB\n", "Argon2id cost calibrated", hashing.ops,
                hashing.memory >> 20);
    convertSqliteFile(encrypted, SqliteForm::Encrypted, *key);

    const double unlock = medianMs(3, [&] {
        KeyFile file = KeyFile::read(keyPath, "13800000000");
        const KeyFile::Try t = file.unlock("rain on the roof");
        const auto db = LocalDb::open(encrypted, t.key);
        db->firstEntries(40);
    });
    report("unlock: passcode, open the diary, first screen's rows", unlock, "ms", 1000);

    const double plainRead = medianMs(5, [&] { LocalDb::open(plain)->allEntries(); });
    const double encryptedRead = medianMs(5, [&] { LocalDb::open(encrypted, key)->allEntries(); });
    report("timeline of 10,000 entries, plain", plainRead, "ms");
    report("timeline of 10,000 entries, encrypted", encryptedRead, "ms");
    report("  encrypted / plain", encryptedRead / plainRead, "x", 2);

    const double plainSearch = searchMedian(plain, nullptr);
    const double encryptedSearch = searchMedian(encrypted, key);
    report("search median (a page of 30), plain", plainSearch, "ms");
    report("search median (a page of 30), encrypted", encryptedSearch, "ms");
    report("  encrypted / plain", encryptedSearch / plainSearch, "x", 2);

    // About 100 MB of diary, converted each way.
    const QString large = QDir(dir).filePath("large.db");
    fillDiary(large, 90000);
    const double mb = double(QFileInfo(large).size()) / 1e6;
    QElapsedTimer t;
    t.start();
    convertSqliteFile(large, SqliteForm::Encrypted, *key);
    const double on = double(t.elapsed()) / 1000;
    t.restart();
    convertSqliteFile(large, SqliteForm::Plain, *key);
    const double off = double(t.elapsed()) / 1000;
    std::printf("%-56s %10.1f MB\n", "converted diary", mb);
    report("conversion to encrypted, per 100 MB", on * 100 / mb, "s", 2);
    report("conversion to plain, per 100 MB", off * 100 / mb, "s", 2);
    return 0;
}
