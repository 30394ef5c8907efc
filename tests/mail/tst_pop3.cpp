// SPDX-License-Identifier: GPL-3.0-or-later
// The POP3 client over the shared TLS connection: against a private Dovecot (real server
// behaviour) and against a scripted TLS server (replies no real server sends).
#include "DovecotTestServer.h"
#include "mail/HeaderParsing.h"
#include "mail/MailConnection.h"
#include "mail/MailErrors.h"
#include "mail/MailMessage.h"
#include "mail/Pop3Client.h"
#include "RefusingPort.h"
#include "TestCertificates.h"

#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace varnel::mail;
using namespace varnel::mail::test;

namespace {

// Keeps the socket of the first connection for a QSslSocket to take over.
class DescriptorServer : public QTcpServer
{
public:
    // Stays at -1 until a client connects; serve() polls it, because 0 and above are possible
    // descriptors.
    qintptr descriptor = -1;

protected:
    // The base class would wrap the descriptor in a QTcpSocket and queue it as pending. Skipping
    // that leaves the descriptor free for a QSslSocket, and it is also why serve() checks the
    // field and not the result of waitForNewConnection().
    void incomingConnection(qintptr socketDescriptor) override
    {
        if (descriptor < 0)
            descriptor = socketDescriptor;
    }
};

// A TLS server on 127.0.0.1 for one connection, in a thread of its own: it sends
// replies[0] as the greeting and replies[i] in answer to the i-th line received, and
// closes the connection where the next reply is "<close>"; once the replies run out it
// only listens. It records the lines it receives.
class ScriptedServer
{
public:
    // The thread is created and started in the body, not in the initialiser list: m_stop, m_mutex
    // and m_received are declared after m_thread, and serve() must not run before they exist.
    ScriptedServer(const ServerIdentity& identity, QList<QByteArray> replies)
        : m_identity(identity), m_replies(std::move(replies))
    {
        m_thread.reset(QThread::create([this] { serve(); }));
        m_thread->start();
        // Blocks until serve() is listening and has stored the port, so port() is valid as soon as
        // the constructor returns.
        if (!m_listening.tryAcquire(1, 10000))
            qFatal("the scripted server did not start");
    }
    ~ScriptedServer()
    {
        // The flag has to be set before the wait. The loops in serve() look at it between waits of
        // 100 ms, so the thread ends soon after instead of running to its deadline, and it ends
        // before the members it uses are destroyed.
        m_stop = true;
        m_thread->wait(15000);
    }
    quint16 port() const { return m_port; }
    // Returns a copy taken under the lock, as the server thread may be appending meanwhile. It
    // holds what has arrived so far; for the complete dialogue, call waitUntilDone() first.
    QList<QByteArray> received() const
    {
        QMutexLocker lock(&m_mutex);
        return m_received;
    }
    // Waits until the server has finished with its connection (at most 10 s).
    bool waitUntilDone() { return m_thread->wait(10000); }

private:
    // Runs wholly in the server thread. The listener and the socket are locals, so they belong to
    // that thread, and with no event loop there all progress comes from the blocking waitFor
    // calls. Returning at any point destroys the socket and ends the thread.
    void serve()
    {
        DescriptorServer listener;
        // Port 0 lets the system pick a free port, which is read back on the next line, so servers
        // running at the same time do not collide.
        listener.listen(QHostAddress::LocalHost, 0);
        m_port = listener.serverPort();
        m_listening.release();

        // One limit of 20 s for the whole life of the server: waiting for the client, the
        // handshake and the dialogue share it.
        QDeadlineTimer deadline(20000);
        while (listener.descriptor < 0 && !deadline.hasExpired() && !m_stop)
            listener.waitForNewConnection(100);
        if (listener.descriptor < 0)
            return;
        QSslSocket socket;
        socket.setSocketDescriptor(listener.descriptor);
        QFile certFile(m_identity.certificateFile), keyFile(m_identity.keyFile);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return;
        socket.setLocalCertificate(QSslCertificate(certFile.readAll()));
        // The key is read as an elliptic curve key. An identity with another kind of key would
        // load as a null key here and the handshake would fail.
        socket.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
        socket.startServerEncryption();
        // Waits in short slices so that a stop request is noticed, and gives up when the client
        // drops the connection, as one may that rejects the certificate.
        while (!socket.isEncrypted() && !deadline.hasExpired() && !m_stop &&
               socket.state() == QAbstractSocket::ConnectedState)
            socket.waitForEncrypted(100);
        if (!socket.isEncrypted())
            return;

        qsizetype next = 0;
        // Sends at most one reply, then looks ahead: if "<close>" comes next, it closes at once
        // instead of waiting for another line. With {"+OK", "<close>"} the greeting goes out, next
        // becomes 1 and the connection is closed before a command is read. Returns false once
        // closed; when the replies have run out it writes nothing and returns true.
        auto sendNext = [&] {
            if (next < m_replies.size() && m_replies[next] != "<close>") {
                // The line end is added here, so a reply of several lines carries CR LF only
                // between its lines and leaves it off the last one.
                socket.write(m_replies[next++] + "\r\n");
                // Without an event loop the data would stay in the buffer until some later wait,
                // so it is pushed out here.
                socket.waitForBytesWritten(2000);
            }
            if (next >= m_replies.size() || m_replies[next] != "<close>")
                return true;
            // The disconnect may complete immediately, and waiting on a socket that is already
            // unconnected is an error in Qt, hence the check of the state.
            socket.disconnectFromHost();
            if (socket.state() != QAbstractSocket::UnconnectedState)
                socket.waitForDisconnected(2000);
            return false;
        };
        // In POP3 the server speaks first, so the greeting is sent before the first line is read.
        if (!sendNext())
            return;
        while (!deadline.hasExpired() && !m_stop && socket.state() == QAbstractSocket::ConnectedState) {
            // readLine() would hand over an incomplete line if half a command had arrived, so
            // nothing is read until a line end is in the buffer.
            if (!socket.canReadLine()) {
                socket.waitForReadyRead(100);
                continue;
            }
            // Strips the CR LF, but also blanks at either end, so received() cannot show whether a
            // command had stray spaces there.
            const QByteArray line = socket.readLine().trimmed();
            {
                // The line is recorded before it is answered: a client that has its reply can rely
                // on the command being in received().
                QMutexLocker lock(&m_mutex);
                m_received.append(line);
            }
            if (line == "QUIT") // the client does not wait for an answer
                return;
            if (!sendNext())
                return;
        }
    }

