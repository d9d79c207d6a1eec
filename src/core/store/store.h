#pragma once

#include "core/archive/backup.h"
#include "core/archive/export.h"
#include "core/archive/progress.h"
#include "core/history/writing_record.h"
#include "core/model/models.h"
#include "core/search/search.h"
#include "core/storage/db.h"
#include "core/storage/drafts.h"
#include "core/store/session.h"
#include "core/sync/api.h"
#include "core/sync/sync.h"
#include "platform/credential_store.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

namespace velloria {

// Signing in as another account is refused while this machine holds entries of the account
// that signed in before which have not reached the server yet.
class OtherAccountError : public std::runtime_error {
public:
    explicit OtherAccountError(const QString& storedPhone);
    // The earlier account's phone number with its middle four digits masked: "138****0000".
    QString maskedPhone;
};

// "13800000000" → "138****0000"; a number too short to keep seven digits shows only its last
// four.
QString maskPhone(const QString& phone);

// What an import added and left out.
struct ImportResult {
    int entries = 0;
    int summaries = 0;
    int alreadyHeld = 0;
    int photosSkipped = 0;
};

// The built-in diary server address (an http(s) origin in lower case, no trailing slash).
QString defaultServerUrl();

// The one application-state object: the only writer of the diary's state. Screens read its
// fields, call its operations and rebuild on changed(). Operations that reach the server or the
// keychain are coroutines; the store outlives every operation it starts.
class DiaryStore : public QObject {
    Q_OBJECT
public:
    // `defaultServer` replaces the built-in address (tests point it at a stand-in).
    DiaryStore(std::shared_ptr<LocalDb> db, std::shared_ptr<CredentialStore> credentials,
               QString defaultServer = defaultServerUrl(), QObject* parent = nullptr);
    ~DiaryStore() override;

