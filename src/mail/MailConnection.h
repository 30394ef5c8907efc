// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QSslSocket;

namespace varnel::mail {

struct MailSettings;

struct ConnectionOptions
{
    int connectTimeoutMs = 120000;   // the TCP connection alone
    int replyTimeoutMs = 60000;      // the TLS handshake, and each wait for a line of the server
    QString extraCaCertificatesFile; // optional PEM trusted beside the system roots

    static ConnectionOptions fromSettings(const MailSettings& settings);
};

// The one TLS link shared by the SMTP and the POP3 client: implicit TLS (encrypted from
// the first byte), the server's certificate verified against the system roots (plus the
// optional extra PEM) and the host name; verification is never turned off.
//
// Every wait is cut into slices (connectSliceMs while connecting, waitSliceMs otherwise)
// and pending events are processed between slices, so the windows keep repainting and
// taking input while a command waits. Code running from those events may call close();
// the wait then ends with MailConnectionLost.
//
// Any failure of the link (time-out, drop, TLS) closes it before the error is thrown, so
// a new open() works at once.
class MailConnection
{
public:
    static constexpr int connectSliceMs = 125;
    static constexpr int waitSliceMs = 250;
    static constexpr int maxLineLength = 64 * 1024;

    explicit MailConnection(ConnectionOptions options = {});
    ~MailConnection();
    MailConnection(const MailConnection&) = delete;
    MailConnection& operator=(const MailConnection&) = delete;

    // Takes effect at the next open().
    void setOptions(ConnectionOptions options);
    const ConnectionOptions& options() const { return m_options; }

    // Throws MailError when already open (one connection at a time), MailConnectError,
    // MailTlsError or MailTimeoutError (TCP not connected within connectTimeoutMs, or the
    // TLS handshake not completed within replyTimeoutMs after that).
    void open(const QString& host, quint16 port);
    // One line of the server without its CR LF. Throws MailTimeoutError or
    // MailConnectionLost (closing the link); a server that closed the link is said to have
    // closed it.
    QByteArray readLine();
    // Sends the line and CR LF; refuses a line holding CR or LF (it would be two commands).
    void writeLine(const QByteArray& line);
    // Sends bytes as they are and waits until they have left (message data).
    void writeData(const QByteArray& data);
    // Whether all the bytes of the last writeData() had left this program when it ended,
    // even when it ended by a close or a failure: the server may then have them all.
    bool lastWriteLeft() const { return m_lastWriteLeft; }
    // Closes at once, without a TLS goodbye; harmless when not open.
    void close();
    // Ends a session: writes the protocol's farewell without waiting for its reply, then
    // closes. A link that already broke is only closed. Harmless when not open.
    void sayGoodbyeAndClose(const QByteArray& farewell);
    bool isOpen() const;

private:
    [[noreturn]] void failConnect(const QString& host, quint16 port);
    [[noreturn]] void failLink(const QString& message);
    // Aborts the link from this side (a close, a failure, a time-out).
    void drop();
    // Throws MailConnectionLost unless a link was opened and not dropped here since; one the
    // server closed passes, and the wait or write on it reports the server's close.
    void requireLink() const;
    // Lets pending events run between two slices of a wait; throws when they closed or
    // replaced this connection meanwhile.
    void keepEventsFlowing(quint64 generation);

    ConnectionOptions m_options;
    std::unique_ptr<QSslSocket> m_socket;
    QString m_peer;           // "host:port" for messages
    quint64 m_generation = 0; // bumped by open() and close()
    bool m_linkUp = false;    // opened, and not dropped here since
    bool m_writing = false;   // a writeData() is under way
    bool m_lastWriteLeft = false;
};

} // namespace varnel::mail