    ServerIdentity m_identity;
    QList<QByteArray> m_replies;
    // Written by the server thread and read by the test's thread.
    std::atomic<quint16> m_port = 0;
    // Starts with no permits; serve() releases one when it listens, and the constructor takes it.
    QSemaphore m_listening;
    std::unique_ptr<QThread> m_thread;
    std::atomic_bool m_stop = false;
    mutable QMutex m_mutex;
    QList<QByteArray> m_received;
};

// The headers are passed without a final line break: the first CR LF added here ends the last
// header and the second makes the blank line before the body.
QByteArray message(const QByteArray& headers)
{
    return headers + "\r\n\r\nCorpo da mensagem.\r\n.linha com ponto\r\n";
}

} // namespace

// A macro and not a function, because a failed QVERIFY2 returns from the function it stands in. In
// a helper it would leave only the helper and the test would go on without a server.
#define START_DOVECOT(server)                                                                                \
    do {                                                                                                     \
        QString startError;                                                                                  \
        QVERIFY2((server).start(&startError), qPrintable(startError));                                       \
    } while (false)

// Fails the test (instead of ending the whole run) when a mail call throws unexpectedly.
#define NO_MAIL_ERROR(statement)                                                                             \
    do {                                                                                                     \
        try {                                                                                                \
            statement;                                                                                       \
        } catch (const varnel::Error& unexpected) {                                                          \
            QFAIL(qPrintable(QStringLiteral("Unexpected error: ") + unexpected.message()));                  \
        }                                                                                                    \
    } while (false)

