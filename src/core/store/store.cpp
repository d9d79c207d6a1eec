#include "core/store/store.h"

#include "core/archive/import.h"
#include "core/history/on_this_day.h"
#include "core/storage/diary_reader.h"
#include "core/util/worker.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <numeric>

#ifndef VELLORIA_DEFAULT_SERVER_URL
#error "VELLORIA_DEFAULT_SERVER_URL must be set by the build"
#endif

namespace velloria {

namespace {

// Waits for `task`, and hands what it threw to `failed` while the store lives.
QCoro::Task<> settle(QPointer<DiaryStore> store, QCoro::Task<> task,
                     void (*failed)(DiaryStore&, const QString&))
{
    QString failure;
    try {
        co_await std::move(task);
        co_return;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown failure");
    }
    if (store) failed(*store, failure);
}

} // namespace

QString maskPhone(const QString& phone)
{
    if (phone.size() >= 7) return phone.left(3) + QStringLiteral("****") + phone.right(4);
    return QStringLiteral("****") + phone.right(4);
}

OtherAccountError::OtherAccountError(const QString& storedPhone)
    : std::runtime_error("this machine holds unsent entries of another account (" +
                         maskPhone(storedPhone).toStdString() + ")"),
      maskedPhone(maskPhone(storedPhone))
{}

QString defaultServerUrl()
{
    return QStringLiteral(VELLORIA_DEFAULT_SERVER_URL);
}

DiaryStore::DiaryStore(std::shared_ptr<LocalDb> db, std::shared_ptr<CredentialStore> credentials,
                       QString defaultServer, QObject* parent)
    : QObject(parent), m_db(std::move(db)),
      m_session(new SignInSession(m_db, std::move(credentials), std::move(defaultServer), this))
{
    m_backupTimer.setInterval(kBackupCheckMs);
    m_backupTimer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_backupTimer, &QTimer::timeout, this, [this] { launch(backUpIfDue()); });
}

DiaryStore::~DiaryStore() = default;

void DiaryStore::launch(QCoro::Task<> task)
{
    // The coroutine runs on and frees itself at its end; what it did not handle itself (a
    // sign-out the keychain refused, at the end of a refused sync) is shown, not dropped.
    settle(this, std::move(task), [](DiaryStore& store, const QString& failure) {
        store.m_lastError = failure;
        store.notify();
    });
}

void DiaryStore::notify()
{
    emit changed();
    if (m_announcedSyncing != m_syncing || m_announcedError != m_lastError) {
        m_announcedSyncing = m_syncing;
        m_announcedError = m_lastError;
        emit syncStateChanged();
    }
    if (m_announcedLoggedIn != loggedIn()) {
        m_announcedLoggedIn = loggedIn();
        emit loggedInChanged(loggedIn());
    }
}

void DiaryStore::useDrafts(std::shared_ptr<DraftStore> drafts)
{
    m_drafts = std::move(drafts);
}

void DiaryStore::useSearch(std::shared_ptr<DiarySearch> search)
{
    m_search = std::move(search);
    m_searchFollows = loggedIn() && m_lists == Lists::Whole;
    if (m_searchFollows) m_search->catchUp();
}

void DiaryStore::useBackups(std::shared_ptr<DiaryBackups> backups)
{
    m_backups = std::move(backups);
    m_backupTimer.start();
    if (loggedIn() && m_lists == Lists::Whole) launch(backUpIfDue());
}

QCoro::Task<> DiaryStore::backUpIfDue()
{
    QPointer self(this);
    if (!m_backups || !loggedIn() || phone().isEmpty() || m_backingUp || !m_backups->due(phone()))
        co_return;
    // A diary not yet pulled since sign-in holds nothing worth a copy: the first copy follows the
    // first pull.
    if (!m_pulled && m_db->cursor() == 0) co_return;
    const auto backups = m_backups;
    m_backingUp = true;
    try {
        co_await backups->backUp(phone());
    } catch (const std::exception& e) {
        // Tried again at the next hourly look; the diary itself is untouched.
        qWarning("the daily copy of the diary failed: %s", e.what());
    }
    if (!self) co_return;
    m_backingUp = false;
}

