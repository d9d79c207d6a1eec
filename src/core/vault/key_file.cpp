/*
 * Keeps a random data key on disk only in wrapped form and gives it back to whoever has the
 * passcode or the keychain secret. Both wraps hold the same key, and a keyed hash stored beside
 * them lets holds() recognise it however it was obtained. A KeyFile comes from read() or create();
 * unlock() or unlockWithKeychain() then opens the key, which changePasscode() and
 * addKeychainWrap() demand before they wrap it again. Changes to the wraps are made on a copy that
 * replaces the object only once written, whereas the count of wrong tries stands in memory even
 * when writing fails.
 */
#include "core/vault/key_file.h"

#include "core/model/clock.h"
#include "core/util/whole_file.h"

#include <sodium.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace velloria {

KeyFileError::KeyFileError(Kind kind, const QString& text)
    : std::runtime_error(text.toStdString()), kind(kind), message(text)
{}

// Secrets are stored under this name, so changing it would leave those already stored unfound.
const QString KeyFile::kKeychainItem = QStringLiteral("diary key");

namespace {

using std::chrono::milliseconds;

constexpr QByteArrayView kMagic = "VELLORIA-KEY ";
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kWrapKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
// 24 bytes of nonce, 32 of key and 16 of tag: 72 in all.
constexpr std::size_t kWrapSize =
    kNonceSize + DataKey::kSize + crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t kSaltSize = crypto_pwhash_SALTBYTES;
constexpr std::size_t kCheckSize = 32;
// A key file is a few hundred bytes: anything much larger is not one.
constexpr qint64 kLargest = 64 * 1024;
// What a file read from disk may ask Argon2id for: a damaged or crafted file must not hang the
// app or exhaust its memory.
constexpr unsigned long long kMostOps = 64;
// The cast comes before the shift because 4 << 30 does not fit an int.
constexpr std::size_t kMostMemory = std::size_t(4) << 30;

qint64 nowMillis()
{
    return Clock::nowMicros() / 1000;
}

// The associated data of a wrap: what it is for, and whose key it is.
QByteArray associated(const char* purpose, const QString& account)
{
    // The purpose keeps the two wraps apart: one made for "passcode" does not open as "keychain".
    // Changing any byte of this text makes existing wraps impossible to open.
    return QByteArray("velloria data key 1 ") + purpose + ' ' + account.toUtf8();
}

// The same passcode, salt and cost give the same key again, which is why salt and cost are stored
// in the file. `salt` must hold kSaltSize bytes, since crypto_pwhash takes no length for it. Too
// little memory throws, so it is not mistaken for a wrong passcode.
Secret passcodeKey(const QString& passcode, const QByteArray& salt, PasscodeHashing hashing)
{
    const Secret text = Secret::utf8(passcode);
    Secret key(kWrapKeySize);
    if (crypto_pwhash(key.data(), kWrapKeySize, reinterpret_cast<const char*>(text.data()),
                      text.size(), reinterpret_cast<const unsigned char*>(salt.constData()),
                      hashing.ops, hashing.memory, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("内存不足，无法核对密码（Argon2id）");
    return key;
}

// Lays out the nonce, then the encrypted key with its tag. The nonce is drawn anew for each wrap
// and need not be secret, but unwrap() must find it at the front.
QByteArray wrap(const DataKey& key, const Secret& wrapKey, const QByteArray& ad)
{
    QByteArray out(qsizetype(kWrapSize), Qt::Uninitialized);
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(bytes, kNonceSize);
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        bytes + kNonceSize, nullptr, key.bytes(), DataKey::kSize,
        reinterpret_cast<const unsigned char*>(ad.constData()), std::size_t(ad.size()), nullptr,
        bytes, wrapKey.data());
    return out;
}

// Returns null for a wrong wrapping key, altered bytes or other associated data alike: the tag
// fails in each case and does not tell which.
DataKeyPtr unwrap(const QByteArray& wrapped, const Secret& wrapKey, const QByteArray& ad)
{
    // The fixed offsets and lengths below rely on this size.
    if (std::size_t(wrapped.size()) != kWrapSize) return nullptr;
    const auto* bytes = reinterpret_cast<const unsigned char*>(wrapped.constData());
    Secret key(DataKey::kSize);
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            key.data(), nullptr, nullptr, bytes + kNonceSize, kWrapSize - kNonceSize,
            reinterpret_cast<const unsigned char*>(ad.constData()), std::size_t(ad.size()), bytes,
            wrapKey.data()) != 0)
        return nullptr;
    return DataKey::fromBytes(key.data(), key.size());
}

