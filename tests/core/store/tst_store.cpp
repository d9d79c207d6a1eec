#include "core/archive/backup.h"
#include "core/model/clock.h"
#include "core/store/store.h"

#include "support/memory_credential_store.h"
#include "support/stand_in.h"
#include "support/store_probe.h"
#include "support/temp_files.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace velloria;
using namespace velloria::test;
using server::Fault;
using Kind = server::Fault::Kind;
using namespace std::chrono_literals;

class TestDiaryStore : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<StandIn> m_server;
    std::shared_ptr<LocalDb> m_db;
    std::shared_ptr<MemoryCredentialStore> m_keychain;
    std::unique_ptr<DiaryStore> m_store;

    QString dbPath() const
    {
        return m_dir.filePath(QString("%1.db").arg(QTest::currentTestFunction()));
    }
    void makeStore() { m_store = std::make_unique<DiaryStore>(m_db, m_keychain, m_server->url()); }
    // Signs in through the keychain, as a previous session of the app would have left it: the
    // token there, and the diary saying someone is signed in.
    void signedInBefore()
    {
        m_db->setSetting("server_url", m_server->url());
        m_db->setSetting("signed_in", "1");
        m_keychain->items.insert(DiaryStore::kTokenKey, m_server->signIn());
    }
    void waitForSync()
    {
        QVERIFY(spinUntil([&] { return !m_store->syncing(); }));
    }
    QStringList syncRequests() const { return m_server->requests().filter("/api/sync"); }
    QString indexPath() const
    {
        return m_dir.filePath(QString("%1.search.db").arg(QTest::currentTestFunction()));
    }
    std::shared_ptr<DiarySearch> searchBeside()
    {
        return std::make_shared<DiarySearch>(indexPath(), dbPath());
    }
    // How many entries hold `query`, once the search has done what it was asked. (The stand-in's
    // summaries quote entries: they are found as well.)
    int found(const QString& query)
    {
        await(m_store->search()->settled());
        const DiarySearch::Results results = await(m_store->search()->find(query, 0, 100));
        return int(std::count_if(results.items.cbegin(), results.items.cend(),
                                 [](const DiarySearch::Found& f) { return f.item.entry(); }));
    }
    int foundSummaries(const QString& query)
    {
        await(m_store->search()->settled());
        const DiarySearch::Results results = await(m_store->search()->find(query, 0, 100));
        return int(results.count - found(query));
    }

private slots:
    void init()
    {
        m_server = std::make_unique<StandIn>([] { return QDate(2026, 12, 17); });
        QFile::remove(dbPath());
        m_db = LocalDb::open(dbPath());
        m_keychain = std::make_shared<MemoryCredentialStore>();
        makeStore();
    }
    void cleanup()
    {
        m_store.reset();
        m_db.reset();
        m_server.reset();
    }

    void loadOnAnEmptyFile();
    void loadAppliesTheDefaultServerRule_data();
    void loadAppliesTheDefaultServerRule();
    void loadWithATokenSignsInAndSyncs();
    void loadShowsTheFirstScreenAndNothingActsOnIt();
    void theBackgroundWorkCanWaitForTheFirstPaint();
    void loadMovesAnOldTokenRowIntoTheKeychain();
    void anOldTokenRowNeverOutlivesAStartOrASignOut();
    void loadStopsWhenTheKeychainFails();
    void loadKnowsTheSignInWithoutTheKeychain_data();
    void loadKnowsTheSignInWithoutTheKeychain();
    void theTokenIsReadAfterTheFirstScreen_data();
    void theTokenIsReadAfterTheFirstScreen();

    void syncNowIsGuarded();
    void syncRefusedWith401SignsOut();
    void syncFailureLandsInLastError();
    void aRefusedSyncSignsOutWhateverTheSignOutMeets_data();
    void aRefusedSyncSignsOutWhateverTheSignOutMeets();
    void anIdleLimitStaysShownThroughAFollowUpRun();
    void aFailureNoOneWaitsForIsShown();
    void theListsChangeOnlyWithTheDiary();
    void onThisDayIsReadAheadAndFollowsTheDiary_data();
    void onThisDayIsReadAheadAndFollowsTheDiary();
    void saveEntryWithoutPolish();
    void theRoadOfOneEdit();
    void deleteEntry();
    void theFirstCopyFollowsTheFirstPull();
    void repolish();
    void loginFailureChangesNothing();
    void loginWithoutPhoneKeepsTheTypedOne();
    void loginKeychainFailureReachesTheCaller();
    void logoutKeepsTheDiaryAndSignInContinues();
    void logoutLocallyWhenTheServerCannotBeReached();
    void theSearchFollowsTheDiary();
    void aRemovedOrDamagedIndexIsBuiltAtStart();
    void anotherAccount_data();
    void anotherAccount();
    void aSaveDuringASyncReachesTheServer();
    void saveSettingsTrims();
    void summaries();
    void timelineOrder();
    void storeMayGoWhileASyncRuns();
    void fullDiskFailsAndKeepsEverything_data();
    void fullDiskFailsAndKeepsEverything();
};

void TestDiaryStore::loadOnAnEmptyFile()
{
    QSignalSpy changed(m_store.get(), &DiaryStore::changed);
    QSignalSpy flipped(m_store.get(), &DiaryStore::loggedInChanged);
    await(m_store->load());
    QCOMPARE(m_store->serverUrl(), m_server->url());
    QCOMPARE(m_db->setting("server_url"), std::nullopt); // the default is not written
    QVERIFY(!m_store->loggedIn());
    QVERIFY(m_store->entries().isEmpty() && m_store->summaries().isEmpty());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(flipped.count(), 0);
    QVERIFY(StoreProbe::api(*m_store) && StoreProbe::sync(*m_store)); // built even when signed out
    QCOMPARE(StoreProbe::api(*m_store)->token(), QString());
    QVERIFY(m_server->requests().isEmpty());
}

void TestDiaryStore::loadAppliesTheDefaultServerRule_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("kept");
    QTest::newRow("another server") << "https://other.example" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("the default") << "DEFAULT" << true;
    QTest::newRow("default with a slash") << "DEFAULT/" << true;
    QTest::newRow("default with two slashes") << "DEFAULT//" << false;
    QTest::newRow("upper case and spaces") << "  UPPER  " << true;
    QTest::newRow("a path") << "DEFAULT/api" << false;
}

void TestDiaryStore::loadAppliesTheDefaultServerRule()
{
    QFETCH(QString, stored);
    QFETCH(bool, kept);
    stored.replace("DEFAULT", m_server->url()).replace("UPPER", m_server->url().toUpper());
    m_db->setSetting("server_url", stored);
    await(m_store->load());
    QCOMPARE(m_store->serverUrl(), kept ? stored : m_server->url());
    QCOMPARE(m_db->setting("server_url"), kept ? stored : m_server->url());
}