QCoro::Task<> DiaryStore::restoreBackup(QString path)
{
    QPointer self(this);
    if (!m_backups || !loggedIn()) throw BackupError(QStringLiteral("没有可以恢复的备份"));
    const auto backups = m_backups;
    const QString account = phone();
    // Only a copy in this account's own folder, whatever the path says.
    const QString folder = QFileInfo(backups->folder(account)).canonicalFilePath();
    if (folder.isEmpty() || QFileInfo(path).canonicalPath() != folder)
        throw BackupError(QStringLiteral("这份备份不在这个账号的备份文件夹里"));
    co_await _entriesLoaded();
    if (!self) co_return;
    QFuture<Worked<DiaryBackups::Copy>> checking =
        onWorker([copy = SqlitePath(path, m_db->key()), account] {
            return DiaryBackups::inspect(copy, account);
        });
    Worked<DiaryBackups::Copy> checked = co_await checking;
    checked.take(); // throws for a copy that cannot be restored
    if (!self) co_return;
    // The diary as it is now becomes one more copy, kept whatever the rule says: the copy
    // being restored must not make room for it.
    co_await backups->backUp(account, DiaryBackups::Keep::All);
    if (!self) co_return;
    SyncQueue::Run replace = [=, this]() -> QCoro::Task<> {
        m_db->replaceWith(path);
        m_db->setSetting(QStringLiteral("server_url"), serverUrl()); // the client in use
        co_return;
    };
    co_await m_syncQueue->requestAlone(std::move(replace));
    if (!self) co_return;
    refreshLists(); // read whole; the search catches up
    _syncChange();  // what the copy holds unsent goes out
}

QCoro::Task<ImportResult> DiaryStore::importFile(QString path, std::function<bool()> stop)
{
    QPointer self(this);
    co_await _entriesLoaded();
    if (!self) throw std::runtime_error("the diary was closed");
    struct Read {
        ImportPlan plan;
        int photosSkipped = 0;
    };
    // The file and the diary are read on a worker, the diary through a connection of its own.
    QFuture<Worked<Read>> reading = onWorker([path, stop, diary = m_db->file()] {
        const ImportFile file = readImportFile(path, stop);
        HeldDiary held = HeldDiary::read(diary);
        if (stop && stop()) throw ImportCancelled();
        return Read{planImport(std::move(held), file), file.photosSkipped};
    });
    Worked<Read> worked = co_await reading;
    const Read read = worked.take();
    if (!self) throw std::runtime_error("the diary was closed");
    if (stop && stop()) throw ImportCancelled();
    // Anything saved meanwhile is held now and left as it is.
    const LocalDb::Added added = m_db->addRecords(read.plan.entries, read.plan.summaries);
    refreshLists();
    if (added.entries > 0) _syncChange();
    co_return ImportResult{added.entries, added.summaries,
                           read.plan.alreadyHeld +
                               int(read.plan.entries.size() + read.plan.summaries.size()) -
                               added.entries - added.summaries,
                           read.photosSkipped};
}

QCoro::Task<std::optional<Exported>> DiaryStore::exportMarkdown(QString parent,
                                                                std::shared_ptr<Progress> progress)
{
    return offThread([diary = m_db->file(), parent, progress] {
        return velloria::exportMarkdown(diary, parent, *progress);
    });
}

QCoro::Task<std::optional<Exported>> DiaryStore::exportJson(QString path,
                                                            std::shared_ptr<Progress> progress)
{
    return offThread([diary = m_db->file(), path, progress] {
        return velloria::exportJson(diary, path, *progress);
    });
}

QCoro::Task<std::optional<DiaryRecords>> DiaryStore::readDiary(std::shared_ptr<Progress> progress)
{
    return offThread(
        [diary = m_db->file(), progress] { return velloria::readDiary(diary, *progress); });
}

QCoro::Task<QList<DiaryBackups::Copy>> DiaryStore::backupCopies()
{
    if (!m_backups || !loggedIn()) co_return {};
    const auto backups = m_backups;
    co_return co_await backups->copies(phone());
}

