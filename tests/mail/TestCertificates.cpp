// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestCertificates.h"

#include <QFile>
#include <QProcess>

namespace varnel::mail::test {

// Builds the TLS test material by running the openssl command as a child process inside the
// temporary folder, so the file names passed to it are relative to that folder. The two CAs come
// first, because signing a server certificate reads its CA's .pem and .key from there. Every step
// returns a bool and the steps are chained with &&, so the first failure ends the work and its
// reason stays in *error.
bool TestCertificates::run(const QStringList& arguments, QString* error) const
{
    QProcess openssl;
    openssl.setWorkingDirectory(m_dir.path());
    // openssl writes its diagnostics to stderr; merging the channels lets readAll() below put them
    // into the error text.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    // Also false when the program could not be started, not only after 30 s.
    if (!openssl.waitForFinished(30000)) {
        openssl.kill();
        openssl.waitForFinished(5000);
        *error = QStringLiteral("openssl did not run: %1").arg(openssl.errorString());
        return false;
    }
    // After a crash the exit code means nothing, so the exit status is tested first.
    if (openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        *error = QStringLiteral("openssl %1 failed: %2")
                     .arg(arguments.join(u' '), QString::fromLocal8Bit(openssl.readAll()));
        return false;
    }
    return true;
}

bool TestCertificates::makeCa(const QString& name, const QString& subject, QString* error) const
{
    // -nodes leaves the key unencrypted; otherwise openssl would ask for a passphrase.
    return run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", name + ".key", "-out", name + ".pem", "-days", "2", "-subj", subject, "-addext",
                "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
               error);
}

bool TestCertificates::makeServer(const QString& name, const QString& ca, const QString& subjectAltName,
                                  QString* error) const
{
    QFile extensions(m_dir.filePath(name + ".ext"));
    if (!extensions.open(QIODevice::WriteOnly)) {
        *error = extensions.errorString();
        return false;
    }
    extensions.write("basicConstraints=CA:FALSE\n"
                     "keyUsage=critical,digitalSignature,keyEncipherment\n"
                     "extendedKeyUsage=serverAuth\n"
                     "subjectAltName=" +
                     subjectAltName.toLatin1() + "\n");
    // Closing flushes the buffered text before openssl reads the file.
    extensions.close();
    return run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name},
               error) &&
           run({"x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
                "-CAcreateserial", "-days", "2", "-out", name + ".pem", "-extfile", name + ".ext"},
               error);
}

bool TestCertificates::generate(QString* error)
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder: %1").arg(m_dir.errorString());
        return false;
    }
    // "untrusted" has the same names as "localhost", so only its issuer can make verification
    // fail.
    return makeCa("ca", "/CN=Varnel Test CA", error) && makeCa("rogue-ca", "/CN=Untrusted Test CA", error) &&
           makeServer("localhost", "ca", "DNS:localhost,IP:127.0.0.1", error) &&
           makeServer("other", "ca", "DNS:mail.other.invalid", error) &&
           makeServer("untrusted", "rogue-ca", "DNS:localhost,IP:127.0.0.1", error);
}

} // namespace varnel::mail::test
