#include "platform/mac_presence_credential_store.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <string>

#import <Foundation/Foundation.h>
#import <LocalAuthentication/LocalAuthentication.h>
#import <Security/Security.h>

// Built with automatic reference counting (see CMakeLists.txt).

namespace velloria {

namespace {

// The item `key` of `service`, in the data protection keychain: the one whose items take an
// access control.
NSMutableDictionary* itemQuery(const QString& service, const QString& key)
{
    NSMutableDictionary* query = [NSMutableDictionary dictionary];
    query[(__bridge id)kSecClass] = (__bridge id)kSecClassGenericPassword;
    query[(__bridge id)kSecAttrService] = service.toNSString();
    query[(__bridge id)kSecAttrAccount] = key.toNSString();
    query[(__bridge id)kSecUseDataProtectionKeychain] = @YES;
    return query;
}

std::string describe(OSStatus status)
{
    NSString* text = CFBridgingRelease(SecCopyErrorMessageString(status, nullptr));
    return text ? std::string(text.UTF8String) : "status " + std::to_string(status);
}

struct Read {
    std::optional<QString> secret;
    std::string failure;
};

} // namespace

MacPresenceCredentialStore::MacPresenceCredentialStore(QString service)
    : m_service(std::move(service))
{
}

QCoro::Task<std::optional<QString>> MacPresenceCredentialStore::read(QString key)
{
    // The keychain shows its sheet and waits for the finger or the password: not on the
    // interface thread, which keeps drawing the lock page meanwhile.
    QFuture<Read> reading = QtConcurrent::run([service = m_service, key] {
        @autoreleasepool {
            NSMutableDictionary* query = itemQuery(service, key);
            query[(__bridge id)kSecReturnData] = @YES;
            query[(__bridge id)kSecMatchLimit] = (__bridge id)kSecMatchLimitOne;
            LAContext* context = [[LAContext alloc] init];
            context.localizedReason = @"解锁日记";
            query[(__bridge id)kSecUseAuthenticationContext] = context;
            CFTypeRef result = nullptr;
            const OSStatus status = SecItemCopyMatching((__bridge CFDictionaryRef)query, &result);
            if (status == errSecItemNotFound || status == errSecUserCanceled ||
                status == errSecAuthFailed)
                return Read{};
            if (status != errSecSuccess) return Read{{}, describe(status)};
            NSData* data = CFBridgingRelease(result);
            return Read{QString::fromUtf8(QByteArray::fromNSData(data)), {}};
        }
    });
    const Read read = co_await reading;
    if (!read.failure.empty())
        throw CredentialError("the keychain cannot read the item: " + read.failure);
    co_return read.secret;
}

QCoro::Task<> MacPresenceCredentialStore::write(QString key, QString secret)
{
    @autoreleasepool {
        CFErrorRef error = nullptr;
        // Readable on this Mac only, while it is unlocked, with the user present each time.
        SecAccessControlRef access = SecAccessControlCreateWithFlags(
            nullptr, kSecAttrAccessibleWhenUnlockedThisDeviceOnly, kSecAccessControlUserPresence,
            &error);
        if (!access) {
            NSError* why = CFBridgingRelease(error);
            throw CredentialError("the keychain cannot protect the item: " +
                                  std::string(why.localizedDescription.UTF8String));
        }
        SecItemDelete((__bridge CFDictionaryRef)itemQuery(m_service, key));
        NSMutableDictionary* item = itemQuery(m_service, key);
        item[(__bridge id)kSecAttrAccessControl] = CFBridgingRelease(access);
        item[(__bridge id)kSecValueData] = secret.toUtf8().toNSData();
        const OSStatus status = SecItemAdd((__bridge CFDictionaryRef)item, nullptr);
        if (status != errSecSuccess)
            throw CredentialError("the keychain cannot keep the item: " + describe(status));
    }
    co_return;
}

QCoro::Task<> MacPresenceCredentialStore::remove(QString key)
{
    const OSStatus status = SecItemDelete((__bridge CFDictionaryRef)itemQuery(m_service, key));
    if (status != errSecSuccess && status != errSecItemNotFound)
        throw CredentialError("the keychain cannot remove the item: " + describe(status));
    co_return;
}

} // namespace velloria