QString DiaryStore::backupFolder() const
{
    return m_backups && loggedIn() ? m_backups->folder(phone()) : QString();
}

void DiaryStore::indexWrites(const LocalDb::Writes& writes)
{
    if (!m_search || !m_searchFollows) return;
    if (writes.entries) {
        QStringList ids;
        ids.reserve(writes.entries->size());
        for (const LocalDb::EntryWrite& write : *writes.entries)
            ids << write.id;
        m_search->entriesWritten(ids);
    } else {
        m_search->catchUp();
    }
    if (writes.summaries) m_search->summariesWritten();
}

std::optional<Entry> DiaryStore::entryById(const QString& id) const
{
    std::optional<Entry> entry = m_db->entryById(id);
    if (entry && entry->deleted) entry.reset();
    return entry;
}

QList<DayTally> DiaryStore::daysWritten(QDate from, QDate to) const
{
    return tallyDays(*m_db, from, to);
}

QCoro::Task<WritingRecord> DiaryStore::writingRecord(QDate today) const
{
    // The index counted each entry as it indexed it: what it holds is summed by day, with no
    // text read. While it may be behind the diary, every text is read and counted.
    const std::shared_ptr<DiarySearch> search = m_search;
    const SqlitePath diary = m_db->file();
    if (search) {
        QCoro::Task<std::optional<QList<DayTally>>> asking = search->writtenDays();
        const std::optional<QList<DayTally>> days = co_await asking;
        if (days) co_return WritingRecord::of(*days, today);
    }
    QCoro::Task<WritingRecord> counting = offThread([diary, today] {
        const int parts = std::clamp(QThread::idealThreadCount() / 2, 1, 4);
        return WritingRecord::of(tallyDays(diary, parts), today);
    });
    co_return co_await counting;
}

QStringList DiaryStore::entryIdsOn(QDate day) const
{
    return m_db->listedIdsOn(day.toString(Qt::ISODate));
}

QList<Entry> DiaryStore::onThisDay(QDate today) const
{
    if (auto ahead = std::exchange(m_onThisDayAhead, std::nullopt); ahead && ahead->first == today)
        return std::move(ahead->second);
    // Every year back to the diary's first day (an import may reach far into the past); a
    // century and more when that day cannot be read.
    int back = 120;
    const QDate first = QDate::fromString(m_db->firstListedDate().left(10), Qt::ISODate);
    if (first.isValid()) back = std::max(0, today.year() - first.year());
    QStringList dates;
    for (const QDate& day : earlierSameDays(today, back))
        dates << day.toString(Qt::ISODate);
    QList<Entry> found;
    QSet<int> years;
    for (const Entry& entry : m_db->listedOn(dates)) {
        const int year = QDate::fromString(entry.entryDate, Qt::ISODate).year();
        if (years.contains(year)) continue; // one a year: the first in the timeline's order
        years.insert(year);
        found.append(entry);
    }
    return found;
}

void DiaryStore::setApiLimits(ApiClient::Limits limits)
{
    m_session->setApiLimits(limits);
}

void DiaryStore::_rebuildApi()
{
    m_session->rebuildApi();
    _followSession();
}

void DiaryStore::_followSession()
{
    m_sync = std::make_shared<SyncService>(m_db, m_session->api(), m_syncQueue);
}

QCoro::Task<> DiaryStore::load(Background background)
{
    QPointer self(this);
    co_await m_session->load();
    if (!self) co_return;
    _followSession();

    // Show the diary and bring it up to date, or show nothing. A large diary shows its first
    // screen at once; the rest is read off the interface thread, then the lists are whole.
    if (loggedIn()) {
        // The summaries placed among those entries; the older ones come with the whole lists.
        ListedEntries first = m_db->firstEntries(kFirstScreen);
        const QString since = first.size() < kFirstScreen
                                  ? QString()
                                  : first.row(first.size() - 1).entryDate().toString();
        setLists(std::move(first), m_db->summariesSince(since), Lists::FirstScreen);
        try {
            const QDate day = today();
            m_onThisDayAhead.emplace(day, onThisDay(day));
        } catch (const std::exception&) {
            // Unreadable now: read when the timeline asks, which meets the failure itself.
        }
        notify();
        m_backgroundWaits = true;
        if (background == Background::Now) startBackgroundWork();
    } else {
        setLists({}, {}, Lists::FirstScreen);
        notify();
    }
}

