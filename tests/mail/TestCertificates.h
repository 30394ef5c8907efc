// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QTemporaryDir>

namespace varnel::mail::test {

// A server's certificate and private key, PEM files.
struct ServerIdentity
{
    QString certificateFile;
    QString keyFile;
};

// Throwaway TLS material made with the openssl command into a temporary folder:
// a test CA, and server certificates signed by it or by a CA nobody trusts.
class TestCertificates
{
public:
    // Runs openssl; false (with the reason in *error) when it is missing or fails.
    bool generate(QString* error);

    // The test CA's certificate: the extra trusted root a client is given.
    QString caFile() const { return path("ca.pem"); }
    // Signed by the test CA, for DNS:localhost and IP:127.0.0.1.
    ServerIdentity localhost() const { return {path("localhost.pem"), path("localhost.key")}; }
    // Signed by the test CA, but for another host name only.
    ServerIdentity otherHost() const { return {path("other.pem"), path("other.key")}; }
    // For localhost, but signed by a CA that no client trusts.
    ServerIdentity untrusted() const { return {path("untrusted.pem"), path("untrusted.key")}; }

    QString directory() const { return m_dir.path(); }

private:
    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
    bool run(const QStringList& arguments, QString* error) const;
    bool makeCa(const QString& name, const QString& subject, QString* error) const;
    bool makeServer(const QString& name, const QString& ca, const QString& subjectAltName,
                    QString* error) const;

    QTemporaryDir m_dir;
};

} // namespace varnel::mail::test