// A BLAKE2b hash of a fixed text, keyed by the data key: the same key gives the same 32 bytes, and
// they do not reveal it. With another text, holds() would refuse the key of every file already
// written.
QByteArray keyCheck(const DataKey& key)
{
    static constexpr char kWhat[] = "velloria data key check";
    QByteArray out(qsizetype(kCheckSize), Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char*>(out.data()), kCheckSize,
                       reinterpret_cast<const unsigned char*>(kWhat), sizeof kWhat - 1, key.bytes(),
                       DataKey::kSize);
    return out;
}

QByteArray randomBytes(std::size_t size)
{
    ensureSodium();
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    randombytes_buf(out.data(), size);
    return out;
}

[[noreturn]] void garbage(const QString& detail)
{
    throw KeyFileError(KeyFileError::Kind::Garbage,
                       QStringLiteral("密钥文件已损坏，无法读取（%1）").arg(detail));
}

// A field of the wrong length is refused here because the crypto calls later read fixed sizes from
// these arrays without asking how long they are.
QByteArray base64Field(const QJsonObject& o, const char* name, std::size_t size)
{
    const QJsonValue v = o.value(QLatin1String(name));
    const auto decoded = QByteArray::fromBase64Encoding(v.toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!v.isString() || !decoded || std::size_t(decoded.decoded.size()) != size)
        garbage(QStringLiteral("%1 is missing or malformed").arg(QLatin1String(name)));
    return decoded.decoded;
}

// Accepts whole numbers from `least` to `most`, both included. For ops (1 to 64), 3 passes while
// 0, 2.5, 65 and the text "3" are refused.
double numberField(const QJsonObject& o, const char* name, double least, double most)
{
    const QJsonValue v = o.value(QLatin1String(name));
    const double n = v.toDouble(-1);
    if (!v.isDouble() || n < least || n > most || std::floor(n) != n)
        garbage(QStringLiteral("%1 is missing or out of range").arg(QLatin1String(name)));
    return n;
}

// The steady clock is used so that setting the system time during a run cannot distort the
// measurement.
double timeOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

