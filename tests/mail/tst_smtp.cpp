// SPDX-License-Identifier: GPL-3.0-or-later
// The SMTP client over the shared TLS connection, against an aiosmtpd server on
// 127.0.0.1 with a throwaway CA. The server decodes what it receives with Python's email
// package, so encodings are checked by an independent reader.

#include "mail/MailConnection.h"
#include "mail/MailErrors.h"
#include "mail/MailMessage.h"
#include "mail/SmtpClient.h"
#include "RefusingPort.h"
#include "SmtpTestServer.h"
#include "TestCertificates.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace varnel::mail;
using varnel::mail::test::RefusingPort;
using varnel::mail::test::ServerIdentity;
using varnel::mail::test::SmtpTestServer;
using varnel::mail::test::TestCertificates;

namespace {

const QString beginMarker =
    QStringLiteral("--------------------------  INÍCIO DA MENSAGEM  -------------------------------");
const QString endMarker =
    QStringLiteral("--------------------------  TÉRMINO DA MENSAGEM  -------------------------------");

QStringList toStringList(const QJsonValue& value)
{
    QStringList out;
    for (const QJsonValue& item : value.toArray())
        out << item.toString();
    return out;
}

enum class Failure { Connect, Tls, Timeout, Lost, Reply };

// Nanoseconds this thread has spent ready to run but waiting for a processor, as the
// kernel counts them (/proc/thread-self/schedstat, second field); 0 where it does not say.
qint64 runQueueWaitNs()
{
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
    return fields.size() >= 2 ? fields[1].toLongLong() : 0;
}

// The time between two events of this thread, less the time it spent waiting for a
// processor: what the code under test made it wait, whatever else the machine is doing.
class OwnTime
{
public:
    void restart()
    {
        m_clock.start();
        m_queuedNs = runQueueWaitNs();
    }
    // Milliseconds since the last restart (which this call makes anew).
    qint64 lapMs()
    {
        const qint64 wallNs = m_clock.nsecsElapsed();
        const qint64 queuedNs = runQueueWaitNs() - m_queuedNs;
        restart();
        return (wallNs - queuedNs) / 1000000;
    }

private:
    QElapsedTimer m_clock;
    qint64 m_queuedNs = 0;
};

} // namespace

Q_DECLARE_METATYPE(SmtpTestServer::Mode)
Q_DECLARE_METATYPE(SmtpClient::Stage)
Q_DECLARE_METATYPE(Failure)

class TestSmtp : public QObject
{
    Q_OBJECT

private:
    TestCertificates m_certificates;
    std::unique_ptr<SmtpTestServer> m_server; // the well-behaved server most tests use

    ConnectionOptions options(int replyTimeoutMs = 10000, int connectTimeoutMs = 10000) const
    {
        ConnectionOptions o;
        o.extraCaCertificatesFile = m_certificates.caFile();
        o.replyTimeoutMs = replyTimeoutMs;
        o.connectTimeoutMs = connectTimeoutMs;
        return o;
    }

    std::unique_ptr<SmtpTestServer> startServer(SmtpTestServer::Options o)
    {
        auto server = std::make_unique<SmtpTestServer>(std::move(o));
        QString error;
        if (!server->start(&error))
            qFatal("%s", qPrintable(error));
        return server;
    }

    SmtpTestServer::Options serverOptions(SmtpTestServer::Mode mode = SmtpTestServer::Mode::Normal)
    {
        SmtpTestServer::Options o;
        o.identity = m_certificates.localhost();
        o.mode = mode;
        return o;
    }

    MailMessage simpleMessage() const
    {
        MailMessage m;
        m.fromName = QStringLiteral("Tester");
        m.fromAddress = QStringLiteral("sender@example.org");
        m.recipients = {QStringLiteral("author@example.org")};
        m.subject = QStringLiteral("Contato");
        m.bodyLines = {QStringLiteral("hello")};
        return m;
    }

    // Connects, logs in and sends through the well-behaved server; the number of stored
    // messages grows by one.
    void sendThroughGoodServer(MailConnection& connection, const MailMessage& message)
    {
        const qsizetype before = m_server->messages().size();
        SmtpClient client(connection);
        client.connectToServer(QStringLiteral("localhost"), m_server->port());
        client.authenticateLogin(m_server->options().user, m_server->options().password);
        client.send(message.fromAddress, message.recipients, composeMime(message));
        client.quit();
        QVERIFY(!connection.isOpen());
        QVERIFY(m_server->waitForMessages(int(before) + 1, 5000));
    }

