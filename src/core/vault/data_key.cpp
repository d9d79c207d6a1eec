/*
 * Keeps secret bytes in libsodium's own guarded memory. Each Secret owns one block that moves from
 * holder to holder, and a data key is such a block of fixed size, filled at random or by copying.
 * Allocating a block starts libsodium first, so the random fill needs no separate start.
 */
#include "core/vault/data_key.h"

#include <sodium.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace velloria {

void ensureSodium()
{
    // Runs once, even with several threads; a failed start is remembered and throws on each later
    // call.
    static const int started = sodium_init();
    if (started < 0) throw std::runtime_error("libsodium cannot start");
}

Secret::Secret(std::size_t size) : m_size(size)
{
    ensureSodium();
    // An empty secret still gets a one-byte block, while m_size stays 0.
    m_data = static_cast<unsigned char*>(sodium_malloc(size == 0 ? 1 : size));
    if (!m_data) throw std::bad_alloc();
}

Secret::~Secret()
{
    sodium_free(m_data); // wipes before it frees
}

Secret::Secret(Secret&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{}

Secret& Secret::operator=(Secret&& other) noexcept
{
    if (this != &other) {
        // Without the self check this would free the very block being kept.
        sodium_free(m_data);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

Secret Secret::utf8(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    Secret secret(std::size_t(bytes.size()));
    std::memcpy(secret.data(), bytes.constData(), std::size_t(bytes.size()));
    // The block has its own copy by now, so the temporary UTF-8 bytes are wiped.
    sodium_memzero(bytes.data(), std::size_t(bytes.size()));
    return secret;
}

DataKey::DataKey() : m_bytes(kSize) {}

DataKeyPtr DataKey::random()
{
    std::shared_ptr<DataKey> key(new DataKey);
    randombytes_buf(key->m_bytes.data(), kSize);
    return key;
}

DataKeyPtr DataKey::fromBytes(const unsigned char* bytes, std::size_t size)
{
    // Checked before the copy, which reads kSize bytes whatever `size` says.
    if (size != kSize) throw std::invalid_argument("a data key has 32 bytes");
    std::shared_ptr<DataKey> key(new DataKey);
    std::memcpy(key->m_bytes.data(), bytes, kSize);
    return key;
}

bool DataKey::operator==(const DataKey& other) const
{
    // Takes the same time wherever the keys differ, unlike memcmp.
    return sodium_memcmp(bytes(), other.bytes(), kSize) == 0;
}

} // namespace velloria
