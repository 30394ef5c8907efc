// SPDX-License-Identifier: GPL-3.0-or-later
#include "MailConnection.h"

#include "MailErrors.h"
#include "MailSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

#include <algorithm>

namespace varnel::mail {
namespace {

// Opens one TLS link, then reads and writes protocol lines on it with blocking calls that still
// let the event loop run. Each wait is a loop that checks the socket, checks the time left, waits
// for a slice and calls keepEventsFlowing(). Because events may close or replace the link
// meanwhile, open() and close() bump m_generation and a wait compares it with the value it started
// with. m_linkUp separates a link dropped on this side from one the server closed, whose buffered
// lines can still be read. open() must succeed before lines are read or written.
QString seconds(int ms)
{
    // Written for a Portuguese sentence: a decimal comma.
    return ms % 1000 == 0 ? QString::number(ms / 1000)
                          : QString::number(ms / 1000.0, 'f', 1).replace(u'.', u',');
}

QList<QSslCertificate> loadExtraCertificates(const QString& path)
{
    const QFileInfo info(path);
    // Tested separately because fromPath() returns an empty list both for an unreadable file and
    // for one without certificates, and the two get different messages.
    if (!info.isFile() || !info.isReadable())
        throw MailTlsError(
            QStringLiteral("O arquivo de certificados confiáveis adicionais \"%1\" não pode ser lido.")
                .arg(path));
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(path, QSsl::Pem);
    if (certificates.isEmpty())
        throw MailTlsError(QStringLiteral("O arquivo de certificados confiáveis adicionais \"%1\" não contém "
                                          "nenhum certificado PEM.")
                               .arg(path));
    return certificates;
}

QString handshakeErrorText(const QSslSocket& socket)
{
    QStringList reasons;
    for (const QSslError& error : socket.sslHandshakeErrors())
        reasons << error.errorString();
    // Several certificates of a chain can fail for the same reason, which is then shown once. With
    // no certificate errors at all, the socket's general error text is used.
    reasons.removeDuplicates();
    return reasons.isEmpty() ? socket.errorString() : reasons.join(QStringLiteral("; "));
}

} // namespace

ConnectionOptions ConnectionOptions::fromSettings(const MailSettings& settings)
{
    // connectTimeoutMs is not taken from the settings and keeps its default of 120000.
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
    // Also true while open() is still connecting or shaking hands, so a second open() called from
    // an event in that time is refused.
    return m_socket && m_socket->state() != QAbstractSocket::UnconnectedState;
}

void MailConnection::close()
{
    // The bump tells a wait further up the call stack that its link is gone. The socket object is
    // kept and replaced by the next open().
    ++m_generation;
    drop();
}

void MailConnection::drop()
{
    // Bytes the system already holds still go out after the close: only what is left in
    // the socket's own buffers is lost.
    if (m_writing && m_socket)
        m_lastWriteLeft = m_socket->bytesToWrite() == 0 && m_socket->encryptedBytesToWrite() == 0;
    m_linkUp = false;
    if (m_socket)
        m_socket->abort();
}

void MailConnection::requireLink() const
{
    // Closed here (or never opened) rather than by the server: there is nothing to wait on.
    if (!m_socket || !m_linkUp)
        throw MailConnectionLost(QStringLiteral("Não há conexão com um servidor de e-mail."));
}

void MailConnection::sayGoodbyeAndClose(const QByteArray& farewell)
{
    // isOpen() is false for a link the server closed, yet m_linkUp may still be set; close()
    // clears it.
    if (!isOpen()) {
        close(); // a link the server closed is closed here too
        return;
    }
    try {
        // Waits for the bytes to leave, up to the reply time-out, because the abort in close()
        // would discard what is still buffered.
        writeLine(farewell);
    } catch (const MailError&) {
        // The session is over either way; a link that already broke needs only closing.
    }
    close();
}

void MailConnection::open(const QString& host, quint16 port)
{
    if (isOpen())
        throw MailError(
            QStringLiteral("Já há uma conexão de e-mail aberta; só uma conexão pode ficar aberta por vez."));
    if (!QSslSocket::supportsSsl())
        throw MailConnectError(QStringLiteral(
            "Conexões seguras não estão disponíveis: a biblioteca OpenSSL não pôde ser carregada."));

    // A copy of the default configuration: the extra certificates are added to its trusted ones,
    // for this socket alone.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (!m_options.extraCaCertificatesFile.isEmpty())
        configuration.addCaCertificates(loadExtraCertificates(m_options.extraCaCertificatesFile));
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration.setProtocol(QSsl::SecureProtocols);

    // Bumped once the checks above have passed, so a refused open() does not disturb a wait
    // already running on the current link.
    ++m_generation;
    const quint64 generation = m_generation;
    // Stays false until the handshake is done; a readLine() or writeLine() called from an event
    // before then is turned away by requireLink().
    m_linkUp = false;
    m_peer = QStringLiteral("%1:%2").arg(host).arg(port);
    m_socket = std::make_unique<QSslSocket>();
    m_socket->setSslConfiguration(configuration);
    m_socket->connectToHostEncrypted(host, port); // the host name is also the name verified

    // The connect time-out covers the TCP connection alone. Once it stands, the handshake
    // is a wait for the server's answer and gets the reply time-out: a server that accepts
    // and then stays silent is given up on as soon as any other silent reply would be.
    QElapsedTimer clock;
    clock.start();
    bool tcpConnected = false;
    while (!m_socket->isEncrypted()) {
        // connectToHostEncrypted() leaves the unconnected state at once, so finding it here means
        // the attempt has failed.
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            failConnect(host, port);
        if (!tcpConnected && m_socket->state() == QAbstractSocket::ConnectedState) {
            tcpConnected = true;
            // The handshake gets its full allowance: with a limit of 60000 ms and 100 ms spent on
            // TCP, 60000 remain rather than 59900.
            clock.restart();
        }
        const int limitMs = tcpConnected ? m_options.replyTimeoutMs : m_options.connectTimeoutMs;
        const qint64 remaining = limitMs - clock.elapsed();
        if (remaining <= 0) {
            drop();
            if (tcpConnected)
                throw MailTimeoutError(
                    QStringLiteral("O servidor %1 não concluiu a conexão segura em %2 segundos.")
                        .arg(m_peer, seconds(limitMs)));
            throw MailTimeoutError(QStringLiteral("Não foi possível conectar a %1 em %2 segundos.")
                                       .arg(m_peer, seconds(limitMs)));
        }
        m_socket->waitForEncrypted(
            int(std::min<qint64>(tcpConnected ? waitSliceMs : connectSliceMs, remaining)));
        keepEventsFlowing(generation);
    }
    // Set last, after keepEventsFlowing() has confirmed that no event closed this attempt.
    m_linkUp = true;
}

void MailConnection::failConnect(const QString& host, quint16 port)
{
    // No drop() is needed: open() calls this once the socket is already unconnected.
    const QSslSocket& socket = *m_socket;
    switch (socket.error()) {
    case QAbstractSocket::HostNotFoundError:
        throw MailConnectError(QStringLiteral("Servidor não encontrado: %1.").arg(host));
    case QAbstractSocket::ConnectionRefusedError:
        throw MailConnectError(QStringLiteral("%1 recusou a conexão (porta %2).").arg(host).arg(port));
    case QAbstractSocket::SslHandshakeFailedError:
        throw MailTlsError(
            QStringLiteral("A conexão segura com %1 falhou: %2").arg(m_peer, handshakeErrorText(socket)));
    // A refused TCP connection has its own case above, so a close by the server is reported as a
    // TLS failure.
    case QAbstractSocket::RemoteHostClosedError:
        throw MailTlsError(
            QStringLiteral("%1 fechou a conexão durante o estabelecimento da conexão segura.").arg(m_peer));
    default:
        throw MailConnectError(
            QStringLiteral("Não foi possível conectar a %1: %2").arg(m_peer, socket.errorString()));
    }
}

void MailConnection::keepEventsFlowing(quint64 generation)
{
    QCoreApplication::processEvents();
    // Testing isOpen() would not do: if a handler calls close() and open(), generation 3 becomes 5
    // and a link is open, but not the one being waited on. The throw leaves that new link
    // untouched.
    if (generation != m_generation || !m_socket)
        throw MailConnectionLost(
            QStringLiteral("A conexão com %1 foi fechada durante a espera.").arg(m_peer));
}

QByteArray MailConnection::readLine()
{
    // A link the server closed meanwhile still yields what it sent before, then says so.
    requireLink();
    const quint64 generation = m_generation;
    // One clock for the whole line: a server sending a byte now and then does not extend the
    // time-out.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Complete lines are taken before the state and the time are checked, so replies that
        // arrived before the server hung up are still delivered.
        if (m_socket->canReadLine()) {
            // The limit of 65536 bytes plus 3 leaves room for a line of full length with its CR
            // LF.
            QByteArray line = m_socket->readLine(maxLineLength + 3);
            if (line.endsWith('\n')) {
                line.chop(1);
                if (line.endsWith('\r'))
                    line.chop(1);
                return line;
            }
            // Only reached when the line is longer than any protocol allows.
            failLink(
                QStringLiteral("%1 enviou uma linha com mais de %2 bytes.").arg(m_peer).arg(maxLineLength));
        }
        // No line end has come yet; this stops a server that never sends one from filling memory.
        if (m_socket->bytesAvailable() > maxLineLength)
            failLink(
                QStringLiteral("%1 enviou uma linha com mais de %2 bytes.").arg(m_peer).arg(maxLineLength));
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            failLink(QStringLiteral("O servidor %1 fechou a conexão.").arg(m_peer));
        const qint64 remaining = m_options.replyTimeoutMs - clock.elapsed();
        if (remaining <= 0) {
            drop();
            throw MailTimeoutError(QStringLiteral("Sem resposta de %1 em %2 segundos.")
                                       .arg(m_peer, seconds(m_options.replyTimeoutMs)));
        }
        // The result is ignored because the next pass looks at the buffer, the state and the clock
        // itself.
        m_socket->waitForReadyRead(int(std::min<qint64>(waitSliceMs, remaining)));
        keepEventsFlowing(generation);
    }
}