QCoro::Task<> DiaryStore::_tokenKnown()
{
    QPointer self(this);
    const auto before = m_session->api();
    const bool known = co_await m_session->tokenKnown();
    if (!self) co_return;
    if (m_session->api() != before) _followSession();
    if (known) co_return;
    // Gone from the credential store (removed there, or an older version signed out): signed
    // out as when the server refuses the token, with the account filled in to sign in again.
    m_expiredPhone = phone();
    co_await logoutLocally();
}

void DiaryStore::startBackgroundWork()
{
    if (!std::exchange(m_backgroundWaits, false)) return;
    launch(_finishLoading());
    launch(syncNow()); // its run waits for the whole diary
}

QCoro::Task<> DiaryStore::_finishLoading()
{
    QPointer self(this);
    try {
        co_await _entriesLoaded();
    } catch (const std::exception& e) {
        if (self) // the file could not be read: said by the sync indicator; a save says it again
            m_lastError = QString::fromUtf8(e.what());
        co_return;
    }
    if (!self || !loggedIn()) co_return; // signed out meanwhile: the lists stay empty
    refreshLists();
    // Whatever wrote the diary since the index last saw it (a build without search, a crash
    // between the two files) is indexed now, off this thread.
    m_searchFollows = true;
    if (m_search) m_search->catchUp();
    launch(backUpIfDue());
}

QCoro::Task<> DiaryStore::_entriesLoaded()
{
    // Everything that saves, deletes or syncs acts on the whole diary, never on the first screen.
    if (!m_db->entriesLoaded()) {
        const auto db = m_db;
        co_await db->loadEntries();
    }
}

void DiaryStore::refreshLists()
{
    // The lists follow what was written since they were read, one entry at a time: nothing for
    // a sync that wrote nothing. They are read whole when the first screen is all they hold,
    // when the database cannot tell what was written, and for a large pull.
    const LocalDb::Writes writes = m_db->takeWrites();
    m_db->scrubFreedWords(); // a deletion's old pages leave the write-ahead log too
    indexWrites(writes);
    if (m_lists != Lists::Whole || !writes.entries || writes.entries->size() > kStepwiseWrites) {
        setLists(m_db->allEntries(), m_db->allSummaries(), Lists::Whole);
    } else {
        for (const LocalDb::EntryWrite& write : *writes.entries)
            applyWrite(write);
        if (writes.summaries) {
            m_summaries = m_db->allSummaries();
            emit summariesChanged();
        }
    }
    notify();
}

void DiaryStore::applyWrite(const LocalDb::EntryWrite& write)
{
    // The list is in listedBefore() order, which tells entries apart by id as well: a binary
    // search finds an entry's place exactly.
    const auto place = [this](const ListedEntry& e) {
        const QList<ListedEntry>& rows = m_entries.rows();
        return std::lower_bound(
                   rows.cbegin(), rows.cend(), e,
                   [](const ListedEntry& a, const ListedEntry& b) { return listedBefore(a, b); }) -
               rows.cbegin();
    };
    qsizetype from = -1;
    if (write.before) {
        const qsizetype at = place(*write.before);
        if (at < m_entries.size() && m_entries.row(at).id() == write.id) from = at;
    }
    ListedEntry now = m_db->listedRow(write.id);
    if (now.deleted()) now = ListedEntry();
    qsizetype to = -1;
    if (!now.isNull()) {
        to = place(now);
        if (from >= 0 && from < to) --to; // counted without its old place
    }
    if (from < 0 && to < 0) return;
    const std::optional<Entry> told = now.isNull() ? std::nullopt : std::optional(now.entry());
    emit entryAboutToChange(from, to, told ? &*told : nullptr);
    if (from >= 0 && from == to) {
        m_entries.replace(from, now);
    } else {
        if (from >= 0) m_entries.remove(from);
        if (to >= 0) m_entries.insert(to, now);
    }
    emit entryChanged(from, to);
}

