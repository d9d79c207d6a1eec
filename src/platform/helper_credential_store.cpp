#include "platform/helper_credential_store.h"

#include <QCoroProcess>
#include <QCoroSignal>
#include <QProcess>

#include <memory>

namespace velloria {

void HelperCredentialStore::Reply::fail(const char* what) const
{
    // The helper's own account (what the keychain said), else what it did.
    if (!why.empty()) throw CredentialError(why);
    throw CredentialError(std::string(what) + " (the helper ended with status " +
                          std::to_string(exit) + ")");
}

HelperCredentialStore::HelperCredentialStore(QString helper, QString service)
    : m_helper(std::move(helper)), m_service(std::move(service))
{}

QCoro::Task<HelperCredentialStore::Reply> HelperCredentialStore::run(QString verb, QString key,
                                                                     QByteArray input)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(m_helper);
    process->setArguments({m_service, verb, key});
    // Starting takes a fork and an exec: waited for here, as it says at once when the helper
    // cannot start (QCoro's start would wait for a start that never comes).
    process->start();
    if (!process->waitForStarted())
        throw CredentialError("cannot start the keychain's helper " + m_helper.toStdString() +
                              ": " + process->errorString().toStdString());
    process->write(input);
    process->closeWriteChannel();
    // A prompt of the keychain may wait for the user: no time limit.
    if (process->state() != QProcess::NotRunning) {
        QCoro::Task<bool> finishing =
            qCoro(*process).waitForFinished(std::chrono::milliseconds(-1));
        co_await std::move(finishing);
    }
    Reply reply;
    reply.out = process->readAllStandardOutput();
    reply.why = QString::fromUtf8(process->readAllStandardError()).trimmed().toStdString();
    if (process->exitStatus() == QProcess::NormalExit) reply.exit = process->exitCode();
    co_return reply;
}

QCoro::Task<std::optional<QString>> HelperCredentialStore::read(QString key)
{
    QCoro::Task<Reply> running = run(QStringLiteral("read"), key);
    const Reply reply = co_await std::move(running);
    if (reply.exit == NotFound) co_return std::nullopt;
    if (reply.exit != Done) reply.fail("cannot read from the keychain");
    co_return QString::fromUtf8(reply.out);
}

QCoro::Task<> HelperCredentialStore::write(QString key, QString secret)
{
    QCoro::Task<Reply> running = run(QStringLiteral("write"), key, secret.toUtf8());
    const Reply reply = co_await std::move(running);
    if (reply.exit != Done) reply.fail("cannot write to the keychain");
}

QCoro::Task<> HelperCredentialStore::remove(QString key)
{
    QCoro::Task<Reply> running = run(QStringLiteral("remove"), key);
    const Reply reply = co_await std::move(running);
    if (reply.exit != Done) reply.fail("cannot remove from the keychain");
}

} // namespace velloria