    // The diary's entries as lists show them (Entry::listed(), packed); entryById() reads one
    // whole.
    const ListedEntries& entries() const { return m_entries; }
    const QList<Summary>& summaries() const { return m_summaries; }
    bool syncing() const { return m_syncing; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    const QString& serverUrl() const { return m_session->serverUrl(); }
    const QString& token() const { return m_session->token(); }
    const QString& phone() const { return m_session->phone(); }
    bool loggedIn() const { return m_session->signedIn(); }
    // The phone of the account whose sign-in the server refused during a sync, until the next
    // sign-in or sign-out: the sign-in page says why it is back and fills it in.
    const std::optional<QString>& expiredPhone() const { return m_expiredPhone; }

    // Unsaved text of entry pages and the page left open, per account. In memory until
    // useDrafts() gives the store a file.
    DraftStore& drafts() const { return *m_drafts; }
    void useDrafts(std::shared_ptr<DraftStore> drafts);
    // The diary's search, kept in step with every write from now on; none until it is given.
    DiarySearch* search() const { return m_search.get(); }
    void useSearch(std::shared_ptr<DiarySearch> search);
    // The automatic copies of the diary, taken once a day from now on while signed in; none
    // until it is given.
    DiaryBackups* backups() const { return m_backups.get(); }
    void useBackups(std::shared_ptr<DiaryBackups> backups);
    // Whether a copy is being taken now.
    bool backingUp() const { return m_backingUp; }
    // Whose drafts the pages keep now: the signed-in phone.
    const QString& account() const { return m_session->phone(); }
    // The stored entry with `id` (a point read, not waiting for the whole diary); none when the
    // diary does not hold it or holds it deleted.
    std::optional<Entry> entryById(const QString& id) const;
    // What was written on each day from `from` to `to` (both included) that has an entry, in
    // date order: read from the diary at each call, never kept.
    QList<DayTally> daysWritten(QDate from, QDate to) const;
    // The record of the writing up to `today`, off the interface thread: from what the search's
    // index counted as it indexed each entry, or, while it may be behind the diary (or there is
    // no search), every entry's text read and counted through a connection of its own.
    QCoro::Task<WritingRecord> writingRecord(QDate today) const;
    // The ids of the entries dated `day`, in the timeline's order.
    QStringList entryIdsOn(QDate day) const;
    // 那年今日: for each earlier year that holds an entry on `today`'s month and day (29 February
    // on 28 February in a year without one), its first entry as lists hold it, latest year first.
    QList<Entry> onThisDay(QDate today) const;
    // The stored summary with `id`, whole (summaries() holds the head of each content); none
    // when the diary does not hold it.
    std::optional<Summary> summaryById(const QString& id) const { return m_db->summaryById(id); }

    // What the server said when it refused the entry with `id` as it is stored now; none while
    // it has not (or the entry changed since).
    std::optional<QString> refusal(const QString& id) const { return m_db->refusal(id); }

    // Entries and summaries merged, newest date first, then newest stamp; built on every call.
    QList<TimelineItem> timeline() const;

    // When the work that follows a signed-in load starts: reading the rest of a large diary and
    // the first sync. The app defers it until its first screen is painted.
    enum class Background { Now, OnRequest };
    QCoro::Task<> load(Background background = Background::Now);
    // Starts the work that load(Background::OnRequest) left; nothing when none is waiting.
    void startBackgroundWork();
    void refreshLists();
    QCoro::Task<Entry> saveEntry(Entry entry, bool polishNow, QString text);
    QCoro::Task<> deleteEntry(QString id);
    QCoro::Task<> repolish(QString id);
    QCoro::Task<> syncNow();
    QCoro::Task<> login(QString phone, QString password);
    QCoro::Task<> logout();
    // Signs out on this machine only, without asking the server: for when it cannot be reached.
    QCoro::Task<> logoutLocally();
    QCoro::Task<> saveSettings(QString address);
    QCoro::Task<Summary> loadSummary(QString periodType, QString periodKey);
    QCoro::Task<Summary> regenerateSummary(QString periodType, QString periodKey);
    QCoro::Task<QString> transcribe(QString path);
    // Whether the server of this moment answers (the address saved, not one being typed).
    QCoro::Task<bool> ping();

    // Adds what the file at `path` holds (a Velloria or Day One export) that the diary does not
    // hold, in one transaction, marked for the next sync and never polished on its own. The file
    // is read off the interface thread; `stop`, asked meanwhile, cancels (ImportCancelled).
    // Throws ImportError, changing nothing, for a file it cannot read whole.
    QCoro::Task<ImportResult> importFile(QString path, std::function<bool()> stop = {});
    // The diary in files, done off the interface thread: `progress` hears how far it is and can
    // stop it (then the answer is none and nothing is written). Throw WriteError, DbError.
    QCoro::Task<std::optional<Exported>> exportMarkdown(QString parent,
                                                        std::shared_ptr<Progress> progress);
    QCoro::Task<std::optional<Exported>> exportJson(QString path,
                                                    std::shared_ptr<Progress> progress);
    // Every entry, whole, and every summary, read off the interface thread (for a printed
    // book); none when `progress` was stopped. Throws DbError.
    QCoro::Task<std::optional<DiaryRecords>> readDiary(std::shared_ptr<Progress> progress);
    // The signed-in account's daily copies, newest first, and where they are kept.
    QCoro::Task<QList<DiaryBackups::Copy>> backupCopies();
    QString backupFolder() const;
    // Takes a copy of the diary now when the newest is a day old (or there is none).
    QCoro::Task<> backUpIfDue();
    // Replaces the diary with the signed-in account's copy at `path`, after keeping the diary
    // as it is now as one more copy. The lists, the timeline and the search follow. With the
    // diary unchanged, throws BackupError for a copy that is damaged, of another account or not
    // in this account's folder, WriteError when the diary as it is cannot be kept (a full
    // disk), DbError when the diary cannot be replaced.
    QCoro::Task<> restoreBackup(QString path);

    // Shorter time limits for every client the store makes from now on (tests); the product
    // keeps the client's own.
    void setApiLimits(ApiClient::Limits limits);

    // Whether `address` names the built-in server (case, surrounding space and one trailing
    // slash aside).
    bool isBuiltInServer(const QString& address) const
    {
        return m_session->isBuiltInServer(address);
    }

    // The key of the sign-in token in the credential store.
    static constexpr const QString& kTokenKey = SignInSession::kTokenKey;
    // How many of the newest entries start-up shows before the whole diary has been read.
    static constexpr int kFirstScreen = 60;

    // How often the store looks whether a copy is due.
    static constexpr int kBackupCheckMs = 60 * 60 * 1000;

signals:
    // Any field changed; screens that watch everything rebuild.
    void changed();
    // The lists of entries and summaries were replaced whole (emitted before changed()): at
    // start, sign-in and sign-out, and for a large pull.
    void diaryChanged();
    // One entry changes its place in entries(), told before and after the list changes: it
    // leaves index `from` of the list before and takes index `to` of the list after (-1 where it
    // is not listed; both the same for an entry changed in place). `now` is the entry as it will
    // be listed, null when it leaves the list. A sync that wrote nothing changes nothing.
    void entryAboutToChange(qsizetype from, qsizetype to, const velloria::Entry* now);
    void entryChanged(qsizetype from, qsizetype to);
    // summaries() was read again (emitted before changed()).
    void summariesChanged();
    // syncing() or lastError() changed (emitted after changed()).
    void syncStateChanged();
    // Signed in or out: the app root swaps the sign-in page and the diary.
    void loggedInChanged(bool loggedIn);

private:
    friend struct StoreProbe; // tests look at the parts

    QCoro::Task<> _pushAndPolish(QString id);
    enum class EarlierError { Clear, Keep };
    // One sync run. A run that follows one which failed keeps its failure shown until it
    // succeeds itself.
    QCoro::Task<> _syncRun(EarlierError earlier);
    // Completes once the sign-in token is known (SignInSession::tokenKnown); a token gone from
    // the credential store signs out as a refused one does.
    QCoro::Task<> _tokenKnown();
    // Completes once the database serves the whole entry list from memory.
    QCoro::Task<> _entriesLoaded();
    // The rest of a large diary after the first screen.
    QCoro::Task<> _finishLoading();
    QCoro::Task<Summary> _fetchSummary(bool regenerate, QString periodType, QString periodKey);
    // A new client for the session's server and token, and a sync that uses it.
    void _rebuildApi();
    // A sync that uses the session's client of now.
    void _followSession();
    // A sync for a change just stored: started now, or after the store's run under way ends.
    void _syncChange();
    enum class Diary { Keep, Forget };
    // Keeps a sign-in through the session, the diary emptied first for another account.
    QCoro::Task<> _storeSignIn(QString token, QString account, Diary diary);
    // Forgets the signed-in user here: the session, the lists, the credential store; then
    // notifies.
    QCoro::Task<> _signedOut();
    void notify();
    // Starts an operation without waiting for it; a failure it leaves unhandled becomes
    // lastError().
    void launch(QCoro::Task<> task);
    // What the lists hold: the first screen (or nothing) until the whole diary has been read.
    enum class Lists { FirstScreen, Whole };
    void setLists(ListedEntries entries, QList<Summary> summaries, Lists lists);
    // Hands what was written to the search: the entries by id, or a catch-up when the database
    // cannot tell which.
    void indexWrites(const LocalDb::Writes& writes);
    // Moves one written entry to its place in the list, or out of it.
    void applyWrite(const LocalDb::EntryWrite& write);
    // More entries written at once than this (a first pull) are read as a whole list.
    static constexpr qsizetype kStepwiseWrites = 200;

    std::shared_ptr<LocalDb> m_db;
    SignInSession* m_session; // a child: gone with the store
    std::shared_ptr<SyncService> m_sync;
    std::shared_ptr<SyncQueue> m_syncQueue = std::make_shared<SyncQueue>();
    ListedEntries m_entries;
    QList<Summary> m_summaries;
    Lists m_lists = Lists::FirstScreen;
    bool m_backgroundWaits = false;
    // Today's 那年今日, read with the first screen's lists (while the system's fonts may still
    // be being read, before the timeline asks): taken by the first ask; dropped when the lists
    // are set again, as any write does while they hold the first screen alone.
    mutable std::optional<std::pair<QDate, QList<Entry>>> m_onThisDayAhead;
    bool m_syncing = false;
    bool m_syncAgain = false;
    std::optional<QString> m_lastError;
    bool m_announcedLoggedIn = false;
    bool m_announcedSyncing = false;
    std::optional<QString> m_announcedError;
    std::optional<QString> m_expiredPhone;
    std::shared_ptr<DraftStore> m_drafts = std::make_shared<DraftStore>();
    std::shared_ptr<DiarySearch> m_search;
    std::shared_ptr<DiaryBackups> m_backups;
    QTimer m_backupTimer; // looks every hour whether a copy is due
    bool m_backingUp = false;
    // A sync run has completed since start-up or sign-in.
    bool m_pulled = false;
    // The search follows writes once its first catch-up, after the whole diary is read, began.
    bool m_searchFollows = false;
};

} // namespace velloria