void TestDiaryStore::loadWithATokenSignsInAndSyncs()
{
    signedInBefore();
    m_db->setSetting("phone", StandIn::kPhone);
    Entry e = Entry::empty("2026-12-01");
    m_db->upsertEntry(e.copyWith(true, {.text = "离线写的", .updatedAt = nowTimestamp()}));
    makeStore();
    QSignalSpy flipped(m_store.get(), &DiaryStore::loggedInChanged);

    await(m_store->load());
    QVERIFY(m_store->loggedIn());
    QCOMPARE(flipped.count(), 1);
    QCOMPARE(m_store->phone(), StandIn::kPhone);
    QCOMPARE(m_store->entries().size(), 1); // read before load completed
    QVERIFY(m_store->syncing());            // and a sync runs on
    waitForSync();
    QVERIFY(m_db->dirtyEntries().isEmpty());
    QCOMPARE(m_store->lastError(), std::nullopt);
}

// A large diary shows its newest entries at once; the rest arrives later. A save made before it
// has arrived waits for it: the list it leaves is the whole diary, never the first screen.
void TestDiaryStore::loadShowsTheFirstScreenAndNothingActsOnIt()
{
    signedInBefore();
    m_db->setSetting("phone", StandIn::kPhone);
    for (int i = 0; i < 3000; ++i) {
        Entry e = Entry::empty(QString("2020-01-%1").arg(1 + i % 28, 2, 10, QChar('0')));
        e.id = QString("e%1").arg(i, 4, 10, QChar('0'));
        m_db->upsertEntry(e.copyWith(false, {.text = QString("第%1篇").arg(i)}));
    }
    const QList<Entry> whole = m_db->allEntries();
    m_db.reset();
    m_db = LocalDb::open(dbPath()); // as at a start: nothing read yet
    makeStore();

    await(m_store->load());
    if (!m_db->entriesLoaded()) {
        QCOMPARE(m_store->entries().size(), DiaryStore::kFirstScreen);
        QCOMPARE(m_store->entries(), whole.mid(0, DiaryStore::kFirstScreen));
    }
    const Entry saved = await(m_store->saveEntry(Entry::empty("2026-12-16"), false, "最新的一篇"));
    QVERIFY(m_db->entriesLoaded());
    QCOMPARE(m_store->entries().size(), whole.size() + 1);
    QCOMPARE(m_store->entries().first().id, saved.id);
    waitForSync();
    QVERIFY(m_db->dirtyEntries().isEmpty());
}

// The app shows its first screen before the rest of the diary is read and the first sync
// starts; whatever it asks for meanwhile is served whole all the same.
void TestDiaryStore::theBackgroundWorkCanWaitForTheFirstPaint()
{
    signedInBefore();
    m_db->setSetting("phone", StandIn::kPhone);
    for (int i = 0; i < 100; ++i) {
        Entry e = Entry::empty(QString("2020-02-%1").arg(1 + i % 28, 2, 10, QChar('0')));
        m_db->upsertEntry(e.copyWith(false, {.text = QString("第%1篇").arg(i)}));
    }
    // A summary among the first screen's entries, and one older than all of them.
    for (const QString end : {"2020-02-23", "2020-01-31"}) {
        Summary s;
        s.id = "s" + end;
        s.periodType = "week";
        s.periodKey = end;
        s.startDate = end;
        s.endDate = end;
        s.content = "## 小结";
        m_db->upsertSummary(s);
    }
    for (const bool signOutFirst : {false, true}) {
        m_db.reset();
        m_db = LocalDb::open(dbPath());
        makeStore();
        const qsizetype before = syncRequests().size();
        await(m_store->load(DiaryStore::Background::OnRequest));
        QVERIFY(m_store->loggedIn());
        QCOMPARE(m_store->entries().size(), DiaryStore::kFirstScreen);
        QCOMPARE(m_store->summaries().size(), 1); // the older one is below the first screen
        spinUntil([] { return false; }, 100);
        QVERIFY(!m_db->entriesLoaded());
        QVERIFY(!m_store->syncing());
        QCOMPARE(syncRequests().size(), before);
        if (signOutFirst) {
            await(m_store->logoutLocally());
            m_store->startBackgroundWork(); // signed out: nothing is left to start
            spinUntil([] { return false; }, 100);
            QCOMPARE(syncRequests().size(), before);
            QVERIFY(m_store->entries().isEmpty());
            break;
        }
        m_store->startBackgroundWork();
        QVERIFY(spinUntil([&] { return m_store->entries().size() == 100; }));
        QCOMPARE(m_store->summaries().size(), 2);
        waitForSync();
        QCOMPARE(syncRequests().size(), before + 1);
        m_store->startBackgroundWork(); // once only
        spinUntil([] { return false; }, 100);
        QCOMPARE(syncRequests().size(), before + 1);
        await(m_store->logout());
        signedInBefore();
    }
}

void TestDiaryStore::loadMovesAnOldTokenRowIntoTheKeychain()
{
    const QString token = m_server->signIn();
    m_db->setSetting("server_url", m_server->url());
    m_db->setSetting("token", token);
    await(m_store->load());
    QVERIFY(m_store->loggedIn());
    QCOMPARE(m_store->token(), token);
    QCOMPARE(m_keychain->items.value(DiaryStore::kTokenKey), token);
    QCOMPARE(m_db->setting("token"), QString(""));
    waitForSync();

    // Not a byte of it left in our files.
    for (const char* suffix : {"", "-wal", "-shm"})
        QVERIFY2(!test::fileBytes(dbPath() + suffix).contains(token.toUtf8()), suffix);
}

// A copy of an older file may still hold a token row although the keychain has one: the row is
// emptied at every start and on sign-out, and never signs anyone in again.
void TestDiaryStore::anOldTokenRowNeverOutlivesAStartOrASignOut()
{
    signedInBefore();
    const QString live = m_keychain->items.value(DiaryStore::kTokenKey);
    m_db->setSetting("token", "old-token-in-clear-text");
    await(m_store->load());
    QCOMPARE(m_store->token(), live); // the keychain's stays the one in use
    QCOMPARE(m_db->setting("token"), QString(""));
    waitForSync();
    for (const char* suffix : {"", "-wal", "-shm"})
        QVERIFY2(!test::fileBytes(dbPath() + suffix).contains("old-token-in-clear-text"), suffix);

    // One that comes back meanwhile (a file restored from a backup) goes at sign-out.
    m_db->setSetting("token", "restored-token");
    await(m_store->logout());
    QCOMPARE(m_db->setting("token"), QString(""));
    makeStore();
    await(m_store->load());
    QVERIFY(!m_store->loggedIn());
}

void TestDiaryStore::loadStopsWhenTheKeychainFails()
{
    m_keychain->failing = true;
    QVERIFY_THROWS_EXCEPTION(CredentialError, await(m_store->load()));
    QVERIFY(!m_store->loggedIn());
}

// The diary's settings say whether someone is signed in, so that the first screen waits for no
// keychain. A file that does not say yet (an older version's) asks the keychain as before, once.
void TestDiaryStore::loadKnowsTheSignInWithoutTheKeychain_data()
{
    QTest::addColumn<QString>("row"); // the "signed_in" row; "none" when absent
    QTest::addColumn<bool>("tokenInKeychain");
    QTest::addColumn<bool>("signedIn");     // once load completes
    QTest::addColumn<int>("keychainReads"); // by load
    QTest::addColumn<QString>("rowAfter");
    QTest::newRow("signed in") << "1" << true << true << 0 << "1";
    QTest::newRow("signed in, token gone (known later)") << "1" << false << true << 0 << "1";
    QTest::newRow("signed out") << "0" << false << false << 0 << "0";
    QTest::newRow("signed out, a token left behind") << "0" << true << false << 0 << "0";
    QTest::newRow("older file with a token") << "none" << true << true << 1 << "1";
    QTest::newRow("older file without one") << "none" << false << false << 1 << "0";
}

