/*
 * Keeps secrets in a hash that tests can fill and read directly. Each call checks `failing` before
 * it touches the hash, so a write or remove that fails leaves the items as they were.
 */
#include "support/memory_credential_store.h"

namespace velloria::test {

QCoro::Task<std::optional<QString>> MemoryCredentialStore::read(QString key)
{
    ++reads;
    if (failing) throw CredentialError("the keychain is locked");
    const auto it = items.constFind(key);
    // A missing key gives nullopt; a stored empty secret is still a value.
    co_return it == items.cend() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<> MemoryCredentialStore::write(QString key, QString secret)
{
    if (failing) throw CredentialError("the keychain is locked");
    items.insert(key, secret);
    co_return;
}

QCoro::Task<> MemoryCredentialStore::remove(QString key)
{
    if (failing) throw CredentialError("the keychain is locked");
    items.remove(key);
    co_return;
}

} // namespace velloria::test