// Measures one pass at 256 MiB and scales from there. With a target of 500 ms, a run of 250 ms
// gives two passes at 256 MiB, and a run of 1000 ms gives one pass at 128 MiB.
PasscodeHashing PasscodeHashing::calibrated(std::chrono::milliseconds target)
{
    ensureSodium();
    // Memory first (it is what makes guessing on many cores dear), then passes to reach the
    // target; a slow machine, or one short of memory, gets less memory at one pass.
    PasscodeHashing hashing{1, std::size_t(256) << 20};
    const QByteArray salt = randomBytes(kSaltSize);
    unsigned char out[kWrapKeySize];
    static constexpr char kProbe[] = "calibration";
    // The faster of two runs: a moment of other work on the machine must not weaken the cost
    // for good.
    double took = 0;
    // The counter moves only after a run that is kept, and starts over when the memory is halved,
    // so that times taken at different sizes are not compared.
    for (int runs = 0; runs < 2;) {
        int rc = 0;
        const double once = timeOf([&] {
            rc = crypto_pwhash(out, sizeof out, kProbe, sizeof kProbe - 1,
                               reinterpret_cast<const unsigned char*>(salt.constData()),
                               hashing.ops, hashing.memory, crypto_pwhash_ALG_ARGON2ID13);
        });
        // Halving goes from 256 to 128 to 64 MiB, the interactive limit, and stops there, so the
        // loop ends.
        if (rc != 0 && hashing.memory > crypto_pwhash_MEMLIMIT_INTERACTIVE) {
            hashing.memory /= 2; // the memory could not be had
            runs = 0;
            continue;
        }
        took = runs == 0 ? once : std::min(took, once);
        ++runs;
    }
    sodium_memzero(out, sizeof out);
    const double wanted = double(target.count());
    if (took > wanted) {
        // Time is taken to grow in step with memory. The mask rounds down to a whole MiB: 700 ms
        // against 500 gives 182 MiB. At 4000 ms the result would be 32 MiB, so the floor of 64
        // applies.
        const double scaled = double(hashing.memory) * wanted / std::max(took, 1.0);
        hashing.memory = std::max<std::size_t>(crypto_pwhash_MEMLIMIT_INTERACTIVE,
                                               std::size_t(scaled) & ~std::size_t(0xFFFFF));
    } else {
        // Rounded to the nearest pass: 200 ms against 500 gives 2.5, hence 3. The upper bound of
        // 10 stays below kMostOps, so read() accepts what is chosen here.
        hashing.ops = std::clamp<unsigned long long>(
            (unsigned long long)std::llround(wanted / std::max(took, 1.0)), 1, 10);
    }
    return hashing;
}