void TestDiaryStore::loadKnowsTheSignInWithoutTheKeychain()
{
    QFETCH(QString, row);
    QFETCH(bool, tokenInKeychain);
    QFETCH(bool, signedIn);
    QFETCH(int, keychainReads);
    QFETCH(QString, rowAfter);
    m_db->setSetting("server_url", m_server->url());
    m_db->setSetting("phone", StandIn::kPhone);
    if (row != "none") m_db->setSetting("signed_in", row);
    const QString token = m_server->signIn();
    if (tokenInKeychain) m_keychain->items.insert(DiaryStore::kTokenKey, token);
    m_db->upsertEntry(Entry::empty("2026-12-01").copyWith(false, {.text = "第一篇"}));

    await(m_store->load(DiaryStore::Background::OnRequest));
    QCOMPARE(m_store->loggedIn(), signedIn);
    QCOMPARE(m_store->entries().size(), signedIn ? 1 : 0);
    QCOMPARE(m_keychain->reads, keychainReads);
    QCOMPARE(m_store->token(), keychainReads && signedIn ? token : QString());
    QCOMPARE(m_db->setting("signed_in"), rowAfter);
    QVERIFY(m_server->requests().isEmpty());
}

// After a load that knew the sign-in from the diary, the token is read with the background
// work that follows the first paint, before the first request. One gone from the keychain signs
// out as a refused one does; a keychain that fails leaves the diary shown and is asked again at
// the next sync.
void TestDiaryStore::theTokenIsReadAfterTheFirstScreen_data()
{
    QTest::addColumn<QString>("keychain"); // "holds it", "lost it", "fails"
    QTest::newRow("found") << "holds it";
    QTest::newRow("gone") << "lost it";
    QTest::newRow("keychain locked") << "fails";
}

void TestDiaryStore::theTokenIsReadAfterTheFirstScreen()
{
    QFETCH(QString, keychain);
    signedInBefore();
    m_db->setSetting("phone", StandIn::kPhone);
    const QString token = m_keychain->items.value(DiaryStore::kTokenKey);
    if (keychain == "lost it") m_keychain->items.clear();
    m_keychain->failing = keychain == "fails";
    m_db->upsertEntry(Entry::empty("2026-12-01").copyWith(true, {.text = "离线写的"}));
    await(m_store->load(DiaryStore::Background::OnRequest));
    QVERIFY(m_store->loggedIn());
    QCOMPARE(m_keychain->reads, 0);
    QSignalSpy flipped(m_store.get(), &DiaryStore::loggedInChanged);

    m_store->startBackgroundWork(); // the first paint
    QVERIFY(spinUntil([&] { return m_keychain->reads == 1 && !m_store->syncing(); }));
    if (keychain == "holds it") {
        QVERIFY(m_store->loggedIn());
        QCOMPARE(m_store->token(), token);
        QCOMPARE(StoreProbe::api(*m_store)->token(), token);
        QCOMPARE(m_store->lastError(), std::nullopt);
        QVERIFY(m_db->dirtyEntries().isEmpty()); // the sync went out with it
        QCOMPARE(syncRequests().size(), 1);
        await(m_store->syncNow());
        QCOMPARE(m_keychain->reads, 1); // read once
    } else if (keychain == "lost it") {
        QVERIFY(!m_store->loggedIn());
        QCOMPARE(flipped.count(), 1);
        QCOMPARE(m_store->expiredPhone(), std::optional<QString>(StandIn::kPhone));
        QVERIFY(m_store->entries().isEmpty());
        spinUntil([] { return false; }, 100); // the rest of the diary arrives: still not listed
        QVERIFY(m_store->entries().isEmpty());
        QCOMPARE(m_db->setting("signed_in"), "0");
        QVERIFY(m_server->requests().isEmpty());
        QCOMPARE(m_db->allEntries().size(), 1); // the diary itself stays
    } else {
        QVERIFY(m_store->loggedIn());
        QVERIFY(m_store->lastError().has_value());
        QVERIFY(m_store->token().isEmpty());
        QVERIFY(m_server->requests().isEmpty());
        QCOMPARE(m_store->entries().size(), 1); // still shown
        m_keychain->failing = false;
        await(m_store->syncNow());
        QCOMPARE(m_keychain->reads, 2);
        QCOMPARE(m_store->token(), token);
        QCOMPARE(m_store->lastError(), std::nullopt);
        QVERIFY(m_db->dirtyEntries().isEmpty());
    }
}

void TestDiaryStore::syncNowIsGuarded()
{
    await(m_store->load());
    QSignalSpy changed(m_store.get(), &DiaryStore::changed);
    await(m_store->syncNow()); // signed out
    QCOMPARE(changed.count(), 0);
    QVERIFY(m_server->requests().isEmpty());

    signedInBefore();
    makeStore();
    await(m_store->load());
    QVERIFY(m_store->syncing());
    QSignalSpy during(m_store.get(), &DiaryStore::changed);
    await(m_store->syncNow()); // a run is under way
    QCOMPARE(during.count(), 0);
    waitForSync();
    QCOMPARE(syncRequests().size(), 1);
}

// 那年今日 is read with the first screen's lists, ahead of the timeline's ask: the first ask for
// today has it; another day is read as asked; what is written before the ask is there all the
// same.
void TestDiaryStore::onThisDayIsReadAheadAndFollowsTheDiary_data()
{
    QTest::addColumn<QDate>("askedFirst");
    QTest::addColumn<QStringList>("firstAnswer");
    QTest::addColumn<QString>("savedBefore"); // on 17 December three years back
    QTest::addColumn<QStringList>("today");
    const QDate today(2026, 12, 17);
    QTest::newRow("today first") << today << QStringList{"去年今天"} << QString()
                                 << QStringList{"去年今天"};
    QTest::newRow("another day first")
        << QDate(2026, 12, 18) << QStringList{"前年明天"} << QString() << QStringList{"去年今天"};
    QTest::newRow("a save before the first ask")
        << QDate() << QStringList() << "三年前" << QStringList{"去年今天", "三年前"};
}

void TestDiaryStore::onThisDayIsReadAheadAndFollowsTheDiary()
{
    QFETCH(QDate, askedFirst);
    QFETCH(QStringList, firstAnswer);
    QFETCH(QString, savedBefore);
    QFETCH(QStringList, today);
    Clock::pin(QDateTime(QDate(2026, 12, 17), QTime(9, 0)).toMSecsSinceEpoch() * 1000);
    const auto unpin = qScopeGuard([] { Clock::pin(std::nullopt); });
    signedInBefore();
    const auto write = [&](const QString& id, const QString& day, const QString& text) {
        Entry e = Entry::empty(day);
        e.id = id;
        m_db->upsertEntry(e.copyWith(false, {.text = text}));
    };
    write("a", "2025-12-17", "去年今天");
    write("b", "2024-12-18", "前年明天");
    m_db.reset();
    m_db = LocalDb::open(dbPath()); // as at a start: nothing read yet
    makeStore();
    const auto texts = [this](QDate day) {
        QStringList shown;
        for (const Entry& e : m_store->onThisDay(day))
            shown << e.text;
        return shown;
    };

    await(m_store->load(DiaryStore::Background::OnRequest));
    if (!savedBefore.isEmpty()) {
        await(m_store->saveEntry(Entry::empty("2023-12-17"), false, savedBefore));
        waitForSync();
    }
    if (askedFirst.isValid()) QCOMPARE(texts(askedFirst), firstAnswer);
    QCOMPARE(texts(QDate(2026, 12, 17)), today);
    QCOMPARE(texts(QDate(2026, 12, 17)), today); // and again, read afresh
}

