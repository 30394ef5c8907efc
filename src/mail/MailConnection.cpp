#include "MailConnection.h"

#include "MailErrors.h"
#include "MailSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

#include <algorithm>

namespace varnel::mail {
namespace {

QString seconds(int ms)
{
    return ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(ms / 1000.0, 'f', 1);
}

QList<QSslCertificate> loadExtraCertificates(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        throw MailTlsError(
            QStringLiteral("The file of extra trusted certificates \"%1\" cannot be read.").arg(path));
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(path, QSsl::Pem);
    if (certificates.isEmpty())
        throw MailTlsError(
            QStringLiteral("The file of extra trusted certificates \"%1\" holds no PEM certificate.")
                .arg(path));
    return certificates;
}

QString handshakeErrorText(const QSslSocket& socket)
{
    QStringList reasons;
    for (const QSslError& error : socket.sslHandshakeErrors())
        reasons << error.errorString();
    reasons.removeDuplicates();
    return reasons.isEmpty() ? socket.errorString() : reasons.join(QStringLiteral("; "));
}

} // namespace

ConnectionOptions ConnectionOptions::fromSettings(const MailSettings& settings)
{
    ConnectionOptions options;
    options.replyTimeoutMs = settings.replyTimeoutMs;
    options.extraCaCertificatesFile = settings.extraCaCertificatesFile;
    return options;
}

MailConnection::MailConnection(ConnectionOptions options) : m_options(std::move(options)) {}

MailConnection::~MailConnection()
{
    if (m_socket)
        m_socket->abort();
}

void MailConnection::setOptions(ConnectionOptions options)
{
    m_options = std::move(options);
}

bool MailConnection::isOpen() const
{
    return m_socket && m_socket->state() != QAbstractSocket::UnconnectedState;
}

void MailConnection::close()
{
    ++m_generation;
    if (m_socket)
        m_socket->abort();
}

void MailConnection::sayGoodbyeAndClose(const QByteArray& farewell)
{
    if (!isOpen())
        return;
    try {
        writeLine(farewell);
    } catch (const MailError&) {
        // The session is over either way; a link that already broke needs only closing.
    }
    close();
}

void MailConnection::open(const QString& host, quint16 port)
{
    if (isOpen())
        throw MailError(QStringLiteral("A mail connection is already open; only one connection at a time."));
    if (!QSslSocket::supportsSsl())
        throw MailConnectError(
            QStringLiteral("Secure connections are not available: the OpenSSL library could not be loaded."));

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (!m_options.extraCaCertificatesFile.isEmpty())
        configuration.addCaCertificates(loadExtraCertificates(m_options.extraCaCertificatesFile));
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration.setProtocol(QSsl::SecureProtocols);

    ++m_generation;
    const quint64 generation = m_generation;
    m_peer = QStringLiteral("%1:%2").arg(host).arg(port);
    m_socket = std::make_unique<QSslSocket>();
    m_socket->setSslConfiguration(configuration);
    m_socket->connectToHostEncrypted(host, port); // the host name is also the name verified

    QElapsedTimer clock;
    clock.start();
    while (!m_socket->isEncrypted()) {
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            failConnect(host, port);
        const qint64 remaining = m_options.connectTimeoutMs - clock.elapsed();
        if (remaining <= 0) {
            m_socket->abort();
            throw MailTimeoutError(QStringLiteral("Could not connect to %1 within %2 seconds.")
                                       .arg(m_peer, seconds(m_options.connectTimeoutMs)));
        }
        m_socket->waitForEncrypted(int(std::min<qint64>(connectSliceMs, remaining)));
        keepEventsFlowing(generation);
    }
}

void MailConnection::failConnect(const QString& host, quint16 port)
{
    const QSslSocket& socket = *m_socket;
    switch (socket.error()) {
    case QAbstractSocket::HostNotFoundError:
        throw MailConnectError(QStringLiteral("Host not found: %1.").arg(host));
    case QAbstractSocket::ConnectionRefusedError:
        throw MailConnectError(QStringLiteral("Connection refused by %1 (port %2).").arg(host).arg(port));
    case QAbstractSocket::SslHandshakeFailedError:
        throw MailTlsError(
            QStringLiteral("Secure connection to %1 failed: %2").arg(m_peer, handshakeErrorText(socket)));
    case QAbstractSocket::RemoteHostClosedError:
        throw MailTlsError(
            QStringLiteral("%1 closed the connection during the secure handshake.").arg(m_peer));
    default:
        throw MailConnectError(
            QStringLiteral("Could not connect to %1: %2").arg(m_peer, socket.errorString()));
    }
}

void MailConnection::keepEventsFlowing(quint64 generation)
{
    QCoreApplication::processEvents();
    if (generation != m_generation || !m_socket)
        throw MailConnectionLost(
            QStringLiteral("The connection to %1 was closed while waiting.").arg(m_peer));
}

QByteArray MailConnection::readLine()
{
    if (!isOpen())
        throw MailConnectionLost(QStringLiteral("Not connected to a mail server."));
    const quint64 generation = m_generation;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (m_socket->canReadLine()) {
            QByteArray line = m_socket->readLine(maxLineLength + 3);
            if (line.endsWith('\n')) {
                line.chop(1);
                if (line.endsWith('\r'))
                    line.chop(1);
                return line;
            }
            // Only reached when the line is longer than any protocol allows.
            failLink(QStringLiteral("%1 sent a line longer than %2 bytes.").arg(m_peer).arg(maxLineLength));
        }
        if (m_socket->bytesAvailable() > maxLineLength)
            failLink(QStringLiteral("%1 sent a line longer than %2 bytes.").arg(m_peer).arg(maxLineLength));
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            failLink(QStringLiteral("The server %1 closed the connection.").arg(m_peer));
        const qint64 remaining = m_options.replyTimeoutMs - clock.elapsed();
        if (remaining <= 0) {
            m_socket->abort();
            throw MailTimeoutError(QStringLiteral("No reply from %1 within %2 seconds.")
                                       .arg(m_peer, seconds(m_options.replyTimeoutMs)));
        }
        m_socket->waitForReadyRead(int(std::min<qint64>(waitSliceMs, remaining)));
        keepEventsFlowing(generation);
    }
}

void MailConnection::writeLine(const QByteArray& line)
{
    if (line.contains('\r') || line.contains('\n'))
        throw MailError(QStringLiteral("A protocol line may not hold a line break."));
    writeData(line + "\r\n");
}

void MailConnection::writeData(const QByteArray& data)
{
    if (!isOpen())
        throw MailConnectionLost(QStringLiteral("Not connected to a mail server."));
    const quint64 generation = m_generation;
    if (m_socket->write(data) != data.size())
        failLink(QStringLiteral("Could not send to %1: %2").arg(m_peer, m_socket->errorString()));
    QElapsedTimer clock;
    clock.start();
    while (m_socket->bytesToWrite() > 0 || m_socket->encryptedBytesToWrite() > 0) {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            failLink(QStringLiteral("The server %1 closed the connection.").arg(m_peer));
        const qint64 remaining = m_options.replyTimeoutMs - clock.elapsed();
        if (remaining <= 0) {
            m_socket->abort();
            throw MailTimeoutError(QStringLiteral("%1 took more than %2 seconds to accept the data.")
                                       .arg(m_peer, seconds(m_options.replyTimeoutMs)));
        }
        m_socket->waitForBytesWritten(int(std::min<qint64>(waitSliceMs, remaining)));
        keepEventsFlowing(generation);
    }
}

void MailConnection::failLink(const QString& message)
{
    m_socket->abort();
    throw MailConnectionLost(message);
}

} // namespace varnel::mail