PasscodeHashing PasscodeHashing::cheapest()
{
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

// Only the last suffix is replaced: "a.b.db" gives "a.b.key" in the same directory.
QString KeyFile::pathBeside(const QString& diaryPath)
{
    const QFileInfo diary(diaryPath);
    return diary.dir().filePath(diary.completeBaseName() + QStringLiteral(".key"));
}

QString KeyFile::passcodeProblem(const QString& passcode)
{
    // Counts code points rather than UTF-16 units, so an emoji outside the basic plane is one
    // character, not two.
    if (passcode.toUcs4().size() < kMinPasscodeLength)
        return QStringLiteral("密码至少需要 %1 个字符").arg(kMinPasscodeLength);
    return {};
}

// Checks from the outside in: size, magic, header, version, length, then the JSON fields. The key
// stays wrapped; nothing here needs the passcode.
KeyFile KeyFile::read(const QString& path, const QString& account)
{
    ensureSodium();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!file.exists())
            throw KeyFileError(KeyFileError::Kind::Missing,
                               QStringLiteral("找不到密钥文件（%1）").arg(path));
        garbage(file.errorString());
    }
    // One byte beyond the limit is enough to tell that a file is too large without loading the
    // rest.
    const QByteArray data = file.read(kLargest + 1);
    if (data.size() > kLargest) garbage(QStringLiteral("too large"));
    const auto truncated = [] {
        throw KeyFileError(KeyFileError::Kind::Truncated,
                           QStringLiteral("密钥文件不完整，可能在复制时被截断（文件已保留）"));
    };

    // "VELLORIA-KEY <version> <length of the body>\n", then the body.
    if (!data.startsWith(kMagic)) {
        // A file that stops inside the magic, even an empty one, was cut short; one that differs
        // from it is something else.
        if (kMagic.startsWith(data)) truncated();
        garbage(QStringLiteral("not a key file"));
    }
    const qsizetype lineEnd = data.indexOf('\n');
    if (lineEnd < 0) {
        // A real first line is far shorter than 48 bytes, so a longer stretch without a line break
        // is not merely a cut header.
        if (data.size() < 48) truncated();
        garbage(QStringLiteral("no header"));
    }
    const QList<QByteArray> header = data.mid(kMagic.size(), lineEnd - kMagic.size()).split(' ');
    bool versionOk = false;
    bool lengthOk = false;
    const int version = header.value(0).toInt(&versionOk);
    const qsizetype length = header.value(1).toLongLong(&lengthOk);
    if (header.size() != 2 || !versionOk || !lengthOk || version < 1 || length < 0)
        garbage(QStringLiteral("bad header"));
    // Decided before the length and the body are used, so that a newer layout is reported as such
    // and not as damage.
    if (version > kVersion)
        throw KeyFileError(
            KeyFileError::Kind::Newer,
            QStringLiteral("密钥文件来自更新版本的 Velloria，请更新后再解锁（版本 %1）")
                .arg(version));
    const QByteArray body = data.mid(lineEnd + 1);
    // The length leaves out the line break that encoded() puts after the body; bytes beyond it are
    // ignored.
    if (body.size() < length) truncated();

    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body.left(length), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) garbage(error.errorString());
    const QJsonObject o = doc.object();

    KeyFile key;
    key.m_path = path;
    key.m_account = o.value(QLatin1String("account")).toString();
    if (key.m_account.isEmpty()) garbage(QStringLiteral("no account"));
    const QString goal = o.value(QLatin1String("goal")).toString();
    if (goal == QLatin1String("encrypted"))
        key.m_goal = Goal::Encrypted;
    else if (goal == QLatin1String("plain"))
        key.m_goal = Goal::Plain;
    else
        garbage(QStringLiteral("no goal"));
    const QJsonObject passcode = o.value(QLatin1String("passcode")).toObject();
    if (passcode.value(QLatin1String("kdf")).toString() != QLatin1String("argon2id13"))
        garbage(QStringLiteral("unknown passcode hash"));
    key.m_hashing.ops = (unsigned long long)numberField(passcode, "ops", 1, kMostOps);
    key.m_hashing.memory = std::size_t(
        numberField(passcode, "memory", crypto_pwhash_MEMLIMIT_MIN, double(kMostMemory)));
    key.m_salt = base64Field(passcode, "salt", kSaltSize);
    key.m_passcodeWrap = base64Field(passcode, "wrap", kWrapSize);
    // Absent means no keychain wrap, but an entry that is present must be complete.
    if (o.contains(QLatin1String("keychain")))
        key.m_keychainWrap =
            base64Field(o.value(QLatin1String("keychain")).toObject(), "wrap", kWrapSize);
    key.m_keyCheck = base64Field(o, "key_check", kCheckSize);
    // Both bounds keep the conversions exact: 1e9 fits an int, and 1e15 is below 2^53, up to which
    // a double holds every whole number.
    key.m_wrongTries = int(numberField(o, "wrong_tries", 0, 1e9));
    key.m_lastWrongAt = qint64(numberField(o, "last_wrong_at", 0, 1e15));

    if (!account.isEmpty() && account != key.m_account)
        throw KeyFileError(KeyFileError::Kind::OtherAccount,
                           QStringLiteral("密钥文件属于另一个账号，无法打开这本日记"));
    return key;
}

// The key is returned only after the file is written, so a caller does not encrypt anything with a
// key that was never stored. A file already at `path` is not looked for: the caller must know that
// none is still needed there.
std::pair<KeyFile, DataKeyPtr> KeyFile::create(const QString& path, const QString& account,
                                               const QString& passcode, PasscodeHashing hashing)
{
    if (const QString problem = passcodeProblem(passcode); !problem.isEmpty())
        throw std::invalid_argument(problem.toStdString());
    if (account.isEmpty()) throw std::invalid_argument("a key file needs an account");
    DataKeyPtr dataKey = DataKey::random();
    KeyFile key;
    key.m_path = path;
    key.m_account = account;
    key.m_keyCheck = keyCheck(*dataKey);
    key.m_hashing = hashing;
    key.m_salt = randomBytes(kSaltSize);
    key.m_passcodeWrap =
        wrap(*dataKey, passcodeKey(passcode, key.m_salt, hashing), associated("passcode", account));
    key.write();
    return {std::move(key), std::move(dataKey)};
}