// The lists follow the diary one written entry at a time, told before and after by its place
// in the list; a sync with nothing to push or pull flips the sync state and changes nothing.
void TestDiaryStore::theListsChangeOnlyWithTheDiary()
{
    signedInBefore();
    m_db->upsertEntry(Entry::empty("2026-12-01").copyWith(false, {.text = "已同步"}));
    await(m_store->load());
    waitForSync();
    QSignalSpy whole(m_store.get(), &DiaryStore::diaryChanged);
    QSignalSpy state(m_store.get(), &DiaryStore::syncStateChanged);
    QSignalSpy about(m_store.get(), &DiaryStore::entryAboutToChange);
    QSignalSpy done(m_store.get(), &DiaryStore::entryChanged);
    // Before each change the list is still as it was; after, as the signal said.
    QList<qsizetype> sizesBefore;
    connect(m_store.get(), &DiaryStore::entryAboutToChange, this,
            [&] { sizesBefore << m_store->entries().size(); });
    const auto lastMove = [&] {
        return std::pair(done.last().at(0).value<qsizetype>(),
                         done.last().at(1).value<qsizetype>());
    };
    const auto* before = m_store->entries().constData();

    await(m_store->syncNow());
    QCOMPARE(done.count(), 0);
    QCOMPARE(state.count(), 2);                       // on, then off
    QCOMPARE(m_store->entries().constData(), before); // not read again

    // A new entry on top, the same entry changed in place, an older one moved below it, one
    // deleted; then one pulled from the server. None replaces the lists whole.
    const Entry newest = await(m_store->saveEntry(Entry::empty("2026-12-02"), false, "新的"));
    QCOMPARE(lastMove(), std::pair(qsizetype(-1), qsizetype(0)));
    QCOMPARE(sizesBefore.last(), 1);
    QCOMPARE(m_store->entries().size(), 2);
    waitForSync(); // its push marks it clean: changed in place
    QCOMPARE(lastMove(), std::pair(qsizetype(0), qsizetype(0)));
    QVERIFY(!m_store->entries().at(0).dirty);

    Entry moving = newest;
    moving.entryDate = "2026-11-30";
    moving = await(m_store->saveEntry(moving, false, "挪到前一天"));
    QCOMPARE(lastMove(), std::pair(qsizetype(0), qsizetype(1)));
    QCOMPARE(m_store->entries().at(1).id, newest.id);
    waitForSync();

    m_server->db().putEntry(StandIn::kPhone, "remote", "2026-12-03", "服务器上写的",
                            "2026-12-03T08:00:00Z");
    await(m_store->syncNow());
    QCOMPARE(lastMove(), std::pair(qsizetype(-1), qsizetype(0)));
    QCOMPARE(m_store->entries().at(0).id, "remote");

    await(m_store->deleteEntry(newest.id));
    QCOMPARE(lastMove(), std::pair(qsizetype(2), qsizetype(-1)));
    QCOMPARE(m_store->entries().size(), 2);
    QCOMPARE(about.count(), done.count());
    QCOMPARE(whole.count(), 0);
    waitForSync();

    // A failed sync changes no list either.
    const qsizetype moves = done.count();
    state.clear();
    m_server->fail({.path = "/api/sync", .status = 500, .body = "down"});
    await(m_store->syncNow());
    QCOMPARE(done.count(), moves);
    QVERIFY(m_store->lastError());
    QCOMPARE(state.count(), 2); // on, then off with the failure
}

void TestDiaryStore::syncRefusedWith401SignsOut()
{
    signedInBefore();
    m_db->upsertEntry(Entry::empty("2026-12-01").copyWith(true, {.text = "留着"}));
    await(m_store->load());
    waitForSync();
    m_server->fail({.path = "/api/sync", .status = 401, .body = "expired"});
    QSignalSpy flipped(m_store.get(), &DiaryStore::loggedInChanged);

    await(m_store->syncNow());
    QVERIFY(!m_store->loggedIn());
    QVERIFY(!m_store->syncing());
    QVERIFY(m_store->entries().isEmpty());
    QVERIFY(m_keychain->items.isEmpty());
    QCOMPARE(flipped.count(), 1);
    QCOMPARE(flipped.first().first().toBool(), false);
    QCOMPARE(m_db->allEntries().size(), 1); // the diary itself stays
}

void TestDiaryStore::syncFailureLandsInLastError()
{
    signedInBefore();
    await(m_store->load());
    waitForSync();
    m_server->fail({.path = "/api/sync", .status = 500, .body = "oops"});
    QSignalSpy changed(m_store.get(), &DiaryStore::changed);
    await(m_store->syncNow());
    QVERIFY(m_store->loggedIn());
    QVERIFY(!m_store->syncing());
    QCOMPARE(m_store->lastError(), "ApiError(500): oops");
    QCOMPARE(changed.count(), 2); // start and end

    await(m_store->syncNow()); // a new run clears it
    QCOMPARE(m_store->lastError(), std::nullopt);

    m_server->fail({.path = "/api/sync", .kind = Kind::Drop});
    await(m_store->syncNow());
    QVERIFY(m_store->lastError().has_value());
    QVERIFY(!m_store->lastError()->startsWith("ApiError"));
}

// A sync the server refuses ends signed out, whatever becomes of telling the server, and the
// account is kept for the sign-in page to say why it is back.
void TestDiaryStore::aRefusedSyncSignsOutWhateverTheSignOutMeets_data()
{
    QTest::addColumn<QString>("refusal"); // how the sync is refused
    QTest::addColumn<QString>("signOut"); // what the sign-out request meets
    QTest::newRow("401, the sign-out reaches the server") << "401"
                                                          << "reached";
    QTest::newRow("401, the sign-out's connection drops") << "401"
                                                          << "dropped";
    QTest::newRow("401, the sign-out times out") << "401"
                                                 << "too slow";
    QTest::newRow("401 whose body is not UTF-8") << "401 not UTF-8"
                                                 << "reached";
}

