#include "core/store/store.h"

#include "support/memory_credential_store.h"
#include "support/stand_in.h"
#include "support/store_probe.h"
#include "support/temp_files.h"

#include <QDirIterator>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace velloria;
using namespace velloria::test;
using server::Fault;

// Where a sign-in token may and may not end up: only the credential store holds it.
class TestSecrets : public QObject {
    Q_OBJECT

    // Standard output and error of this process go to files while it lives.
    class Capture {
    public:
        explicit Capture(const QString& dir)
        {
            std::fflush(stdout);
            std::fflush(stderr);
            for (int fd : {1, 2}) {
                const QString path = QString("%1/fd%2.txt").arg(dir).arg(fd);
                m_paths << path;
                m_saved << ::dup(fd);
                const int file = ::open(qPrintable(path), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                ::dup2(file, fd);
                ::close(file);
            }
        }
        // Left early by a failing check: QTest's own report went to the file, so it is
        // shown again.
        ~Capture()
        {
            if (m_saved.isEmpty()) return;
            restore();
            std::fputs(fileBytes(m_paths[0]).constData(), stdout);
        }
        // Puts the streams back and gives what was written to them.
        QByteArray restore()
        {
            if (m_saved.isEmpty()) return m_text;
            std::fflush(stdout);
            std::fflush(stderr);
            for (int i = 0; i < 2; ++i) {
                ::dup2(m_saved[i], i + 1);
                ::close(m_saved[i]);
                m_text += fileBytes(m_paths[i]);
            }
            m_saved.clear();
            return m_text;
        }

    private:
        QStringList m_paths;
        QList<int> m_saved;
        QByteArray m_text;
    };

    // Every file below `dir` whose bytes contain one of `secrets`.
    static QStringList filesHolding(const QString& dir, const QList<QByteArray>& secrets)
    {
        QStringList found;
        QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QByteArray bytes = fileBytes(path);
            for (const QByteArray& secret : secrets)
                if (bytes.contains(secret)) found << path;
        }
        return found;
    }

private slots:
    void theTokenStaysInTheCredentialStore()
    {
        QTemporaryDir data, temp, captured;
        const QByteArray oldTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", temp.path().toLocal8Bit());     // every temporary file lands here
        QLoggingCategory::setFilterRules("*.debug=true"); // everything Qt would ever log
        StandIn server;
        server.signIn(); // makes the account
        auto keychain = std::make_shared<MemoryCredentialStore>();
        const QString dbPath = data.filePath("diary_local.db");
        QList<QByteArray> tokens;

        Capture capture(captured.path());
        {
            auto store =
                std::make_unique<DiaryStore>(LocalDb::open(dbPath), keychain, server.url());
            await(store->load());
            await(store->login(StandIn::kPhone, StandIn::kPassword));
            tokens << store->token().toUtf8();
            QCOMPARE(keychain->items.value(DiaryStore::kTokenKey), store->token());

            // Every road a token travels: saves, polishing, syncs, summaries, transcription.
            const Entry saved = await(store->saveEntry(Entry::empty("2026-12-01"), true, "一篇"));
            // Polished and pulled back: the save's own syncs are over before the server is told
            // to refuse the token below.
            QVERIFY(spinUntil([&] {
                const std::optional<Entry> e = StoreProbe::db(*store)->entryById(saved.id);
                return !e->dirty && !e->title.isEmpty();
            }));
            await(store->syncNow());
            await(store->loadSummary("week", "2026-W49"));
            QVERIFY(!await(store->transcribe(test::smallFile())).isEmpty());

            // The server refuses the token: signed out, then in again with a new one.
            server.fail({.path = "/api/sync", .status = 401, .body = R"({"detail":"expired"})"});
            await(store->syncNow());
            QVERIFY(!store->loggedIn());
            await(store->login(StandIn::kPhone, StandIn::kPassword));
            tokens << store->token().toUtf8();
            await(store->logout());
            QVERIFY(!keychain->items.contains(DiaryStore::kTokenKey) ||
                    keychain->items.value(DiaryStore::kTokenKey).isEmpty());
            spinUntil([] { return false; }, 200); // let every reply land
        }
        const QByteArray output = capture.restore();
        QLoggingCategory::setFilterRules(QString());
        qputenv("TMPDIR", oldTemp);

        QCOMPARE(tokens.size(), 2);
        QVERIFY(tokens[0] != tokens[1]);
        QVERIFY2(output.contains("QDEBUG"), "nothing was logged: the check would be empty");
        for (const QByteArray& token : tokens)
            QVERIFY2(!output.contains(token), "a token was written to the terminal");
        QCOMPARE(filesHolding(temp.path(), tokens), QStringList());
        QCOMPARE(filesHolding(data.path(), tokens), QStringList()); // the diary, its log and shm
    }
};

QTEST_GUILESS_MAIN(TestSecrets)
#include "tst_secrets.moc"
