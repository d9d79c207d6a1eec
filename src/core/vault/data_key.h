#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>

namespace velloria {

// Bytes that must not outlive their use: held in memory of their own (libsodium's guarded
// allocation, kept out of swap where the system allows) and wiped when dropped.
class Secret {
public:
    explicit Secret(std::size_t size);
    ~Secret();
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    // A passcode's UTF-8 bytes; the conversion's own copy is wiped.
    static Secret utf8(const QString& text);

    unsigned char* data() { return m_data; }
    const unsigned char* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
};

// The random 256-bit key that opens this computer's copy of the diary (its database, drafts,
// search index and backup copies). It lives only in memory, shared by whatever has a file open
// with it, and is wiped when the last holder drops it; on disk it exists only wrapped (KeyFile).
class DataKey {
public:
    static constexpr std::size_t kSize = 32;

    // A new key from the system's random source.
    static std::shared_ptr<const DataKey> random();
    // A key read back from its wrap; `bytes` must hold kSize bytes.
    static std::shared_ptr<const DataKey> fromBytes(const unsigned char* bytes, std::size_t size);

    const unsigned char* bytes() const { return m_bytes.data(); }
    bool operator==(const DataKey& other) const;

private:
    DataKey();
    Secret m_bytes;
};

using DataKeyPtr = std::shared_ptr<const DataKey>;

// libsodium ready for use; throws std::runtime_error when it cannot start (no random source).
void ensureSodium();

} // namespace velloria