class TestPop3 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void emptyMailboxHasNoMessages();
    void listsThreeMessagesInOrder();
    void wrongPasswordClosesAndAllowsRetry();
    void topOfMissingMessageFails();
    void refusesCredentialsWithLineBreaks_data();
    void refusesCredentialsWithLineBreaks();
    void refusesWhileConnectionIsOpen();
    void certificateProblemsFailTheConnection_data();
    void certificateProblemsFailTheConnection();
    void nothingListeningFails();
    void sendsExactCommandsAndUndoesDotStuffing();
    void handlesUnusualReplies_data();
    void handlesUnusualReplies();
    void passRefusals_data();
    void passRefusals();

private:
    // Adds the test CA to what the connection trusts; without it the servers' certificates would
    // be refused. Valid only after initTestCase() has generated the files.
    ConnectionOptions options() const
    {
        ConnectionOptions result;
        result.extraCaCertificatesFile = m_certificates.caFile();
        result.connectTimeoutMs = 15000;
        result.replyTimeoutMs = 15000;
        return result;
    }

    TestCertificates m_certificates;
};

// Qt Test runs this before the other tests and skips them if it fails, so none of them has to
// check the certificates again.
void TestPop3::initTestCase()
{
    QString error;
    QVERIFY2(m_certificates.generate(&error), qPrintable(error));
}

void TestPop3::emptyMailboxHasNoMessages()
{
    DovecotTestServer server(m_certificates);
    START_DOVECOT(server);
    MailConnection connection(options());
    Pop3Client client(connection);

    NO_MAIL_ERROR(
        client.connectAndLogin(QStringLiteral("localhost"), server.port(), server.user(), server.password()));
    QVERIFY(connection.isOpen());
    // Starts at -1 because 0 is the expected answer: a count that was never assigned must not pass
    // for an empty mailbox.
    int count = -1;
    NO_MAIL_ERROR(count = client.messageCount());
    QCOMPARE(count, 0);
    NO_MAIL_ERROR(client.quit());
    QVERIFY(!connection.isOpen());
}

void TestPop3::listsThreeMessagesInOrder()
{
    DovecotTestServer server(m_certificates);
    // The second header begins with a dot, which the server doubles on the wire; the check below
    // expects it back with a single one.
    server.addMessage(message("From: Orvaldi Ribeiro <orvaldi@example.com>\r\n"
                              ".Dotted: starts with a dot\r\n"
                              "Subject: =?UTF-8?B?Q29uY2Vpw6fDo28gZGEgZW5kb2dhbWlh?=\r\n"
                              "Date: Mon, 2 Jun 2025 10:00:00 -0300"));
    // ISO-8859-1 in quoted form, where =E9 is é, and no Subject at all, which must give an empty
    // subject and not an error.
    server.addMessage(message("From: =?ISO-8859-1?Q?Jos=E9_Concei=E7=E3o?= <jose@example.com>\r\n"
                              "To: autor@example.com"));
    // One subject split into two encoded words over a folded line. The line break and blank
    // between the two words are dropped when decoding, so the space before "e depressão" comes
    // from the underscore that begins the second word.
    server.addMessage(message("Subject: =?UTF-8?Q?Sele=C3=A7=C3=A3o_gen=C3=A9tica?=\r\n"
                              " =?UTF-8?Q?_e_depress=C3=A3o?=\r\n"
                              "From: ana@example.com"));
    START_DOVECOT(server);
    MailConnection connection(options());
    Pop3Client client(connection);

    NO_MAIL_ERROR(
        client.connectAndLogin(QStringLiteral("localhost"), server.port(), server.user(), server.password()));
    int count = -1;
    NO_MAIL_ERROR(count = client.messageCount());
    QCOMPARE(count, 3);

    QList<QByteArray> first;
    NO_MAIL_ERROR(first = client.retrieveHeader(1));
    QVERIFY2(first.contains(".Dotted: starts with a dot"), first.join('\n').constData());
    // An empty entry would be the blank line that ends the headers, which retrieveHeader() leaves
    // out.
    QVERIFY(!first.contains(QByteArray()));
    QVERIFY(!first.contains("Corpo da mensagem.")); // no body line with "TOP n 0"

    const QList<std::pair<QString, QString>> expected{
        {u"Orvaldi Ribeiro <orvaldi@example.com>"_qs, u"Conceição da endogamia"_qs},
        {u"José Conceição <jose@example.com>"_qs, QString()},
        {u"ana@example.com"_qs, u"Seleção genética e depressão"_qs},
    };
    for (int n = 1; n <= 3; ++n) {
        MailMessage header;
        NO_MAIL_ERROR(client.retrieveHeaderInto(n, header));
        // POP3 numbers messages from 1, the list of expected values from 0.
        QCOMPARE(renderSender(header), expected[n - 1].first);
        QCOMPARE(header.subject, expected[n - 1].second);
    }
    NO_MAIL_ERROR(client.quit());
    QVERIFY(!connection.isOpen());
}