void TestDiaryStore::aRefusedSyncSignsOutWhateverTheSignOutMeets()
{
    QFETCH(QString, refusal);
    QFETCH(QString, signOut);
    signedInBefore();
    m_db->setSetting("phone", StandIn::kPhone);
    await(m_store->load());
    waitForSync();
    if (refusal == "401")
        m_server->fail({.path = "/api/sync", .status = 401});
    else
        m_server->fail({.path = "/api/sync", .kind = Kind::NonUtf8, .status = 401});
    if (signOut == "dropped") m_server->fail({.path = "/api/auth/logout", .kind = Kind::Drop});
    if (signOut == "too slow") {
        m_store->setApiLimits({.idle = 300ms});
        m_server->fail({.path = "/api/auth/logout", .kind = Kind::Delay, .delay = 1000ms});
    }
    QSignalSpy flipped(m_store.get(), &DiaryStore::loggedInChanged);
    await(m_store->syncNow());
    QVERIFY(!m_store->loggedIn());
    QVERIFY(!m_store->syncing());
    QVERIFY(m_store->token().isEmpty());
    QVERIFY(m_keychain->items.isEmpty());
    QCOMPARE(StoreProbe::api(*m_store)->token(), QString());
    QCOMPARE(flipped.count(), 1);
    QCOMPARE(m_store->expiredPhone(), std::optional<QString>(StandIn::kPhone));
    if (signOut == "reached") QVERIFY(m_server->requests().contains("POST /api/auth/logout"));

    // Signing in again forgets why the page was shown.
    await(m_store->login(StandIn::kPhone, StandIn::kPassword));
    QVERIFY(!m_store->expiredPhone());
    waitForSync();
}

// A sync started by a save, which nobody waits for, is refused and its sign-out meets a locked
// keychain: the failure is shown, not dropped.
void TestDiaryStore::aFailureNoOneWaitsForIsShown()
{
    signedInBefore();
    await(m_store->load());
    waitForSync();
    m_server->fail({.path = "/api/sync", .status = 401});
    m_keychain->failing = true;
    await(m_store->saveEntry(Entry::empty("2026-12-01"), false, "写完就被退出"));
    QVERIFY(spinUntil([&] { return !m_store->loggedIn(); }));
    QVERIFY(spinUntil([&] { return m_store->lastError().has_value(); }));
    QVERIFY2(m_store->lastError()->contains("keychain"), qPrintable(*m_store->lastError()));
    QCOMPARE(m_db->allEntries().size(), 1); // the words stay on this machine
}

// A run ended by the idle limit while a change waits for the next run: that run starts at once,
// and the failure stays shown until a run succeeds.
void TestDiaryStore::anIdleLimitStaysShownThroughAFollowUpRun()
{
    signedInBefore();
    m_store->setApiLimits({.idle = 300ms});
    await(m_store->load());
    waitForSync();
    m_server->fail({.path = "/api/sync", .kind = Kind::Delay, .delay = 900ms});
    m_store->syncNow(); // not waited for
    QVERIFY(spinUntil([&] { return syncRequests().size() == 2; }));
    m_server->fail({.path = "/api/sync", .kind = Kind::Delay, .delay = 200ms});
    await(m_store->saveEntry(Entry::empty("2026-12-16"), false, "等下一轮")); // waits for a run

    bool shownWhileFollowing = false;
    connect(m_store.get(), &DiaryStore::changed, this, [&] {
        if (m_store->syncing() && m_store->lastError()) shownWhileFollowing = true;
    });
    QVERIFY(spinUntil([&] { return syncRequests().size() == 3; }));
    QVERIFY(m_store->syncing());
    QVERIFY(m_store->lastError()); // the follow-up is under way, the failure still shown
    QVERIFY(shownWhileFollowing);
    waitForSync();
    QVERIFY(!m_store->lastError()); // that run succeeded
    QVERIFY(m_db->dirtyEntries().isEmpty());
}

void TestDiaryStore::saveEntryWithoutPolish()
{
    signedInBefore();
    await(m_store->load());
    waitForSync();
    QSignalSpy changed(m_store.get(), &DiaryStore::changed);
    const QString before = nowTimestamp();
    const Entry saved = await(m_store->saveEntry(Entry::empty("2026-12-16"), false, "今天很冷"));

    const Entry row = *m_db->entryById(saved.id);
    QVERIFY(row.dirty);
    QCOMPARE(row.polishStatus, "pending");
    QCOMPARE(row.text, "今天很冷");
    QVERIFY(row.updatedAt >= before);
    QCOMPARE(m_store->entries().size(), 1); // listed when the call completes
    QVERIFY(changed.count() >= 1);
    QVERIFY(m_store->syncing()); // the sync it started
    waitForSync();
    QVERIFY(!m_db->entryById(saved.id)->dirty);
    QCOMPARE(m_db->entryById(saved.id)->title, QString()); // not polished
}

void TestDiaryStore::theRoadOfOneEdit()
{
    signedInBefore();
    await(m_store->load());
    waitForSync();
    const Entry saved =
        await(m_store->saveEntry(Entry::empty("2026-12-16"), true, "下雪了。路上很滑"));
    QVERIFY(spinUntil([&] { return !m_db->entryById(saved.id)->title.isEmpty(); }));
    QVERIFY(spinUntil([&] { return m_store->entries().value(0).title == "下雪了"; }));
    const Entry row = *m_db->entryById(saved.id);
    QCOMPARE(row.subtitle, "路上很滑");
    QCOMPARE(row.polishStatus, "done");
    QVERIFY(!row.dirty);
    const QStringList requests = m_server->requests();
    QVERIFY(requests.contains("PUT /api/entries/" + saved.id));
    QVERIFY(requests.contains("POST /api/entries/" + saved.id + "/polish"));
}

void TestDiaryStore::deleteEntry()
{
    signedInBefore();
    await(m_store->load());
    waitForSync();
    const int before = m_server->requests().size();
    QSignalSpy changed(m_store.get(), &DiaryStore::changed);
    await(m_store->deleteEntry("no-such-id"));
    QCOMPARE(changed.count(), 0);
    QVERIFY(!m_store->syncing());
    QCOMPARE(m_server->requests().size(), before);

    const Entry saved =
        await(m_store->saveEntry(Entry::empty("2026-12-16"), false, "删掉我 quillowmarsh"));
    waitForSync();
    await(m_store->repolish(saved.id)); // the server's title holds the words too
    QVERIFY(!m_db->entryById(saved.id)->title.isEmpty());
    await(m_store->deleteEntry(saved.id));
    QVERIFY(m_store->entries().isEmpty());
    // A tombstone keeps only what the sync needs.
    const Entry tomb = *m_db->entryById(saved.id);
    QVERIFY(tomb.deleted && tomb.dirty);
    QCOMPARE(tomb.text + tomb.title + tomb.subtitle, QString());
    QCOMPARE(tomb.entryDate, saved.entryDate);
    waitForSync();
    QVERIFY(m_server->requests().contains("DELETE /api/entries/" + saved.id));
    QVERIFY(!m_db->entryById(saved.id)->dirty);

    // Nothing of its words stays on this computer: the diary, its log, a copy taken after.
    DiaryBackups backups(dbPath());
    const QString copy = await(backups.backUp(StandIn::kPhone));
    for (const QString& file : {dbPath(), dbPath() + "-wal", copy}) {
        const QByteArray bytes = test::fileBytes(file);
        QVERIFY2(!bytes.contains("quillowmarsh"), qPrintable(file));
        QVERIFY2(!bytes.contains(QStringLiteral("删掉我").toUtf8()), qPrintable(file));
    }
}

