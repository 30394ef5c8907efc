/*
 * Decrypts the records of a password-protected .xls stream in place, with an RC4 key that changes
 * every 1,024 bytes. The BiffDecryptor constructor takes the scheme, salt and verifier out of the
 * encryption record, setPassword() turns a password into a base hash and checks it against that
 * verifier, and decryptStream() walks the records. setPassword() must have returned true before
 * decryptStream() is called. The two schemes differ in their hashes and key lengths, but share the
 * verifier check and the walk.
 */
#include "sheet/xls/BiffDecryption.h"

#include "core/Errors.h"
#include "sheet/xls/ByteReading.h"

#include <QCryptographicHash>

#include <optional>
#include <utility>

namespace varnel::sheet {

namespace {

// Blocks count from the start of the stream, record headers included: offset 2,500 lies in block
// 2, 452 bytes in.
constexpr qsizetype blockSize = 1024;

// Records the format stores in clear even in an encrypted stream.
bool storedInClear(quint16 type)
{
    switch (type) {
    case 0x0809: // BOF
    case 0x002F: // FILEPASS
    case 0x0194: // USREXCL
    case 0x0195: // FILELOCK
    case 0x00E1: // INTERFACEHDR
    case 0x0196: // RRDINFO
    case 0x0138: // RRDHEAD
        return true;
    default:
        return false;
    }
}

[[noreturn]] void throwUnsupported(const QString& scheme)
{
    throw Error(QStringLiteral("A pasta de trabalho está protegida por senha (%1) e não pode ser lida; salve "
                               "uma cópia sem proteção e tente de novo")
                    .arg(scheme),
                ErrorKind::Encrypted);
}

QByteArray littleEndian32(quint32 value)
{
    // Low byte first, as the key hash expects: block 258 gives 02 01 00 00.
    QByteArray out(4, Qt::Uninitialized);
    qToLittleEndian(value, out.data());
    return out;
}

QByteArray utf16le(const QString& text)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

} // namespace

Rc4::Rc4(QByteArrayView key)
{
    // The state stays a permutation of 0 to 255, since it is only ever swapped. The key is
    // repeated over the 256 steps and must not be empty, or the remainder would divide by zero.
    for (int i = 0; i < 256; ++i)
        m_state[i] = quint8(i);
    quint8 j = 0;
    for (int i = 0; i < 256; ++i) {
        j = quint8(j + m_state[i] + quint8(key[i % key.size()]));
        std::swap(m_state[i], m_state[j]);
    }
}

quint8 Rc4::next()
{
    m_i = quint8(m_i + 1);
    m_j = quint8(m_j + m_state[m_i]);
    std::swap(m_state[m_i], m_state[m_j]);
    return m_state[quint8(m_state[m_i] + m_state[m_j])];
}

void Rc4::apply(char* data, qsizetype count)
{
    // XOR with the key stream, so each byte uses up one step and a later call carries on where
    // this one stopped.
    for (qsizetype k = 0; k < count; ++k)
        data[k] = char(quint8(data[k]) ^ next());
}

void Rc4::discard(qsizetype count)
{
    // RC4 cannot seek: skipped positions have to be generated all the same.
    for (qsizetype k = 0; k < count; ++k)
        next();
}

BiffDecryptor::BiffDecryptor(QByteArrayView filePass)
{
    if (filePass.size() < 2)
        throwDamaged(QStringLiteral("the encryption record is too short"));
    const quint16 type = readU16(filePass.data());
    if (type == 0)
        throwUnsupported(QStringLiteral("ofuscação XOR"));
    if (type != 1 || filePass.size() < 6)
        throwUnsupported(QStringLiteral("um tipo de criptografia desconhecido"));
    const quint16 major = readU16(filePass.data() + 2);
    const quint16 minor = readU16(filePass.data() + 4);
    const char* p = filePass.data() + 6;
    const qsizetype left = filePass.size() - 6;
    if (major == 1 && minor == 1) {
        // Salt, encrypted verifier and encrypted MD5 hash, 16 bytes each.
        if (left < 48)
            throwDamaged(QStringLiteral("the encryption record is too short"));
        m_scheme = Scheme::Rc4;
        m_salt = QByteArray(p, 16);
        m_verifier = QByteArray(p + 16, 16);
        m_verifierHash = QByteArray(p + 32, 16);
        return;
    }
    if (minor != 2 || major < 2 || major > 4)
        throwUnsupported(QStringLiteral("um tipo de criptografia desconhecido"));
    // CryptoAPI: flags, header size, header (flags, extra size, cipher, hash, key size, ...),
    // then the verifier (salt size, salt, verifier, hash size, hash).
    if (left < 8)
        throwDamaged(QStringLiteral("the encryption record is too short"));
    const quint32 headerSize = readU32(p + 4);
    // Added in 64 bits: a header size of 0xFFFFFFFF plus 8 would wrap to 7 in 32 bits and pass.
    if (headerSize < 32 || quint64(headerSize) + 8 > quint64(left))
        throwDamaged(QStringLiteral("the encryption record is too short"));
    const char* header = p + 8;
    const quint32 cipher = readU32(header + 8);
    const quint32 keyBits = readU32(header + 16);
    if (cipher != 0x6801) // CALG_RC4
        throwUnsupported(QStringLiteral("uma cifra que não é RC4"));
    m_keyBits = keyBits == 0 ? 40 : int(keyBits);
    // blockKey() cuts whole bytes from a 20-byte SHA-1 hash, hence the multiple of 8; 128 bits
    // take 16 of them.
    if (m_keyBits < 40 || m_keyBits > 128 || m_keyBits % 8 != 0)
        throwDamaged(QStringLiteral("the encryption key has an impossible size"));
    const char* verifier = header + headerSize;
    const qsizetype verifierBytes = left - 8 - qsizetype(headerSize);
    if (verifierBytes < 4 + 16 + 16 + 4 + 20 || readU32(verifier) != 16)
        throwDamaged(QStringLiteral("the encryption record is too short"));
    m_scheme = Scheme::CryptoApi;
    m_salt = QByteArray(verifier + 4, 16);
    m_verifier = QByteArray(verifier + 20, 16);
    const quint32 hashSize = readU32(verifier + 36);
    if (hashSize != 20)
        throwDamaged(QStringLiteral("the encryption verifier has an impossible size"));
    m_verifierHash = QByteArray(verifier + 40, 20);
}

bool BiffDecryptor::setPassword(const QString& password)
{
    const QByteArray secret = utf16le(password);
    if (m_scheme == Scheme::Rc4) {
        // Only 40 bits of the password's hash survive. Those 5 bytes and the 16 of salt, repeated
        // 16 times, make the 336 bytes hashed next.
        const QByteArray h0 = QCryptographicHash::hash(secret, QCryptographicHash::Md5).left(5);
        const QByteArray h1 = QCryptographicHash::hash((h0 + m_salt).repeated(16), QCryptographicHash::Md5);
        m_baseHash = h1.left(5);
    } else {
        m_baseHash = QCryptographicHash::hash(m_salt + secret, QCryptographicHash::Sha1);
    }
    Rc4 rc4(blockKey(0));
    // Copies, so that another password can be tried after a wrong one.
    QByteArray verifier = m_verifier;
    QByteArray hash = m_verifierHash;
    // Verifier and hash share one run of the key stream, so the verifier's 16 bytes must be
    // decrypted first.
    rc4.apply(verifier.data(), verifier.size());
    rc4.apply(hash.data(), hash.size());
    const auto algorithm = m_scheme == Scheme::Rc4 ? QCryptographicHash::Md5 : QCryptographicHash::Sha1;
    if (QCryptographicHash::hash(verifier, algorithm) != hash) {
        // Leaves no base hash from a wrong password for decryptStream() to use.
        m_baseHash.clear();
        return false;
    }
    return true;
}

QByteArray BiffDecryptor::blockKey(quint32 block) const
{
    if (m_scheme == Scheme::Rc4)
        return QCryptographicHash::hash(m_baseHash + littleEndian32(block), QCryptographicHash::Md5);
    QByteArray key = QCryptographicHash::hash(m_baseHash + littleEndian32(block), QCryptographicHash::Sha1)
                         .left(m_keyBits / 8);
    // The padding changes the key stream, because RC4 repeats the key by its length: 5 bytes alone
    // would give another state.
    if (m_keyBits == 40)
        key.append(QByteArray(11, '\0')); // a 40-bit key still fills 128 bits, the rest zero
    return key;
}

void BiffDecryptor::decryptStream(QByteArray& stream, qsizetype from) const
{
    Q_ASSERT(!m_baseHash.isEmpty());
    char* data = stream.data();
    const qsizetype size = stream.size();
    // Kept from one record to the next, so that records within a block do not each set up the key
    // again. This works because the walk only moves forward.
    std::optional<Rc4> rc4;
    qsizetype keyBlock = -1;
    qsizetype keyPosition = 0; // absolute offset of the next key-stream byte
    auto decrypt = [&](qsizetype begin, qsizetype end) {
        while (begin < end) {
            const qsizetype block = begin / blockSize;
            if (block != keyBlock) {
                rc4.emplace(blockKey(quint32(block)));
                keyBlock = block;
                keyPosition = block * blockSize;
            }
            // Steps over what was not decrypted since the last call: headers, clear records and
            // the clear start of a BOUNDSHEET.
            rc4->discard(begin - keyPosition);
            // A body that crosses a block boundary is split: 100 bytes at offset 1,004 take 20
            // from block 0 and 80 from block 1.
            const qsizetype stop = std::min(end, (block + 1) * blockSize);
            rc4->apply(data + begin, stop - begin);
            keyPosition = stop;
            begin = stop;
        }
    };
    qsizetype pos = from;
    while (pos + 4 <= size) {
        const quint16 type = readU16(data + pos);
        const qsizetype length = readU16(data + pos + 2);
        const qsizetype begin = pos + 4;
        // A record that claims more than is left is decrypted as far as the stream goes, and the
        // walk then ends.
        const qsizetype end = std::min(begin + length, size);
        if (type == 0x0085) // BOUNDSHEET: the offset of the sheet stays in clear
            decrypt(std::min(begin + 4, end), end);
        else if (!storedInClear(type))
            decrypt(begin, end);
        pos = begin + length;
    }
}

} // namespace varnel::sheet