    QJsonObject lastMessage() const
    {
        const QList<QJsonObject> all = m_server->messages();
        return all.isEmpty() ? QJsonObject() : all.last();
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_certificates.generate(&error), qPrintable(error));
        m_server = startServer(serverOptions());
    }

    void cleanupTestCase() { m_server.reset(); }

    void deliversMessage_data()
    {
        QTest::addColumn<QString>("fromName");
        QTest::addColumn<QString>("fromAddress");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QStringList>("body");

        QTest::newRow("plain ASCII") << "Orvaldi"
                                     << "orvaldi@example.org"
                                     << "Contato- Varnel 1.0 2007"
                                     << QStringList{"Orvaldi   orvaldi@example.org", beginMarker, "hello",
                                                    endMarker};
        QTest::newRow("accented name and subject")
            << QStringLiteral("João Gonçalves") << "joao@example.org"
            << QStringLiteral("Depressão por endogamia — ação")
            << QStringList{beginMarker, QStringLiteral("Olá, ção"), endMarker};
        QTest::newRow("lines starting with dots")
            << "Dot"
            << "dot@example.org"
            << "dots" << QStringList{".", ".leading dot", "..two dots", "middle . dot", ".", "last"};
        QTest::newRow("empty memo") << ""
                                    << ""
                                    << "" << QStringList{"   ", beginMarker, endMarker};
        QTest::newRow("long wrapped-free line")
            << "Long"
            << "long@example.org" << QString(120, QChar(u'é'))
            << QStringList{QString(300, QChar(u'a')) + QStringLiteral(" ção=") + QString(90, QChar(u'x')),
                           QStringLiteral("trailing space ")};
        QTest::newRow("name with specials") << QStringLiteral("Silva, J. \"Zé\"") << "z@example.org"
                                            << "=?not-encoded?=" << QStringList{"x"};
        // Would be read as "Ana" if it went out as it stands.
        QTest::newRow("name that looks like an encoded word") << "=?UTF-8?B?QW5h?="
                                                              << "ana@example.org"
                                                              << "Contato" << QStringList{"x"};
        // A From line over 998 characters is refused by the server ("500 Line too long").
        QTest::newRow("long ASCII name with blanks")
            << QStringList(150, QStringLiteral("Fulano")).join(u' ') << "fulano@example.org"
            << "Contato" << QStringList{"x"};
        QTest::newRow("long ASCII name with specials")
            << QStringList(120, QStringLiteral("J. Silva")).join(u' ') << "js@example.org"
            << "Contato" << QStringList{"x"};
        QTest::newRow("long accented name")
            << QStringLiteral("Conceição ") + QString(60, u'ç') << "c@example.org"
            << "Contato" << QStringList{"x"};
        QTest::newRow("long ASCII name without a blank") << QString(1100, u'a') << "a@example.org"
                                                         << "Contato" << QStringList{"x"};
    }

    void deliversMessage()
    {
        QFETCH(QString, fromName);
        QFETCH(QString, fromAddress);
        QFETCH(QString, subject);
        QFETCH(QStringList, body);

        MailMessage message;
        message.fromName = fromName;
        message.fromAddress = fromAddress;
        message.recipients = {QStringLiteral("author@example.org")};
        message.subject = subject;
        message.bodyLines = body;
        MailConnection connection(options());
        sendThroughGoodServer(connection, message);

        const QJsonObject got = lastMessage();
        QCOMPARE(toStringList(got["defects"]), QStringList());
        // aiosmtpd shows the empty (null) sender as "<>".
        QCOMPARE(got["mail_from"].toString(), fromAddress.isEmpty() ? QStringLiteral("<>") : fromAddress);
        QCOMPARE(toStringList(got["rcpt_tos"]), QStringList{"author@example.org"});
        QCOMPARE(toStringList(got["to"]), QStringList{"author@example.org"});
        const QByteArray raw = m_server->rawMessage(int(m_server->messages().size()) - 1);
        if (!fromName.isEmpty()) {
            QCOMPARE(got["from_name_rfc2047"].toString(), fromName);
            // Python's newer address parser keeps the blank between two encoded words (see the
            // server's script): it is asked only about a name sent in one encoded word or none.
            if (raw.left(raw.indexOf("\r\nTo: ")).count("=?UTF-8?B?") <= 1)
                QCOMPARE(got["from_name"].toString(), fromName);
        }
        QCOMPARE(got["from_address"].toString(), fromAddress);
        QCOMPARE(got["subject"].toString(), subject);
        QCOMPARE(got["mime_version"].toString(), QStringLiteral("1.0"));
        for (const QByteArray& line : raw.split('\n'))
            QVERIFY2(line.size() <= 999, qPrintable(QString::number(line.size()))); // 998 and the CR
        QCOMPARE(got["content_type"].toString(), QStringLiteral("text/plain"));
        QCOMPARE(got["text_charset"].toString(), QStringLiteral("utf-8"));
        QVERIFY(!got["date"].toString().isEmpty());
        QVERIFY(got["message_id"].toString().startsWith(u'<'));
        QCOMPARE(toStringList(got["body_lines"]), body);
    }

    void leadingDotsAreStuffedOnTheWire()
    {
        // The server undoes the doubling; the stored bytes show each dot line intact,
        // and the lone "." did not end the data early.
        MailMessage message = simpleMessage();
        message.bodyLines = {QStringLiteral("."), QStringLiteral(".x"), QStringLiteral("after")};
        MailConnection connection(options());
        sendThroughGoodServer(connection, message);
        const QByteArray raw = m_server->rawMessage(int(m_server->messages().size()) - 1);
        QVERIFY2(raw.contains("\r\n.\r\n.x\r\nafter"), raw.constData());
    }

    void deliversAttachments()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QByteArray binary;
        for (int i = 0; i < 256 * 3; ++i)
            binary += char(i % 256);
        const QList<std::pair<QString, QByteArray>> files{
            {QStringLiteral("dados.bin"), binary},
            {QStringLiteral("relatório de ação.txt"), QByteArray("linha 1\r\n.linha 2\n")},
            {QStringLiteral("vazio.dat"), QByteArray()},
            {QStringLiteral("a \"quoted\" name.txt"), QByteArray("q")},
        };
        MailMessage message = simpleMessage();
        message.bodyLines = {beginMarker, QStringLiteral("see the files"), endMarker};
        for (const auto& [name, data] : files) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(data);
            message.attachmentPaths << file.fileName();
        }
        MailConnection connection(options());
        sendThroughGoodServer(connection, message);

        const QJsonObject got = lastMessage();
        QCOMPARE(toStringList(got["defects"]), QStringList());
        QCOMPARE(got["content_type"].toString(), QStringLiteral("multipart/mixed"));
        QCOMPARE(toStringList(got["body_lines"]), message.bodyLines);
        const QJsonArray attachments = got["attachments"].toArray();
        QCOMPARE(attachments.size(), files.size());
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QJsonObject part = attachments[i].toObject();
            QCOMPARE(part["filename"].toString(), files[i].first);
            QCOMPARE(part["content_type"].toString(), QStringLiteral("application/octet-stream"));
            QCOMPARE(QByteArray::fromBase64(part["data_base64"].toString().toLatin1()), files[i].second);
        }
    }

    void deliversToEveryRecipient()
    {
        MailMessage message = simpleMessage();
        message.recipients = parseAddressList(QStringLiteral("a@example.org; \"B, b\" <b@example.org>"));
        MailConnection connection(options());
        sendThroughGoodServer(connection, message);
        QCOMPARE(toStringList(lastMessage()["rcpt_tos"]), (QStringList{"a@example.org", "b@example.org"}));
    }

    void verifiesAnIpAddressAgainstTheCertificate()
    {
        // The certificate names IP:127.0.0.1 as well; a connection by address passes.
        MailConnection connection(options());
        SmtpClient client(connection);
        client.connectToServer(QStringLiteral("127.0.0.1"), m_server->port());
        QVERIFY(connection.isOpen());
        client.quit();
        QVERIFY(!connection.isOpen());
    }

    void fallsBackToHelo()
    {
        // The old server knows only HELO; the client still gets connected, and the
        // server's refusal of AUTH after HELO comes back with its own text.
        const auto server = startServer(serverOptions(SmtpTestServer::Mode::HeloOnly));
        MailConnection connection(options());
        SmtpClient client(connection);
        client.connectToServer(QStringLiteral("localhost"), server->port());
        QVERIFY(connection.isOpen());
        try {
            client.authenticateLogin(server->options().user, server->options().password);
            QFAIL("AUTH after HELO was accepted");
        } catch (const MailReplyError& e) {
            QCOMPARE(e.code(), 500);
            // Not the password's fault: the program must not ask for another one.
            QVERIFY(!dynamic_cast<const MailAuthenticationError*>(&e));
        }
        QVERIFY(!connection.isOpen());
    }

    void wrongPasswordIsRefused()
    {
        const QString wrong = QStringLiteral("not-the-password");
        MailConnection connection(options());
        SmtpClient client(connection);
        client.connectToServer(QStringLiteral("localhost"), m_server->port());
        try {
            client.authenticateLogin(m_server->options().user, wrong);
            QFAIL("a wrong password was accepted");
        } catch (const MailAuthenticationError& e) {
            QCOMPARE(e.code(), 535);
            QVERIFY2(e.serverReply().startsWith(QStringLiteral("535")), qPrintable(e.serverReply()));
            QVERIFY2(e.message().startsWith(QStringLiteral("O servidor recusou a senha da conta de e-mail "
                                                           "tester")),
                     qPrintable(e.message()));
            QVERIFY(e.message().endsWith(QStringLiteral("\nResposta do servidor: ") + e.serverReply()));
            QVERIFY(!e.message().contains(wrong));
            QVERIFY(!e.message().contains(QString::fromLatin1(wrong.toUtf8().toBase64())));
        }
        QVERIFY(!connection.isOpen());
        sendThroughGoodServer(connection, simpleMessage());
    }

    // Each refusal says in Portuguese what was refused and keeps the server's line below it.
    // A refusal of the final "." is a verdict: the server did not take the message.
    void refusalsSayWhatWasRefused_data()
    {
        QTest::addColumn<QString>("refusedSender");
        QTest::addColumn<QString>("refusedRecipient");
        QTest::addColumn<QString>("dataReply");
        QTest::addColumn<bool>("longLine"); // the message holds a line of 1500 characters
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("explanation");
        QTest::addColumn<QString>("serverWords");
        QTest::addColumn<SmtpClient::Stage>("stage");

        using Stage = SmtpClient::Stage;
        QTest::newRow("sender") << "s@example.org" << "" << "" << false << 553
                                << "O servidor recusou o endereço do remetente, \"s@example.org\"."
                                << "Sender address rejected" << Stage::Envelope;
        QTest::newRow("recipient") << "" << "nobody@example.org" << "" << false << 550
                                   << "O servidor recusou o destinatário \"nobody@example.org\"."
                                   << "Recipient address rejected" << Stage::Envelope;
        QTest::newRow("message") << "" << "" << "554 5.7.1 Message content rejected" << false << 554
                                 << "O servidor recusou a mensagem." << "Message content rejected"
                                 << Stage::Refused;
        QTest::newRow("message, for now")
            << "" << "" << "451 4.7.1 Greylisted, try again later" << false << 451
            << "O servidor recusou a mensagem. O servidor indicou uma falha temporária: tente de novo mais "
               "tarde."
            << "Greylisted" << Stage::Refused;
        // aiosmtpd's own refusal: a line of the message is over the 998 characters SMTP allows.
        QTest::newRow("message with a long line")
            << "" << "" << "" << true << 500 << "O servidor recusou a mensagem." << "Line too long"
            << Stage::Refused;
    }

    void refusalsSayWhatWasRefused()
    {
        QFETCH(QString, refusedSender);
        QFETCH(QString, refusedRecipient);
        QFETCH(QString, dataReply);
        QFETCH(bool, longLine);
        QFETCH(int, code);
        QFETCH(QString, explanation);
        QFETCH(QString, serverWords);
        QFETCH(SmtpClient::Stage, stage);

        SmtpTestServer::Options o = serverOptions();
        if (!refusedSender.isEmpty())
            o.refusedSenders = {refusedSender};
        if (!refusedRecipient.isEmpty())
            o.refusedRecipients = {refusedRecipient};
        o.dataReply = dataReply;
        const auto server = startServer(o);
        MailConnection connection(options());
        SmtpClient client(connection);
        client.connectToServer(QStringLiteral("localhost"), server->port());
        client.authenticateLogin(o.user, o.password);
        QByteArray message = composeMime(simpleMessage());
        if (longLine)
            message += QByteArray(1500, 'x') + "\r\n";
        try {
            client.send(QStringLiteral("s@example.org"),
                        {QStringLiteral("author@example.org"), QStringLiteral("nobody@example.org")},
                        message);
            QFAIL("the refusal went unnoticed");
        } catch (const MailReplyError& e) {
            QCOMPARE(e.code(), code);
            QVERIFY2(e.serverReply().startsWith(QString::number(code)) && e.serverReply().contains(serverWords),
                     qPrintable(e.serverReply()));
            QCOMPARE(e.message(), explanation + QStringLiteral("\nResposta do servidor: ") + e.serverReply());
            QCOMPARE(client.stage(), stage);
        }
        client.quit();
        QVERIFY(!connection.isOpen());
        if (dataReply.isEmpty()) // the test server stores what it refuses with --data-reply only
            QCOMPARE(server->messages().size(), 0);
        sendThroughGoodServer(connection, simpleMessage());
    }

    void connectionFaults_data()
    {
        QTest::addColumn<int>("identity"); // 0 localhost, 1 other host, 2 untrusted CA, -1 no server
        QTest::addColumn<SmtpTestServer::Mode>("mode");
        QTest::addColumn<int>("replyTimeoutMs");
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("fragment");

        using Mode = SmtpTestServer::Mode;
        QTest::newRow("certificate for another host")
            << 1 << Mode::Normal << 10000 << Failure::Tls << "host name did not match";
        QTest::newRow("certificate from an untrusted CA")
            << 2 << Mode::Normal << 10000 << Failure::Tls << "issuer certificate";
        QTest::newRow("nothing listening")
            << -1 << Mode::Normal << 10000 << Failure::Connect << "recusou a conexão";
        QTest::newRow("server that never greets")
            << 0 << Mode::Silent << 600 << Failure::Timeout << "Sem resposta de localhost";
    }

    void connectionFaults()
    {
        QFETCH(int, identity);
        QFETCH(SmtpTestServer::Mode, mode);
        QFETCH(int, replyTimeoutMs);
        QFETCH(Failure, failure);
        QFETCH(QString, fragment);

        std::unique_ptr<SmtpTestServer> server;
        const RefusingPort refusing;
        quint16 port = refusing.port();
        QVERIFY(port != 0);
        if (identity >= 0) {
            SmtpTestServer::Options o = serverOptions(mode);
            o.identity = identity == 0   ? m_certificates.localhost()
                         : identity == 1 ? m_certificates.otherHost()
                                         : m_certificates.untrusted();
            server = startServer(o);
            port = server->port();
        }
        MailConnection connection(options(replyTimeoutMs));
        SmtpClient client(connection);
        QElapsedTimer clock;
        clock.start();
        try {
            client.connectToServer(QStringLiteral("localhost"), port);
            QFAIL("the connection was made");
        } catch (const MailError& e) {
            QVERIFY2(e.message().contains(fragment, Qt::CaseInsensitive), qPrintable(e.message()));
            const bool rightKind =
                (failure == Failure::Tls && dynamic_cast<const MailTlsError*>(&e)) ||
                (failure == Failure::Connect && dynamic_cast<const MailConnectError*>(&e)) ||
                (failure == Failure::Timeout && dynamic_cast<const MailTimeoutError*>(&e));
            QVERIFY2(rightKind, qPrintable(e.message()));
        }
        if (failure == Failure::Timeout)
            QVERIFY(clock.elapsed() >= replyTimeoutMs);
        QVERIFY(!connection.isOpen());
        connection.setOptions(options());
        sendThroughGoodServer(connection, simpleMessage());
    }

    void serverClosingDuringDataIsReported()
    {
        const auto server = startServer(serverOptions(SmtpTestServer::Mode::DropDuringData));
        MailConnection connection(options());
        SmtpClient client(connection);
        client.connectToServer(QStringLiteral("localhost"), server->port());
        client.authenticateLogin(server->options().user, server->options().password);
        MailMessage big = simpleMessage();
        for (int i = 0; i < 2000; ++i)
            big.bodyLines << QStringLiteral("line %1 of a long message").arg(i);
        QVERIFY_THROWS_EXCEPTION(MailConnectionLost,
                                 client.send(big.fromAddress, big.recipients, composeMime(big)));
        client.quit();
        QVERIFY(!connection.isOpen());
        sendThroughGoodServer(connection, simpleMessage());
    }

    void handshakeThatNeverEndsTimesOut()
    {
        // A plain TCP listener: the connection is accepted, no TLS reply ever comes. The
        // handshake is a wait for the server, bounded by the reply time-out; the long
        // connect time-out is for the TCP connection alone.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        MailConnection connection(options(700, 120000));
        QElapsedTimer clock;
        clock.start();
        try {
            connection.open(QStringLiteral("127.0.0.1"), silent.serverPort());
            QFAIL("the handshake succeeded");
        } catch (const MailTimeoutError& e) {
            QCOMPARE(e.message(),
                     QStringLiteral("O servidor 127.0.0.1:%1 não concluiu a conexão segura em 0,7 segundos.")
                         .arg(silent.serverPort()));
        }
        QVERIFY(clock.elapsed() >= 700);
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(!connection.isOpen());
        connection.setOptions(options());
        sendThroughGoodServer(connection, simpleMessage());
    }

    void unreadableExtraCertificatesFile()
    {
        ConnectionOptions o = options();
        o.extraCaCertificatesFile = m_certificates.directory() + QStringLiteral("/missing.pem");
        MailConnection connection(o);
        QVERIFY_THROWS_EXCEPTION(MailTlsError,
                                 connection.open(QStringLiteral("localhost"), m_server->port()));
        QVERIFY(!connection.isOpen());
    }

    void oneConnectionAtATime()
    {
        MailConnection connection(options());
        SmtpClient client(connection);
        client.connectToServer(QStringLiteral("localhost"), m_server->port());
        QVERIFY_THROWS_EXCEPTION(MailError, connection.open(QStringLiteral("localhost"), m_server->port()));
        // The first connection is unharmed by the refused second one.
        QVERIFY(connection.isOpen());
        client.authenticateLogin(m_server->options().user, m_server->options().password);
        const MailMessage message = simpleMessage();
        client.send(message.fromAddress, message.recipients, composeMime(message));
        client.quit();
        QVERIFY(!connection.isOpen());
    }

    void eventsKeepFlowingWhileWaiting_data()
    {
        QTest::addColumn<bool>("duringHandshake");
        QTest::newRow("waiting for a reply") << false;
        QTest::newRow("waiting for the handshake") << true;
    }

    void eventsKeepFlowingWhileWaiting()
    {
        // A timer of the window keeps firing while the connection waits, with no gap
        // much above one wait slice. The gaps are measured in the time the wait itself
        // took: what the thread spent waiting for a processor on a busy machine is left out.
        QFETCH(bool, duringHandshake);
        QTcpServer silentTcp;
        std::unique_ptr<SmtpTestServer> silentTls;
        quint16 port = 0;
        if (duringHandshake) {
            QVERIFY(silentTcp.listen(QHostAddress::LocalHost, 0));
            port = silentTcp.serverPort();
        } else {
            silentTls = startServer(serverOptions(SmtpTestServer::Mode::Silent));
            port = silentTls->port();
        }
        MailConnection connection(options(1500, 1500));

        int ticks = 0;
        qint64 longestGap = 0;
        OwnTime sinceTick;
        QTimer timer;
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, this, [&] {
            ++ticks;
            longestGap = std::max(longestGap, sinceTick.lapMs());
        });
        timer.start();
        sinceTick.restart();
        if (duringHandshake) {
            QVERIFY_THROWS_EXCEPTION(MailTimeoutError, connection.open(QStringLiteral("127.0.0.1"), port));
        } else {
            connection.open(QStringLiteral("localhost"), port);
            // Only the wait for the reply counts here: not the handshake's work before it.
            ticks = 0;
            longestGap = 0;
            sinceTick.restart();
            QVERIFY_THROWS_EXCEPTION(MailTimeoutError, connection.readLine());
        }
        timer.stop();
        // From the last tick to the end of the wait is a gap too: the gaps cover the whole
        // wait, and how many ticks fit into it is the machine's business.
        longestGap = std::max(longestGap, sinceTick.lapMs());
        QVERIFY(ticks > 0);
        // The TCP connection stands at once on loopback: the handshake is waited on in reply
        // slices too. A wait without slices would show a gap of ~1500 ms, one of slices twice
        // as long ~500 ms; the slack is for the work done between two slices.
        QVERIFY2(longestGap <= MailConnection::waitSliceMs + 100, qPrintable(QString::number(longestGap)));
    }

    void serverHangingUpWhileIdleIsSaidSo()
    {
        // The link sits idle after the login (a slow step of the user's) until the server
        // hangs up. The next command says the server closed it, not that there was never a link.
        SmtpTestServer::Options o = serverOptions();
        o.idleTimeoutSeconds = 1;
        const auto server = startServer(o);
        MailConnection connection(options());
        SmtpClient client(connection);
        client.connectToServer(QStringLiteral("localhost"), server->port());
        client.authenticateLogin(o.user, o.password);
        QTRY_VERIFY_WITH_TIMEOUT(!connection.isOpen(), 10000);
        QVERIFY(server->waitForSessionsEnded(1, 10000)); // the server's own word for it
        try {
            const MailMessage message = simpleMessage();
            client.send(message.fromAddress, message.recipients, composeMime(message));
            QFAIL("sent over a closed link");
        } catch (const MailConnectionLost& e) {
            QCOMPARE(e.message(),
                     QStringLiteral("O servidor localhost:%1 fechou a conexão.").arg(server->port()));
        }
        QCOMPARE(client.stage(), SmtpClient::Stage::Envelope);
        client.quit();
        QVERIFY(!connection.isOpen());
        QCOMPARE(server->messages().size(), 0);
        sendThroughGoodServer(connection, simpleMessage());
    }

    // The link closed from an event (the user closing the window) while the message is
    // being written: once every byte, final "." included, has left, the server may take the
    // message, and the client must not say otherwise.
    void closingDuringTheTransmission_data()
    {
        QTest::addColumn<int>("bodyLines");
        QTest::addColumn<bool>("allLeft");
        QTest::newRow("short message: all of it had left") << 1 << true;
        QTest::newRow("long message: much of it still here") << 400000 << false;
    }

    void closingDuringTheTransmission()
    {
        QFETCH(int, bodyLines);
        QFETCH(bool, allLeft);
        const auto server = startServer(serverOptions());
        MailConnection connection(options(20000));
        SmtpClient client(connection);
        client.connectToServer(QStringLiteral("localhost"), server->port());
        client.authenticateLogin(server->options().user, server->options().password);
        MailMessage message = simpleMessage();
        message.bodyLines = QStringList(bodyLines, QStringLiteral("linha de uma mensagem longa"));
        const QByteArray mime = composeMime(message);
        // Runs at each pass of events; the first pass of the transmission closes the link.
        QTimer watch;
        watch.setInterval(0);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (client.stage() == SmtpClient::Stage::Transmitting) {
                watch.stop();
                connection.close();
            }
        });
        watch.start();
        QVERIFY_THROWS_EXCEPTION(MailConnectionLost,
                                 client.send(message.fromAddress, message.recipients, mime));
        QVERIFY(!watch.isActive()); // closed during the transmission, not before
        QCOMPARE(connection.lastWriteLeft(), allLeft);
        QCOMPARE(client.stage(),
                 allLeft ? SmtpClient::Stage::AwaitingAcceptance : SmtpClient::Stage::Transmitting);
        // The server's record: the session ended, and the message is there only if it all left.
        QVERIFY(server->waitForSessionsEnded(1, 20000));
        QCOMPARE(server->messages().size(), allLeft ? 1 : 0);
    }

    void closingFromAnEventEndsTheWait()
    {
        // A handler run between slices (the user closing the window) closes the link:
        // the wait ends at once instead of at the reply time-out.
        const auto silent = startServer(serverOptions(SmtpTestServer::Mode::Silent));
        MailConnection connection(options(20000));
        connection.open(QStringLiteral("localhost"), silent->port());
        QTimer::singleShot(100, this, [&] { connection.close(); });
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_EXCEPTION(MailConnectionLost, connection.readLine());
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(!connection.isOpen());
    }
};

QTEST_GUILESS_MAIN(TestSmtp)
#include "tst_smtp.moc"