// The first daily copy after a sign-in holds the diary the server sent, not the empty one
// before the first pull.
void TestDiaryStore::theFirstCopyFollowsTheFirstPull()
{
    const QString token = m_server->signIn();
    auto other = std::make_shared<ApiClient>(m_server->url(), token);
    for (int i = 0; i < 3; ++i) {
        Entry e = Entry::empty("2026-12-0" + QString::number(i + 1));
        const Entry written = e.copyWith(
            true, {.text = QString("服务器上的第%1篇").arg(i), .updatedAt = nowTimestamp()});
        await(other->putEntry(written));
    }
    QDir(m_dir.filePath("backups")).removeRecursively(); // copies of other tests' diaries
    auto backups = std::make_shared<DiaryBackups>(dbPath());
    m_store->useBackups(backups);
    await(m_store->load());
    await(m_store->login(StandIn::kPhone, StandIn::kPassword));
    QVERIFY(spinUntil([&] { return !backups->due(StandIn::kPhone) && !m_store->backingUp(); }));
    const QList<DiaryBackups::Copy> copies = await(backups->copies(StandIn::kPhone));
    QCOMPARE(copies.size(), 1);
    QCOMPARE(copies.at(0).entries, 3);
}

void TestDiaryStore::repolish()
{
    signedInBefore();
    await(m_store->load());
    waitForSync();
    const Entry saved = await(m_store->saveEntry(Entry::empty("2026-12-16"), false, "再整理一次"));
    waitForSync();
    await(m_store->repolish(saved.id));
    QCOMPARE(m_db->entryById(saved.id)->title, "再整理一次");
    QCOMPARE(m_store->lastError(), std::nullopt);

    m_server->fail({.path = "/api/entries/*", .status = 503, .body = "busy"});
    QSignalSpy changed(m_store.get(), &DiaryStore::changed);
    await(m_store->repolish(saved.id));
    QCOMPARE(m_store->lastError(), "ApiError(503): busy");
    QCOMPARE(changed.count(), 1); // the lists are refreshed all the same
}

void TestDiaryStore::loginFailureChangesNothing()
{
    await(m_store->load());
    const auto api = StoreProbe::api(*m_store);
    QSignalSpy changed(m_store.get(), &DiaryStore::changed);
    m_server->db().setAccount(StandIn::kPhone, StandIn::kPassword);
    try {
        await(m_store->login(StandIn::kPhone, "wrong"));
        QFAIL("a wrong password signed in");
    } catch (const ApiError& e) {
        QCOMPARE(e.status, 401);
    }
    QVERIFY(!m_store->loggedIn());
    QCOMPARE(StoreProbe::api(*m_store), api);
    QCOMPARE(changed.count(), 0);
    QVERIFY(m_keychain->items.isEmpty());
}

void TestDiaryStore::loginWithoutPhoneKeepsTheTypedOne()
{
    await(m_store->load());
    m_server->db().setAccount(StandIn::kPhone, StandIn::kPassword);
    const QString token = m_server->signIn();
    m_server->fail({.path = "/api/auth/login",
                    .status = 200,
                    .body = "{\"token\":\"" + token.toStdString() + "\"}"});
    QSignalSpy flipped(m_store.get(), &DiaryStore::loggedInChanged);
    await(m_store->login("13911112222", "whatever"));
    QVERIFY(m_store->loggedIn());
    QCOMPARE(m_store->phone(), "13911112222");
    QCOMPARE(m_db->setting("phone"), "13911112222");
    QCOMPARE(m_db->setting("server_url"), m_server->url());
    QCOMPARE(m_keychain->items.value(DiaryStore::kTokenKey), token);
    QCOMPARE(StoreProbe::api(*m_store)->token(), token);
    QCOMPARE(flipped.count(), 1);
    QVERIFY(m_store->syncing());
    waitForSync();
}

// A sign-in is stored whole or not at all: the store stays signed out, with its client, when the
// credential store or the diary file refuses the write, and no token is left behind.
void TestDiaryStore::loginKeychainFailureReachesTheCaller()
{
    await(m_store->load());
    const auto api = StoreProbe::api(*m_store);
    m_server->db().setAccount(StandIn::kPhone, StandIn::kPassword);
    QSignalSpy changed(m_store.get(), &DiaryStore::changed);
    QSignalSpy flipped(m_store.get(), &DiaryStore::loggedInChanged);
    m_keychain->failing = true;
    QVERIFY_THROWS_EXCEPTION(CredentialError,
                             await(m_store->login(StandIn::kPhone, StandIn::kPassword)));
    QVERIFY(!m_store->loggedIn());
    QVERIFY(m_store->token().isEmpty() && m_store->phone().isEmpty());
    QCOMPARE(StoreProbe::api(*m_store), api);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(flipped.count(), 0);
    QCOMPARE(m_db->setting("phone"), std::nullopt);

    // The file refuses: the token written a moment before is taken out again.
    m_keychain->failing = false;
    const QString path = dbPath();
    m_db.reset();
    m_store.reset();
    {
        SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE);
        raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.key = 'phone' "
                 "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    }
    m_db = LocalDb::open(path);
    makeStore();
    await(m_store->load());
    QVERIFY_THROWS_EXCEPTION(DbError, await(m_store->login(StandIn::kPhone, StandIn::kPassword)));
    QVERIFY(!m_store->loggedIn());
    QVERIFY(m_keychain->items.isEmpty());
}

void TestDiaryStore::logoutKeepsTheDiaryAndSignInContinues()
{
    m_server->db().setAccount(StandIn::kPhone, StandIn::kPassword);
    await(m_store->load());
    await(m_store->login(StandIn::kPhone, StandIn::kPassword));
    waitForSync();
    await(m_store->saveEntry(Entry::empty("2026-12-16"), false, "第一篇"));
    waitForSync();
    const qint64 cursor = m_db->cursor();
    QVERIFY(cursor > 0);

    QSignalSpy flipped(m_store.get(), &DiaryStore::loggedInChanged);
    await(m_store->logout());
    QVERIFY(!m_store->loggedIn());
    QVERIFY(m_store->token().isEmpty() && m_store->phone().isEmpty());
    QVERIFY(m_store->entries().isEmpty());
    QVERIFY(m_keychain->items.isEmpty());
    QCOMPARE(flipped.count(), 1);
    QCOMPARE(m_db->allEntries().size(), 1);
    QCOMPARE(m_db->setting("phone"), StandIn::kPhone);
    QVERIFY(m_server->requests().contains("POST /api/auth/logout"));

    await(m_store->login(StandIn::kPhone, StandIn::kPassword));
    QCOMPARE(m_store->entries().size(), 1);
    waitForSync();
    QCOMPARE(syncRequests().last(), QString("GET /api/sync?since=%1").arg(cursor));
}