// Field names and formats must match what read() expects. An empty keychain wrap is left out
// altogether, since read() would refuse an empty one.
QByteArray KeyFile::encoded() const
{
    QJsonObject o;
    o.insert(QStringLiteral("account"), m_account);
    o.insert(QStringLiteral("goal"),
             m_goal == Goal::Encrypted ? QStringLiteral("encrypted") : QStringLiteral("plain"));
    o.insert(QStringLiteral("passcode"),
             QJsonObject{{QStringLiteral("kdf"), QStringLiteral("argon2id13")},
                         {QStringLiteral("ops"), double(m_hashing.ops)},
                         {QStringLiteral("memory"), double(m_hashing.memory)},
                         {QStringLiteral("salt"), QString::fromLatin1(m_salt.toBase64())},
                         {QStringLiteral("wrap"), QString::fromLatin1(m_passcodeWrap.toBase64())}});
    if (!m_keychainWrap.isEmpty())
        o.insert(
            QStringLiteral("keychain"),
            QJsonObject{{QStringLiteral("wrap"), QString::fromLatin1(m_keychainWrap.toBase64())}});
    o.insert(QStringLiteral("key_check"), QString::fromLatin1(m_keyCheck.toBase64()));
    o.insert(QStringLiteral("wrong_tries"), m_wrongTries);
    o.insert(QStringLiteral("last_wrong_at"), double(m_lastWrongAt));
    const QByteArray body = QJsonDocument(o).toJson(QJsonDocument::Compact);
    return kMagic.toByteArray() + QByteArray::number(kVersion) + ' ' +
           QByteArray::number(body.size()) + '\n' + body + '\n';
}

// A WriteError goes on to the caller, which either restores its state (setGoal) or carries on
// (unlock).
void KeyFile::write() const
{
    WholeFile file(m_path);
    file.start();
    file.append(encoded());
    file.finish();
}

// The old goal is put back on any failure, so memory does not claim a goal that could not be
// written.
void KeyFile::setGoal(Goal goal)
{
    const Goal before = std::exchange(m_goal, goal);
    try {
        write();
    } catch (...) {
        m_goal = before;
        throw;
    }
}

// Four wrong tries earn nothing; the fifth to ninth earn 1, 2, 4, 8 and 16 s, and from the tenth
// on it is 30 s.
std::chrono::milliseconds KeyFile::waitAfter(int wrongTries)
{
    if (wrongTries <= kFreeTries) return milliseconds(0);
    const int doublings = wrongTries - kFreeTries - 1;
    // Answered before the shift, because a count read from a file can be as high as 1e9 and would
    // shift far out of range.
    if (doublings >= 5) return kLongestWait;
    return std::min(kLongestWait, milliseconds(1000LL << doublings));
}

// Seven wrong tries earn 4 s; 1.5 s after the last one, 2.5 s are left.
std::chrono::milliseconds KeyFile::waitLeft() const
{
    const milliseconds wait = waitAfter(m_wrongTries);
    // A clock set back counts as no time passed: the wait is never longer than it was earned.
    const qint64 passed = std::max<qint64>(0, nowMillis() - m_lastWrongAt);
    return std::max(milliseconds(0), wait - milliseconds(passed));
}