void TestPop3::wrongPasswordClosesAndAllowsRetry()
{
    DovecotTestServer server(m_certificates);
    server.addMessage(message("From: a@example.com"));
    START_DOVECOT(server);
    MailConnection connection(options());
    Pop3Client client(connection);

    const QString wrong = QStringLiteral("not-the-password-7731");
    try {
        client.connectAndLogin(QStringLiteral("localhost"), server.port(), server.user(), wrong);
        QFAIL("a wrong password was accepted");
    } catch (const MailAuthenticationError& error) {
        QCOMPARE(error.message(), u"[AUTH] Authentication failed."_qs);
        QVERIFY(!error.message().contains(wrong));
    }
    QVERIFY(!connection.isOpen());

    // The same client and connection are used again. This works only because the refused login
    // closed the connection: connectAndLogin() throws while one is open.
    NO_MAIL_ERROR(
        client.connectAndLogin(QStringLiteral("localhost"), server.port(), server.user(), server.password()));
    int count = -1;
    NO_MAIL_ERROR(count = client.messageCount());
    QCOMPARE(count, 1);
    NO_MAIL_ERROR(client.quit());
}

void TestPop3::topOfMissingMessageFails()
{
    DovecotTestServer server(m_certificates);
    server.addMessage(message("From: a@example.com"));
    START_DOVECOT(server);
    MailConnection connection(options());
    Pop3Client client(connection);

    NO_MAIL_ERROR(
        client.connectAndLogin(QStringLiteral("localhost"), server.port(), server.user(), server.password()));
    // The mailbox holds one message, so number 2 is the first that does not exist.
    QVERIFY_THROWS_EXCEPTION(MailReplyError, client.retrieveHeader(2));
    QVERIFY(!connection.isOpen()); // freed for the next connect

    NO_MAIL_ERROR(
        client.connectAndLogin(QStringLiteral("localhost"), server.port(), server.user(), server.password()));
    // The macro above checks the type of the exception but not its text, so the second attempt
    // catches the error itself, after a new login because the first failure closed the connection.
    try {
        client.retrieveHeader(5);
        QFAIL("TOP of a missing message succeeded");
    } catch (const MailReplyError& error) {
        QCOMPARE(error.message(), u"There's no message 5."_qs);
    }
}

// Each row hides a line break or NUL in one of the two values; "DELE 1" after a break would reach
// the server as a command of its own. The expected text names the value at fault.
void TestPop3::refusesCredentialsWithLineBreaks_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("error");
    const QString userError =
        QStringLiteral("O nome de usuário do POP3 contém uma quebra de linha ou um caractere NUL.");
    const QString passwordError =
        QStringLiteral("A senha do POP3 contém uma quebra de linha ou um caractere NUL.");
    QTest::newRow("CR LF in the user name") << QStringLiteral("tester\r\nDELE 1") << "pw" << userError;
    QTest::newRow("LF in the password") << "tester" << QStringLiteral("pw\nDELE 1") << passwordError;
    QTest::newRow("CR in the password") << "tester" << QStringLiteral("pw\rDELE 1") << passwordError;
    QTest::newRow("NUL in the user name")
        << QString(QStringLiteral("tester") + QChar(u'\0')) << "pw" << userError;
}