// The server cannot be reached: signing out fails and keeps the user signed in; signing out on
// this machine only then forgets the token without a word to the server.
void TestDiaryStore::logoutLocallyWhenTheServerCannotBeReached()
{
    signedInBefore();
    await(m_store->load());
    waitForSync();
    await(m_store->saveEntry(Entry::empty("2026-12-16"), false, "留在本机"));
    waitForSync();
    m_server->fail({.path = "/api/auth/logout", .kind = Kind::Drop});
    QVERIFY_THROWS_EXCEPTION(ConnectionError, await(m_store->logout()));
    QVERIFY(m_store->loggedIn());
    QVERIFY(!m_keychain->items.isEmpty());

    const int logoutsAsked = m_server->requests().filter("/api/auth/logout").size();
    QSignalSpy flipped(m_store.get(), &DiaryStore::loggedInChanged);
    await(m_store->logoutLocally());
    QVERIFY(!m_store->loggedIn());
    QVERIFY(m_store->token().isEmpty() && m_store->entries().isEmpty());
    QVERIFY(m_keychain->items.isEmpty());
    QCOMPARE(flipped.count(), 1);
    QCOMPARE(StoreProbe::api(*m_store)->token(), QString());
    QCOMPARE(m_server->requests().filter("/api/auth/logout").size(), logoutsAsked);
    QCOMPARE(m_db->allEntries().size(), 1); // the diary stays for the same account
}

// Another phone number signs in on a file that holds an earlier account's diary.
// Every write reaches the index: saved, edited, deleted, pulled, summaries.
void TestDiaryStore::theSearchFollowsTheDiary()
{
    signedInBefore();
    m_store->useSearch(searchBeside());
    await(m_store->load());
    waitForSync();
    const Entry saved = await(m_store->saveEntry(Entry::empty("2026-12-16"), false, "今天下雨了"));
    QCOMPARE(found("下雨"), 1);
    await(m_store->saveEntry(*m_store->entryById(saved.id), false, "今天晴天"));
    QCOMPARE(found("下雨"), 0);
    QCOMPARE(found("晴天"), 1);
    waitForSync();
    // An entry written elsewhere arrives with a pull.
    auto elsewhere = std::make_shared<ApiClient>(m_server->url(), m_server->signIn());
    await(elsewhere->putEntry(
        Entry::empty("2026-12-10").copyWith(true, {.text = "另一台电脑写的晴天"})));
    await(m_store->syncNow());
    QCOMPARE(found("晴天"), 2);
    const int summaries = foundSummaries("概览");
    const Summary week = await(m_store->loadSummary("week", "2026-W51"));
    QVERIFY(week.content.contains("概览"));
    QCOMPARE(foundSummaries("概览"), summaries + 1);
    await(m_store->deleteEntry(saved.id));
    QCOMPARE(found("今天晴天"), 0);
    QCOMPARE(found("另一台电脑"), 1);
}

// The index is derived data: lost or damaged while the app was closed, it is built at the next
// start from the diary, which stays as it was.
void TestDiaryStore::aRemovedOrDamagedIndexIsBuiltAtStart()
{
    signedInBefore();
    m_store->useSearch(searchBeside());
    await(m_store->load());
    waitForSync();
    for (int i = 0; i < 5; ++i)
        await(m_store->saveEntry(Entry::empty("2026-12-1" + QString::number(i)), false,
                                 "第" + QString::number(i) + "篇，下雨"));
    QCOMPARE(found("下雨"), 5);
    waitForSync();
    for (const QString damage : {"remove", "garbage"}) {
        m_store.reset();
        if (damage == "remove") {
            QVERIFY(QFile::remove(indexPath()));
        } else {
            QFile file(indexPath());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray(10000, 'x'));
        }
        const QList<Entry> before = m_db->allEntries();
        makeStore();
        m_store->useSearch(searchBeside());
        await(m_store->load());
        waitForSync();
        QVERIFY(spinUntil([&] { return found("下雨") == 5; }));
        QCOMPARE(m_db->allEntries(), before);
    }
}

void TestDiaryStore::anotherAccount_data()
{
    QTest::addColumn<bool>("unsent");
    QTest::newRow("everything synced: the diary is emptied for the new account") << false;
    QTest::newRow("unsent entries: refused, nothing changes") << true;
}

void TestDiaryStore::anotherAccount()
{
    QFETCH(bool, unsent);
    const std::string other = "13811112222";
    m_server->db().setAccount(StandIn::kPhone, StandIn::kPassword);
    m_server->db().setAccount(other, "other-pw");
    // The new account has an older entry on the server.
    auto elsewhere =
        std::make_shared<ApiClient>(m_server->url(), m_server->signIn(other, "other-pw"));
    await(
        elsewhere->putEntry(Entry::empty("2026-01-05").copyWith(true, {.text = "新账号的旧日记"})));

    m_store->useSearch(searchBeside());
    await(m_store->load());
    await(m_store->login(StandIn::kPhone, StandIn::kPassword));
    waitForSync();
    await(m_store->saveEntry(Entry::empty("2026-12-16"), false, "旧账号写的"));
    QCOMPARE(found("旧账号"), 1);
    waitForSync();
    if (unsent) {
        m_server->fail({.path = "/api/entries/*", .status = 500});
        await(m_store->saveEntry(Entry::empty("2026-12-15"), false, "还没发出去"));
        waitForSync();
        QCOMPARE(m_db->dirtyEntries().size(), 1);
    }
    const qint64 cursor = m_db->cursor();
    await(m_store->logout());

    if (unsent) {
        try {
            await(m_store->login(QString::fromStdString(other), "other-pw"));
            QFAIL("another account signed in over unsent entries");
        } catch (const OtherAccountError& e) {
            QCOMPARE(e.maskedPhone, "139****0000");
        }
        QVERIFY(!m_store->loggedIn());
        QVERIFY(m_keychain->items.isEmpty());
        // The fresh token was given back, not left live on the server.
        QCOMPARE(m_server->requests().filter("POST /api/auth/logout").size(), 2);
        QCOMPARE(m_db->allEntries().size(), 2);
        QCOMPARE(m_db->dirtyEntries().size(), 1);
        QCOMPARE(m_db->cursor(), cursor);
        QCOMPARE(m_db->setting("phone"), StandIn::kPhone);
        QCOMPARE(found("旧账号"), 1);
        return;
    }
    await(m_store->login(QString::fromStdString(other), "other-pw"));
    QVERIFY(m_store->loggedIn());
    QCOMPARE(m_db->setting("phone"), QString::fromStdString(other));
    waitForSync();
    QCOMPARE(syncRequests().last(), "GET /api/sync?since=0"); // from the new account's start
    QCOMPARE(m_store->entries().size(), 1);
    QCOMPARE(m_store->entries()[0].text, "新账号的旧日记");
    // The earlier account's words are gone from the index as well, and the index serves the new
    // diary.
    QCOMPARE(found("旧账号"), 0);
    QCOMPARE(found("新账号"), 1);
    m_store.reset();
    QFile index(indexPath());
    QVERIFY(index.open(QIODevice::ReadOnly));
    QVERIFY(!index.readAll().contains(QString("旧账号").toUtf8()));
    // Nothing of the earlier account went to the new one.
    for (const Entry& e : await(elsewhere->sync(0)).entries)
        QVERIFY(e.text != "旧账号写的");
}

