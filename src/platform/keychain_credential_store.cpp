/*
 * Runs each keychain operation as one QtKeychain job, awaited on the event loop without blocking
 * the thread. The calling coroutine owns the job and reads its result or error only after it has
 * finished; failures leave as CredentialError.
 */
#include "platform/keychain_credential_store.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

#include <memory>

namespace velloria {

namespace {

// Runs a job to its end; the job object is ours to delete.
QCoro::Task<> finish(QKeychain::Job* job)
{
    // By default a job deletes itself after finishing, which would leave the callers' unique_ptr
    // dangling before they read error().
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    // Only queues the work on the event loop, so finished cannot be emitted before the await below
    // listens for it.
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

[[noreturn]] void fail(const char* what, const QKeychain::Job& job)
{
    throw CredentialError(std::string(what) + ": " + job.errorString().toStdString());
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key)
{
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(m_service);
    job->setKey(key);
    co_await finish(job.get());
    // A missing entry is an answer, not a failure: callers get nullopt and no exception.
    if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
    if (job->error() != QKeychain::NoError) fail("cannot read from the keychain", *job);
    co_return job->textData();
}

QCoro::Task<> KeychainCredentialStore::write(QString key, QString secret)
{
    auto job = std::make_unique<QKeychain::WritePasswordJob>(m_service);
    job->setKey(key);
    job->setTextData(secret);
    co_await finish(job.get());
    if (job->error() != QKeychain::NoError) fail("cannot write to the keychain", *job);
}

QCoro::Task<> KeychainCredentialStore::remove(QString key)
{
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(m_service);
    job->setKey(key);
    co_await finish(job.get());
    // Removing a key that is not there counts as done, so a removal can be repeated.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        fail("cannot remove from the keychain", *job);
}

} // namespace velloria