void TestPop3::refusesCredentialsWithLineBreaks()
{
    // A typed CR LF must not become a second POP3 command; nothing is sent at all.
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, error);
    // The script would let the login succeed, so a failure has to come from the client's own
    // check.
    ScriptedServer server(m_certificates.localhost(), {"+OK ready", "+OK", "+OK"});
    MailConnection connection(options());
    Pop3Client client(connection);
    try {
        client.connectAndLogin(QStringLiteral("localhost"), server.port(), user, password);
        QFAIL("logged in");
    } catch (const MailError& e) {
        QCOMPARE(e.message(), error);
    }
    QVERIFY(!connection.isOpen());
    // Not even USER was sent in the rows where just the password is bad, so both values are
    // checked before the first command.
    QVERIFY(server.received().isEmpty());
}

void TestPop3::refusesWhileConnectionIsOpen()
{
    DovecotTestServer server(m_certificates);
    START_DOVECOT(server);
    MailConnection connection(options());
    Pop3Client client(connection);
    NO_MAIL_ERROR(
        client.connectAndLogin(QStringLiteral("localhost"), server.port(), server.user(), server.password()));

    // The open connection (here POP3, in the window possibly SMTP) is left alone.
    QVERIFY_THROWS_EXCEPTION(MailError, client.connectAndLogin(QStringLiteral("localhost"), server.port(),
                                                               server.user(), server.password()));
    QVERIFY(connection.isOpen());
    int count = -1;
    // An answer to STAT shows that the session survived the refused second login, not merely that
    // the socket is still open.
    NO_MAIL_ERROR(count = client.messageCount());
    QCOMPARE(count, 0);
    NO_MAIL_ERROR(client.quit());
}

void TestPop3::certificateProblemsFailTheConnection_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("signed by an unknown CA") << u"untrusted"_qs;
    QTest::newRow("issued for another host") << u"other"_qs;
}

void TestPop3::certificateProblemsFailTheConnection()
{
    QFETCH(QString, which);
    // "untrusted" selects the certificate of the unknown CA; the other row gets one issued for a
    // different host, which does not match the "localhost" connected to below.
    DovecotTestServer server(DovecotTestServer::Options{which == u"untrusted" ? m_certificates.untrusted()
                                                                              : m_certificates.otherHost()});
    START_DOVECOT(server);
    MailConnection connection(options());
    Pop3Client client(connection);

    QVERIFY_THROWS_EXCEPTION(MailTlsError, client.connectAndLogin(QStringLiteral("localhost"), server.port(),
                                                                  server.user(), server.password()));
    QVERIFY(!connection.isOpen());
    // Dovecot writes this text for a successful login, so its absence shows that the connection
    // failed before one took place.
    QVERIFY2(!server.log().contains(u"Login: user=<"_qs), qPrintable(server.log()));
}

void TestPop3::nothingListeningFails()
{
    const RefusingPort refusing;
    const quint16 port = refusing.port();
    // Port 0 cannot be connected to, so the expected error would then prove nothing about a port
    // that refuses.
    QVERIFY(port != 0);
    MailConnection connection(options());
    Pop3Client client(connection);
    QVERIFY_THROWS_EXCEPTION(MailConnectError,
                             client.connectAndLogin(QStringLiteral("127.0.0.1"), port, u"u"_qs, u"p"_qs));
    QVERIFY(!connection.isOpen());
}