void DiaryStore::setLists(ListedEntries entries, QList<Summary> summaries, Lists lists)
{
    m_entries = std::move(entries);
    m_summaries = std::move(summaries);
    m_lists = lists;
    m_onThisDayAhead.reset();
    indexWrites(m_db->takeWrites()); // read after every write so far: count afresh
    emit diaryChanged();
}

QList<TimelineItem> DiaryStore::timeline() const
{
    // Entries arrive in timeline order already; summaries only by end date, so ties on the date
    // are put in stamp order first. Then one merge.
    QList<qsizetype> summaries(m_summaries.size());
    std::iota(summaries.begin(), summaries.end(), 0);
    std::stable_sort(summaries.begin(), summaries.end(), [this](qsizetype a, qsizetype b) {
        const Summary& x = m_summaries.at(a);
        const Summary& y = m_summaries.at(b);
        return newerThan(x.endDate, x.generatedAt, y.endDate, y.generatedAt);
    });

    QList<TimelineItem> items;
    items.reserve(m_entries.size() + summaries.size());
    qsizetype e = 0;
    auto s = summaries.cbegin();
    while (e < m_entries.size() || s != summaries.cend()) {
        const bool entryNext =
            s == summaries.cend() ||
            (e < m_entries.size() &&
             !newerThan(m_summaries.at(*s).endDate, m_summaries.at(*s).generatedAt,
                        m_entries.row(e).entryDate(), m_entries.row(e).createdAt()));
        items.append(entryNext ? TimelineItem::of(m_entries.row(e++))
                               : TimelineItem::at(m_summaries, *s++));
    }
    return items;
}

QCoro::Task<Entry> DiaryStore::saveEntry(Entry entry, bool polishNow, QString text)
{
    QPointer self(this);
    co_await _entriesLoaded();
    if (!self) throw std::runtime_error("the diary was closed");
    const Entry saved = entry.copyWith(true, {.text = text,
                                              .polishStatus = QStringLiteral("pending"),
                                              .updatedAt = nowTimestamp(),
                                              .deleted = false});
    m_db->upsertEntry(saved);
    m_drafts->remove(phone(), saved.id); // the text is in the diary now
    refreshLists();
    if (polishNow)
        launch(_pushAndPolish(saved.id));
    else
        _syncChange();
    co_return saved;
}

QCoro::Task<> DiaryStore::_pushAndPolish(QString id)
{
    QPointer self(this);
    if (!loggedIn()) co_return;
    // Started by a save, which has waited for the whole diary already.
    try {
        co_await _tokenKnown();
        if (!self || !loggedIn()) co_return;
        const auto api = m_session->api();
        const auto sync = m_sync;
        co_await sync->syncNow();
        co_await api->polish(id);
        co_await sync->syncNow();
    } catch (const std::exception&) {
        // Unsent work stays dirty for the next sync; an unpolished entry can be re-polished.
    }
    if (self) refreshLists();
}