void MailConnection::writeLine(const QByteArray& line)
{
    // Refused before anything is sent: the link stays open and lastWriteLeft() keeps its earlier
    // value.
    if (line.contains('\r') || line.contains('\n'))
        throw MailError(QStringLiteral("Uma linha de comando do protocolo não pode conter quebra de linha."));
    writeData(line + "\r\n");
}

void MailConnection::writeData(const QByteArray& data)
{
    // Reset before the checks that can throw, so a refused write does not report the success of an
    // earlier one.
    m_lastWriteLeft = false;
    requireLink();
    // The server may have hung up while the link sat idle (a user's prompt, a slow step).
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        failLink(QStringLiteral("O servidor %1 fechou a conexão.").arg(m_peer));
    const quint64 generation = m_generation;
    m_writing = true;
    // The guard clears m_writing on a throw too, but after drop() has run, which needs the flag to
    // record whether the bytes had left.
    const auto writingEnds = qScopeGuard([this] { m_writing = false; });
    if (m_socket->write(data) != data.size())
        failLink(QStringLiteral("Não foi possível enviar a %1: %2").arg(m_peer, m_socket->errorString()));
    QElapsedTimer clock;
    clock.start();
    // Data passes through two buffers, plain text first and then encrypted, so both must be empty
    // before it has left.
    while (m_socket->bytesToWrite() > 0 || m_socket->encryptedBytesToWrite() > 0) {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            failLink(QStringLiteral("O servidor %1 fechou a conexão.").arg(m_peer));
        // The limit covers the whole block of data, not each slice.
        const qint64 remaining = m_options.replyTimeoutMs - clock.elapsed();
        if (remaining <= 0) {
            drop();
            throw MailTimeoutError(QStringLiteral("%1 levou mais de %2 segundos para aceitar os dados.")
                                       .arg(m_peer, seconds(m_options.replyTimeoutMs)));
        }
        m_socket->waitForBytesWritten(int(std::min<qint64>(waitSliceMs, remaining)));
        keepEventsFlowing(generation);
    }
    m_lastWriteLeft = true;
}

void MailConnection::failLink(const QString& message)
{
    // Callers build `message` before this runs, so the socket's error text in it dates from before
    // the abort.
    drop();
    throw MailConnectionLost(message);
}

} // namespace varnel::mail
