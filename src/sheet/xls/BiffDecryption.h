// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace varnel::sheet {

// RC4, which OpenSSL 3 keeps only in its legacy provider; the workbook ciphers need a few
// lines of it.
class Rc4
{
public:
    explicit Rc4(QByteArrayView key);
    // XORs the next count bytes of the key stream into data.
    void apply(char* data, qsizetype count);
    // Consumes count bytes of the key stream.
    void discard(qsizetype count);

private:
    quint8 next();
    quint8 m_state[256];
    quint8 m_i = 0;
    quint8 m_j = 0;
};

// The FILEPASS schemes of Excel 97-2003 workbooks that take a password: the RC4 of BIFF8
// (MD5) and its CryptoAPI variant (SHA-1). Excel and LibreOffice encrypt a workbook whose
// structure is protected with the fixed password "VelvetSweatshop" and reopen it without
// asking, which is why a reader must decrypt such files on its own.
class BiffDecryptor
{
public:
    static constexpr char16_t defaultPassword[] = u"VelvetSweatshop";

    // Parses a BIFF8 FILEPASS record's data. Throws varnel::Error of kind Encrypted for the
    // schemes that cannot be read (XOR obfuscation, AES, unknown ones) and of kind Damaged
    // when the record is cut short.
    explicit BiffDecryptor(QByteArrayView filePass);

    // Derives the key from the password and checks it against the file's verifier.
    bool setPassword(const QString& password);

    // Decrypts in place the records of a workbook stream from offset `from` (the first
    // record after FILEPASS) to its end. Record headers are stored in clear, and so are the
    // records the format leaves unencrypted; the key stream runs over the stream's absolute
    // offsets and is keyed anew every 1024 bytes.
    void decryptStream(QByteArray& stream, qsizetype from) const;

private:
    enum class Scheme { Rc4, CryptoApi };
    QByteArray blockKey(quint32 block) const;

    Scheme m_scheme = Scheme::Rc4;
    QByteArray m_salt;
    QByteArray m_verifier;
    QByteArray m_verifierHash;
    int m_keyBits = 128;
    QByteArray m_baseHash; // what the block keys are derived from, once the password is set
};

} // namespace varnel::sheet