void TestPop3::sendsExactCommandsAndUndoesDotStuffing()
{
    // The replies answer, in order, the connection, USER, PASS, STAT and TOP. The last entry is
    // one reply of several lines; its final dot, with the CR LF the server adds, ends it.
    ScriptedServer server(m_certificates.localhost(),
                          {"+OK POP3 ready", "+OK", "+OK logged in", "+OK 2 512",
                           "+OK header follows\r\nFrom: a@example.com\r\n\r\n..Stuffed: x\r\n"
                           "Subject: s\r\n\r\n."});
    MailConnection connection(options());
    Pop3Client client(connection);
    NO_MAIL_ERROR(
        client.connectAndLogin(QStringLiteral("localhost"), server.port(), u"tester"_qs, u"pässwörd"_qs));
    int count = -1;
    NO_MAIL_ERROR(count = client.messageCount());
    QCOMPARE(count, 2);
    QList<QByteArray> header;
    NO_MAIL_ERROR(header = client.retrieveHeader(2));
    // "..Stuffed" has lost one dot, and both blank lines are gone although one stood in the
    // middle: the header lines after it are still returned.
    QCOMPARE(header, (QList<QByteArray>{"From: a@example.com", ".Stuffed: x", "Subject: s"}));
    NO_MAIL_ERROR(client.quit());
    QVERIFY(!connection.isOpen());
    // The client does not wait for a reply to QUIT, so the line may still be on its way;
    // received() is complete once the server thread has ended.
    QVERIFY(server.waitUntilDone());
    QCOMPARE(server.received(), (QList<QByteArray>{"USER tester", "PASS " + u"pässwörd"_qs.toUtf8(), "STAT",
                                                   "TOP 2 0", "QUIT"}));
}

// The step tells how far handlesUnusualReplies() goes before the odd reply is due. The expected
// error need only be part of the message, and "<lost>" stands for a MailConnectionLost.
void TestPop3::handlesUnusualReplies_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QString>("step"); // login, count or top
    QTest::addColumn<int>("expectedCount");
    QTest::addColumn<QString>("expectedError"); // empty: no error expected

    // Greeting, USER and PASS, so an entry appended to this list answers the STAT or TOP that
    // follows the login.
    const QList<QByteArray> loggedIn{"+OK", "+OK", "+OK"};
    QTest::newRow("greeting neither +OK nor -ERR")
        << QList<QByteArray>{"* OK IMAP"} << u"login"_qs << -1
        << u"Resposta inesperada do servidor POP3: \"* OK IMAP\""_qs;
    QTest::newRow("greeting -ERR") << QList<QByteArray>{"-ERR too busy"} << u"login"_qs << -1
                                   << u"too busy"_qs;
    QTest::newRow("USER refused") << QList<QByteArray>{"+OK", "-ERR [AUTH] unknown user"} << u"login"_qs << -1
                                  << u"[AUTH] unknown user"_qs;
    QTest::newRow("-ERR without text") << QList<QByteArray>{"+OK", "+OK", "-ERR"} << u"login"_qs << -1
                                       << u"O servidor POP3 recusou o comando (\"-ERR\")."_qs;
    // The length is given because the NUL would otherwise end the array early: 8 characters of
    // "-ERR bad", the escape, "[31m", the NUL and "x" make 15. Each control character is expected
    // to come out as a space.
    QTest::newRow("control characters in server text")
        << QList<QByteArray>{"+OK", "+OK", QByteArray("-ERR bad\x1b[31m\x00x", 15)} << u"login"_qs << -1
        << u"bad [31m x"_qs;
    QTest::newRow("closed after greeting")
        << QList<QByteArray>{"+OK", "<close>"} << u"login"_qs << -1 << u"<lost>"_qs;
    // A bare +OK counts as 0 messages, while the rows below with text that is not a valid count
    // are errors.
    QTest::newRow("STAT empty text") << loggedIn + QList<QByteArray>{"+OK"} << u"count"_qs << 0 << QString();
    QTest::newRow("STAT count alone")
        << loggedIn + QList<QByteArray>{"+OK 12"} << u"count"_qs << 12 << QString();
    QTest::newRow("STAT not a number") << loggedIn + QList<QByteArray>{"+OK three 100"} << u"count"_qs << -1
                                       << u"não traz o número de mensagens"_qs;
    QTest::newRow("STAT negative") << loggedIn + QList<QByteArray>{"+OK -1 0"} << u"count"_qs << -1
                                   << u"não traz o número de mensagens"_qs;
    QTest::newRow("STAT unrecognised") << loggedIn + QList<QByteArray>{"OK 3 100"} << u"count"_qs << -1
                                       << u"Resposta inesperada do servidor POP3"_qs;
    QTest::newRow("TOP unrecognised") << loggedIn + QList<QByteArray>{"From: a@example.com"} << u"top"_qs
                                      << -1 << u"Resposta inesperada do servidor POP3"_qs;
    // The reply breaks off before its closing dot; the header line already received must not be
    // returned as if the header were complete.
    QTest::newRow("dropped during TOP")
        << loggedIn + QList<QByteArray>{"+OK\r\nFrom: a@example.com", "<close>"} << u"top"_qs << -1
        << u"<lost>"_qs;
}