// A save that lands while the store's sync is under way reaches the server when that run ends,
// with no further action.
void TestDiaryStore::aSaveDuringASyncReachesTheServer()
{
    signedInBefore();
    await(m_store->load());
    waitForSync();
    m_server->fail({.path = "/api/sync", .kind = Kind::Delay, .delay = 400ms});
    m_store->syncNow(); // not waited for
    QVERIFY(m_store->syncing());
    QVERIFY(spinUntil([&] { return syncRequests().size() == 2; }));
    const Entry saved = await(m_store->saveEntry(Entry::empty("2026-12-16"), false, "同步时写的"));
    QVERIFY(spinUntil([&] {
        return m_server->requests().contains("PUT /api/entries/" + saved.id) &&
               !m_store->syncing() && !m_db->entryById(saved.id)->dirty;
    }));
    auto other = std::make_shared<ApiClient>(m_server->url(), m_store->token());
    const QList<Entry> onServer = await(other->sync(0)).entries;
    QCOMPARE(onServer.size(), 1);
    QCOMPARE(onServer[0].text, "同步时写的");
}

void TestDiaryStore::saveSettingsTrims()
{
    await(m_store->load());
    const auto oldApi = StoreProbe::api(*m_store);
    QSignalSpy changed(m_store.get(), &DiaryStore::changed);
    await(m_store->saveSettings("  https://mine.example  "));
    QCOMPARE(m_store->serverUrl(), "https://mine.example");
    QCOMPARE(m_db->setting("server_url"), "https://mine.example");
    QCOMPARE(StoreProbe::api(*m_store)->baseUrl(), "https://mine.example");
    QVERIFY(StoreProbe::api(*m_store) != oldApi);
    QCOMPARE(changed.count(), 1);

    await(m_store->saveSettings("   ")); // not validated: stored and used as it is
    QCOMPARE(m_store->serverUrl(), "");
}

void TestDiaryStore::summaries()
{
    signedInBefore();
    await(m_store->load());
    waitForSync();
    try {
        await(m_store->loadSummary("week", "2020-W10"));
        QFAIL("a period without entries has a summary");
    } catch (const ApiError& e) {
        QCOMPARE(e.status, 404);
    }
    await(m_store->saveEntry(Entry::empty("2026-12-16"), false, "本周"));
    waitForSync();
    const Summary week = await(m_store->loadSummary("week", "2026-W51"));
    QCOMPARE(m_store->summaries().size(), 1);
    const Summary again = await(m_store->regenerateSummary("week", "2026-W51"));
    QCOMPARE(again.id, week.id);
    QCOMPARE(m_store->summaries().first(), again.listed());
    QCOMPARE(m_store->summaryById(again.id), again);
    QVERIFY(await(m_store->transcribe(test::smallFile())).contains("字节"));
}

void TestDiaryStore::timelineOrder()
{
    auto entry = [&](const QString& id, const QString& date, const QString& created) {
        Entry e = Entry::empty(date);
        e.id = id;
        e.createdAt = created;
        m_db->upsertEntry(e);
    };
    auto summary = [&](const QString& id, const QString& type, const QString& end,
                       const QString& generated) {
        Summary s;
        s.id = id;
        s.periodType = type;
        s.periodKey = id;
        s.startDate = "2024-01-01";
        s.endDate = end;
        s.generatedAt = generated;
        m_db->upsertSummary(s);
    };
    entry("e-may3", "2024-05-03", "2024-05-03T09:00:00.000");
    summary("w-may5", "week", "2024-05-05", "2024-05-06T00:00:00.000");
    entry("e-may5-late", "2024-05-05", "2024-05-05T23:00:00.000");
    entry("e-may5-early", "2024-05-05", "2024-05-05T08:00:00.000");
    summary("m-may", "month", "2024-05-31", "2024-06-01T00:00:00.000");
    summary("y-2024", "year", "2024-12-31", "2025-01-01T00:00:00.000");
    summary("m-dec", "month", "2024-12-31", "2025-01-01T00:00:01.000");
    entry("e-dec31", "2024-12-31", "2024-12-31T12:00:00.000");
    m_store->refreshLists();

    QStringList order;
    for (const TimelineItem& item : m_store->timeline())
        order << (item.entry() ? item.entry()->id : item.summary()->id);
    QCOMPARE(order, (QStringList{"m-dec", "y-2024", "e-dec31", "m-may", "w-may5", "e-may5-late",
                                 "e-may5-early", "e-may3"}));
}

void TestDiaryStore::storeMayGoWhileASyncRuns()
{
    signedInBefore();
    m_server->fail({.path = "/api/sync", .kind = Kind::Delay, .delay = 300ms});
    await(m_store->load());
    QVERIFY(m_store->syncing());
    m_store.reset(); // the window closed while the run waits on the server
    spinUntil([] { return false; }, 600);
    QCOMPARE(m_db->cursor(), 0); // the run ended without touching freed state
    QVERIFY(m_db->allEntries().isEmpty());
}

void TestDiaryStore::fullDiskFailsAndKeepsEverything_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("new entry") << "new";
    QTest::newRow("edit") << "edit";
    QTest::newRow("delete") << "delete";
}

void TestDiaryStore::fullDiskFailsAndKeepsEverything()
{
    QFETCH(QString, operation);
    test::TinyDisk disk(512);
    if (!disk.ok()) QSKIP("no tmpfs can be mounted here");
    const QString path = disk.path() + "/diary_local.db";
    // Signed out: nothing leaves the machine.
    auto store = std::make_unique<DiaryStore>(LocalDb::open(path), m_keychain, m_server->url());
    await(store->load());
    const Entry kept = await(store->saveEntry(Entry::empty("2026-12-15"), false, "写好的一篇"));
    const Entry target = await(store->saveEntry(Entry::empty("2026-12-16"), false, "要改的一篇"));

    // Fill the disk, then the free pages inside the file with saves until one fails.
    disk.fill();
    QList<Entry> filler;
    for (int i = 0; i < 50; ++i) {
        try {
            filler << await(store->saveEntry(Entry::empty("2026-12-14"), false,
                                             QString("很长的新日记 %1 ").arg(i).repeated(400)));
        } catch (const DbError&) {
            break;
        }
    }
    QVERIFY(filler.size() < 50);

    const QList<Entry> shown = store->entries();
    QSignalSpy changed(store.get(), &DiaryStore::changed);
    try {
        if (operation == "new")
            await(store->saveEntry(Entry::empty("2026-12-16"), false, "新的一篇"));
        else if (operation == "edit")
            await(store->saveEntry(target, false, "改过的一篇"));
        else
            await(store->deleteEntry(target.id));
        QFAIL("the write went through on a full disk");
    } catch (const DbError& e) {
        QVERIFY2(QString(e.what()).contains("full"), e.what());
    }
    QCOMPARE(store->entries(), shown); // nothing shown changed
    QCOMPARE(changed.count(), 0);
    QCOMPARE(StoreProbe::db(*store)->entryById(target.id), target); // nor anything stored
    QCOMPARE(StoreProbe::db(*store)->allEntries().size(), shown.size());

    disk.drain();
    store.reset();
    const auto reopened = LocalDb::open(path); // and nothing stored was damaged
    QCOMPARE(reopened->entryById(kept.id), kept);
    QCOMPARE(reopened->entryById(target.id), target);
    for (const Entry& e : filler)
        QCOMPARE(reopened->entryById(e.id), e);
    QCOMPARE(reopened->allEntries().size(), filler.size() + 2);
}

QTEST_GUILESS_MAIN(TestDiaryStore)
#include "tst_store.moc"