QCoro::Task<> DiaryStore::repolish(QString id)
{
    QPointer self(this);
    if (!loggedIn()) co_return;
    std::optional<QString> failure;
    try {
        co_await _tokenKnown();
        if (!self || !loggedIn()) co_return;
        const auto api = m_session->api();
        const auto sync = m_sync;
        co_await _entriesLoaded();
        co_await api->polish(id);
        co_await sync->syncNow();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    if (failure) m_lastError = failure;
    refreshLists();
}

QCoro::Task<> DiaryStore::deleteEntry(QString id)
{
    QPointer self(this);
    co_await _entriesLoaded();
    if (!self) co_return;
    m_drafts->remove(phone(), id); // also a begun entry's, which the diary never held
    const std::optional<Entry> entry = m_db->entryById(id);
    if (!entry) co_return;
    m_db->upsertEntry(entry->copyWith(true, {.updatedAt = nowTimestamp(), .deleted = true}));
    refreshLists();
    _syncChange();
}

void DiaryStore::_syncChange()
{
    // The run under way may have read the dirty rows before this change: one more run follows
    // it, so the change reaches the server without the user asking.
    if (m_syncing)
        m_syncAgain = true;
    else
        launch(syncNow());
}

QCoro::Task<> DiaryStore::syncNow()
{
    return _syncRun(EarlierError::Clear);
}

QCoro::Task<> DiaryStore::_syncRun(EarlierError earlier)
{
    QPointer self(this);
    if (!m_sync || m_syncing || !loggedIn()) co_return;
    m_syncing = true;
    if (earlier == EarlierError::Clear) m_lastError.reset();
    notify();

    bool signedOut = false;
    std::exception_ptr logoutFailure;
    try {
        co_await _tokenKnown();
        if (!self) co_return;
        co_await _entriesLoaded();
        if (!self) co_return;
        if (loggedIn()) { // not when the token was found gone
            const auto sync = m_sync;
            co_await sync->syncNow();
            if (!self) co_return;
            m_lastError.reset();
            refreshLists();
            if (!std::exchange(m_pulled, true)) launch(backUpIfDue());
        }
    } catch (const ApiError& e) {
        if (!self) co_return;
        if (e.status == 401)
            signedOut = true;
        else
            m_lastError = e.text();
    } catch (const std::exception& e) {
        if (!self) co_return;
        m_lastError = QString::fromUtf8(e.what());
    }
    if (signedOut) {
        // Refused sign-in: the token is dead, sign out as the user would. When the server
        // cannot be told, this machine signs out all the same: the token is refused anyway.
        m_syncing = false;
        m_expiredPhone = phone(); // read by the sign-in page the sign-out brings
        bool reached = true;
        try {
            co_await logout();
        } catch (const ConnectionError&) {
            reached = false;
        } catch (const TimeoutError&) {
            reached = false;
        } catch (...) {
            logoutFailure = std::current_exception();
        }
        if (!self) co_return;
        if (!reached) {
            try {
                co_await logoutLocally();
            } catch (...) {
                logoutFailure = std::current_exception();
            }
            if (!self) co_return;
        }
    }
    m_syncing = false;
    const bool again = std::exchange(m_syncAgain, false) && loggedIn();
    notify();
    if (again) launch(_syncRun(m_lastError ? EarlierError::Keep : EarlierError::Clear));
    if (logoutFailure) std::rethrow_exception(logoutFailure);
}

QCoro::Task<> DiaryStore::login(QString phone, QString password)
{
    QPointer self(this);
    auto api = m_session->newApi(QString());
    const Json reply = co_await api->login(phone, password);
    if (!self) co_return;
    const QString token = api->token();
    const auto replyPhone = reply.find("phone");
    const QString account = replyPhone != reply.end() && replyPhone->is_string()
                                ? QString::fromStdString(replyPhone->get<std::string>())
                                : phone;

    co_await _entriesLoaded();
    if (!self) co_return;
    const QString previous = m_db->setting(QStringLiteral("phone")).value_or(QString());
    if (previous.isEmpty() || previous == account) {
        co_await _storeSignIn(token, account, Diary::Keep);
    } else {
        // Another account's diary is in this file. Its unsent entries must not go to this
        // account, nor its entries and cursor stay. Checked and emptied as one step of the sync
        // queue, so that no run of the earlier account still under way lands after it.
        SyncQueue::Run check = [=, this]() -> QCoro::Task<> {
            if (!m_db->dirtyEntries().isEmpty()) throw OtherAccountError(previous);
            co_await _storeSignIn(token, account, Diary::Forget);
        };
        std::exception_ptr refused;
        try {
            co_await m_syncQueue->requestAlone(std::move(check));
        } catch (const OtherAccountError&) {
            refused = std::current_exception();
        }
        if (refused) {
            // The fresh token is of no use here: given back, so that it does not stay live.
            try {
                co_await api->logout();
            } catch (const std::exception&) {
                // The refusal is what the user must see; an unreached server ends the token
                // in its own time.
            }
            std::rethrow_exception(refused);
        }
    }
    if (!self) co_return;

    m_session->signedInAs(api, account);
    _followSession();
    m_lastError.reset();
    m_expiredPhone.reset();
    const bool searchFollowed = std::exchange(m_searchFollows, true); // the diary is whole
    refreshLists();
    if (!searchFollowed && m_search) m_search->catchUp();
    launch(syncNow());
    launch(backUpIfDue());
    notify();
}

QCoro::Task<> DiaryStore::_storeSignIn(QString token, QString account, Diary diary)
{
    std::function<void()> forget;
    if (diary == Diary::Forget)
        forget = [this] {
            m_db->forgetDiary();
            if (m_search) m_search->clear(); // the earlier account's words go with its diary
        };
    co_await m_session->keep(std::move(token), std::move(account), std::move(forget));
}

QCoro::Task<> DiaryStore::logout()
{
    QPointer self(this);
    co_await _tokenKnown(); // the server is told which token ends
    if (!self || !loggedIn()) co_return;
    if (const auto api = m_session->api()) {
        co_await api->logout();
        if (!self) co_return;
    }
    co_await _signedOut();
}

QCoro::Task<> DiaryStore::logoutLocally()
{
    QPointer self(this);
    co_await _signedOut();
    if (self) _rebuildApi(); // the old client's token goes with it
}

QCoro::Task<> DiaryStore::_signedOut()
{
    QPointer self(this);
    QCoro::Task<> forgetting = m_session->forget(); // memory at once, then the credential store
    m_pulled = false;
    m_backgroundWaits = false;
    setLists({}, {}, Lists::FirstScreen);
    std::exception_ptr failure;
    try {
        co_await std::move(forgetting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // Signed out in memory either way: the screens must show it even when the keychain failed.
    notify();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> DiaryStore::saveSettings(QString address)
{
    // Written first: an address the file refused is not used either.
    m_session->setServer(address.trimmed());
    _followSession();
    if (loggedIn()) launch(syncNow());
    notify();
    co_return;
}

QCoro::Task<Summary> DiaryStore::loadSummary(QString periodType, QString periodKey)
{
    return _fetchSummary(false, std::move(periodType), std::move(periodKey));
}

QCoro::Task<Summary> DiaryStore::regenerateSummary(QString periodType, QString periodKey)
{
    return _fetchSummary(true, std::move(periodType), std::move(periodKey));
}

QCoro::Task<Summary> DiaryStore::_fetchSummary(bool regenerate, QString periodType,
                                               QString periodKey)
{
    QPointer self(this);
    if (!m_session->api()) throw std::runtime_error("no server client");
    co_await _tokenKnown();
    if (!self) throw std::runtime_error("the diary was closed");
    const auto api = m_session->api();
    // Not `regenerate ? co_await a : co_await b`: g++ 12 miscompiles co_await inside ?:.
    Summary summary;
    if (regenerate)
        summary = co_await api->regenerateSummary(periodType, periodKey);
    else
        summary = co_await api->getSummary(periodType, periodKey);
    if (self) {
        m_db->upsertSummary(summary);
        if (m_db->entriesLoaded())
            refreshLists();
        else { // the entries are still arriving: only the summaries change
            setLists(m_entries, m_db->allSummaries(), Lists::FirstScreen);
            notify();
        }
    }
    co_return summary;
}

QCoro::Task<bool> DiaryStore::ping()
{
    if (!m_session->api()) co_return false;
    const auto api = m_session->api();
    co_return co_await api->ping();
}

QCoro::Task<QString> DiaryStore::transcribe(QString path)
{
    QPointer self(this);
    if (!m_session->api()) throw std::runtime_error("no server client");
    co_await _tokenKnown();
    if (!self) throw std::runtime_error("the diary was closed");
    const auto api = m_session->api();
    co_return co_await api->transcribe(path);
}

} // namespace velloria
