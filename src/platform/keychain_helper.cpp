// velloria-keychain SERVICE read|write|remove KEY
//
// The app's one door to the Secret Service (see helper_credential_store.h). `read` prints the
// item's text on standard output; `write` takes it from standard input. Exit status: 0 done,
// 1 the keychain failed (what it said on standard error, a line the app passes on), 2 a wrong
// call, 3 no such item.

#include "platform/helper_credential_store.h"
#include "platform/keychain_credential_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

using namespace velloria;

namespace {

QCoro::Task<int> perform(QString service, QString verb, QString key)
{
    KeychainCredentialStore keychain(service);
    try {
        if (verb == QLatin1String("read")) {
            QCoro::Task<std::optional<QString>> reading = keychain.read(key);
            const std::optional<QString> secret = co_await std::move(reading);
            if (!secret) co_return HelperCredentialStore::NotFound;
            QFile out;
            if (!out.open(stdout, QIODevice::WriteOnly) || out.write(secret->toUtf8()) < 0 ||
                !out.flush())
                co_return HelperCredentialStore::Failed;
        } else if (verb == QLatin1String("write")) {
            QFile in;
            if (!in.open(stdin, QIODevice::ReadOnly)) co_return HelperCredentialStore::Failed;
            QCoro::Task<> writing = keychain.write(key, QString::fromUtf8(in.readAll()));
            co_await std::move(writing);
        } else {
            QCoro::Task<> removing = keychain.remove(key);
            co_await std::move(removing);
        }
    } catch (const CredentialError& e) {
        std::fprintf(stderr, "%s\n", e.what()); // the app's account of the failure
        co_return HelperCredentialStore::Failed;
    }
    co_return HelperCredentialStore::Done;
}

// Performs the call and ends the event loop with its status.
QCoro::Task<> performAndQuit(QStringList args, int* status)
{
    QCoro::Task<int> performing = perform(args[1], args[2], args[3]);
    *status = co_await std::move(performing);
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    static const QStringList kVerbs{"read", "write", "remove"};
    if (args.size() != 4 || !kVerbs.contains(args[2]) || args[1].isEmpty() || args[3].isEmpty()) {
        std::fprintf(stderr, "usage: velloria-keychain SERVICE read|write|remove KEY\n");
        return HelperCredentialStore::Usage;
    }
    int status = HelperCredentialStore::Failed;
    QTimer::singleShot(0, &app, [&] { performAndQuit(args, &status); });
    app.exec();
    return status;
}