KeyFile::Try KeyFile::unlock(const QString& passcode)
{
    if (const milliseconds wait = waitLeft(); wait > milliseconds(0))
        return {Try::Outcome::TooSoon, nullptr, wait};
    // Counted before the check, so that killing the app during it gains nothing. A file that
    // cannot be written (a full disk) still counts in memory.
    ++m_wrongTries;
    m_lastWrongAt = nowMillis();
    try {
        write();
    } catch (const WriteError&) {
    }
    DataKeyPtr key = unwrap(m_passcodeWrap, passcodeKey(passcode, m_salt, m_hashing),
                            associated("passcode", m_account));
    // A wrap that opens to a key failing the stored check counts as wrong too. The wait reported
    // is the full one for the new count, which runs from m_lastWrongAt, set before the hashing.
    if (!key || !holds(*key)) return {Try::Outcome::Wrong, nullptr, waitAfter(m_wrongTries)};
    m_wrongTries = 0;
    m_lastWrongAt = 0;
    // The key is already open, so failing to store the cleared count does not keep the user out.
    try {
        write();
    } catch (const WriteError&) {
    }
    return {Try::Outcome::Opened, std::move(key), milliseconds(0)};
}

// sodium_memcmp takes the same time wherever the bytes differ. Both sides have kCheckSize bytes:
// create() and read() see to that for the stored one.
bool KeyFile::holds(const DataKey& key) const
{
    const QByteArray check = keyCheck(key);
    return sodium_memcmp(check.constData(), m_keyCheck.constData(), kCheckSize) == 0;
}

// The data key itself stays the same, so whatever it encrypts and the keychain wrap remain valid.
void KeyFile::changePasscode(const DataKey& key, const QString& passcode, PasscodeHashing hashing)
{
    if (const QString problem = passcodeProblem(passcode); !problem.isEmpty())
        throw std::invalid_argument(problem.toStdString());
    // Wrapping a foreign key would leave a file whose new passcode opens a key that unlock() then
    // rejects.
    if (!holds(key)) throw std::invalid_argument("not the key this file wraps");
    KeyFile changed = *this;
    changed.m_hashing = hashing;
    changed.m_salt = randomBytes(kSaltSize);
    changed.m_passcodeWrap = wrap(key, passcodeKey(passcode, changed.m_salt, hashing),
                                  associated("passcode", m_account));
    changed.m_wrongTries = 0;
    changed.m_lastWrongAt = 0;
    // Written first: if this throws, the object still matches the old file and the old passcode.
    changed.write();
    *this = std::move(changed);
}

// The secret serves as the wrapping key directly, without Argon2id: 32 random bytes cannot be
// guessed as a passcode can. An earlier keychain wrap is replaced, so its secret no longer opens
// this file.
QString KeyFile::addKeychainWrap(const DataKey& key)
{
    if (!holds(key)) throw std::invalid_argument("not the key this file wraps");
    Secret secret(kWrapKeySize);
    randombytes_buf(secret.data(), secret.size());
    KeyFile changed = *this;
    changed.m_keychainWrap = wrap(key, secret, associated("keychain", m_account));
    changed.write();
    *this = std::move(changed);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(secret.data()), qsizetype(secret.size()))
            .toBase64());
}

// Needs no key, as the passcode's wrap remains and still opens the file.
void KeyFile::removeKeychainWrap()
{
    KeyFile changed = *this;
    changed.m_keychainWrap.clear();
    changed.write();
    *this = std::move(changed);
}

// Tries are neither counted nor delayed here, unlike in unlock(), since the secret is random.
DataKeyPtr KeyFile::unlockWithKeychain(const QString& secret) const
{
    if (m_keychainWrap.isEmpty()) return nullptr;
    QByteArray text = secret.toLatin1();
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    sodium_memzero(text.data(), std::size_t(text.size()));
    // The copy below takes exactly kWrapKeySize bytes, so any other length must end here.
    if (!decoded || std::size_t(decoded.decoded.size()) != kWrapKeySize) return nullptr;
    Secret wrapKey(kWrapKeySize);
    std::memcpy(wrapKey.data(), decoded.decoded.constData(), kWrapKeySize);
    sodium_memzero(decoded.decoded.data(), kWrapKeySize);
    DataKeyPtr key = unwrap(m_keychainWrap, wrapKey, associated("keychain", m_account));
    if (key && !holds(*key)) return nullptr;
    return key;
}

} // namespace velloria