void TestPop3::handlesUnusualReplies()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QString, step);
    QFETCH(int, expectedCount);
    QFETCH(QString, expectedError);

    ScriptedServer server(m_certificates.localhost(), replies);
    MailConnection connection(options());
    Pop3Client client(connection);
    QString error;
    // Remains -1 in the rows that never get a count, which is the value their data gives.
    int count = -1;
    try {
        client.connectAndLogin(QStringLiteral("localhost"), server.port(), u"tester"_qs, u"pw"_qs);
        if (step == u"count")
            count = client.messageCount();
        else if (step == u"top")
            client.retrieveHeader(1);
    } catch (const MailConnectionLost&) {
        error = u"<lost>"_qs; // its text depends on whether a read or a write noticed
    } catch (const MailError& e) {
        error = e.message();
    }
    if (expectedError.isEmpty()) {
        QCOMPARE(error, QString());
        QCOMPARE(count, expectedCount);
        QVERIFY(connection.isOpen());
    } else {
        // A substring is enough, as some rows name just the fixed part of a message that also
        // quotes the server.
        QVERIFY2(error.contains(expectedError), qPrintable(error));
        QVERIFY(!connection.isOpen());
    }
}

// The response code in brackets decides: [AUTH] or none at all blames the password, while the
// codes for server trouble, a locked mailbox or a login delay do not.
void TestPop3::passRefusals_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("passwordRefused");
    QTest::newRow("[AUTH]") << QByteArray("-ERR [AUTH] Authentication failed.") << true;
    QTest::newRow("no response code") << QByteArray("-ERR Invalid login or password") << true;
    QTest::newRow("[SYS/TEMP]") << QByteArray("-ERR [SYS/TEMP] Try again later") << false;
    QTest::newRow("[SYS/PERM]") << QByteArray("-ERR [SYS/PERM] Account disabled") << false;
    QTest::newRow("[IN-USE]") << QByteArray("-ERR [IN-USE] Mailbox locked") << false;
    QTest::newRow("[LOGIN-DELAY]") << QByteArray("-ERR [LOGIN-DELAY] Wait 5 minutes") << false;
}

void TestPop3::passRefusals()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, passwordRefused);

    // Only a refusal that blames the credentials makes the program ask for the password again.
    ScriptedServer server(m_certificates.localhost(), {"+OK", "+OK", reply});
    MailConnection connection(options());
    Pop3Client client(connection);
    // The type of the exception is the result under test; each handler fails the row if the data
    // expected the other type.
    try {
        client.connectAndLogin(QStringLiteral("localhost"), server.port(), u"tester"_qs, u"pw"_qs);
        QFAIL("the refusal went unnoticed");
    } catch (const MailAuthenticationError& error) {
        QVERIFY2(passwordRefused, qPrintable(error.message()));
        // mid(5) cuts off "-ERR " and leaves, for the first row, "[AUTH] Authentication failed.":
        // the message keeps the response code.
        QCOMPARE(error.message().toUtf8(), reply.mid(5));
    } catch (const MailReplyError& error) {
        QVERIFY2(!passwordRefused, qPrintable(error.message()));
        QCOMPARE(error.message().toUtf8(), reply.mid(5));
    }
    // Holds for both kinds of refusal, so a new attempt can start with the same connection object.
    QVERIFY(!connection.isOpen());
}

// Runs the tests without a GUI, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestPop3)
#include "tst_pop3.moc"
