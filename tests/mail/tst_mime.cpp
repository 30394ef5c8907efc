// SPDX-License-Identifier: GPL-3.0-or-later
// Message composition and the parts of the mail layer that need no server.

#include "mail/MailConnection.h"
#include "mail/MailErrors.h"
#include "mail/MailMessage.h"
#include "mail/MailSettings.h"
#include "mail/SmtpClient.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace varnel::mail;

class TestMime : public QObject
{
    Q_OBJECT

private:
    static MailMessage message()
    {
        MailMessage m;
        m.fromName = QStringLiteral("Orvaldi");
        m.fromAddress = QStringLiteral("o@example.org");
        m.recipients = {QStringLiteral("author@example.org")};
        m.subject = QStringLiteral("Contato");
        m.bodyLines = {QStringLiteral("hello")};
        return m;
    }

private slots:
    void controlCharactersAreRefused_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("bad");
        const QStringList fields{"fromName", "fromAddress", "subject", "recipient"};
        const QList<std::pair<const char*, QString>> values{
            {"CR LF header", QStringLiteral("x\r\nBcc: victim@example.org")},
            {"bare LF", QStringLiteral("x\nRCPT TO:<v@example.org>")},
            {"bare CR", QStringLiteral("x\ry")},
            {"NUL", QString(QChar(u'\0')) + u'x'},
            {"line separator", QStringLiteral("x\u2028y")},
        };
        for (const QString& field : fields)
            for (const auto& [name, value] : values)
                QTest::addRow("%s, %s", qPrintable(field), name) << field << value;
    }

    void controlCharactersAreRefused()
    {
        QFETCH(QString, field);
        QFETCH(QString, bad);
        MailMessage m = message();
        if (field == u"fromName")
            m.fromName = bad;
        else if (field == u"fromAddress")
            m.fromAddress = bad;
        else if (field == u"subject")
            m.subject = bad;
        else
            m.recipients << bad;
        QVERIFY_THROWS_EXCEPTION(MailCompositionError, composeMime(m));
    }

    void envelopeAddressesAreCheckedBeforeAnythingIsSent_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("recipient");
        QTest::newRow("line break in sender") << "a@b\r\nRCPT TO:<x@y>"
                                              << "r@example.org";
        QTest::newRow("angle bracket in sender") << "a@b> SIZE=1"
                                                 << "r@example.org";
        QTest::newRow("line break in recipient") << "a@b"
                                                 << "r@example.org\r\nDATA";
    }

    void envelopeAddressesAreCheckedBeforeAnythingIsSent()
    {
        // The connection is not open: reaching it would throw MailConnectionLost instead.
        QFETCH(QString, from);
        QFETCH(QString, recipient);
        MailConnection connection;
        SmtpClient client(connection);
        QVERIFY_THROWS_EXCEPTION(MailCompositionError, client.send(from, {recipient}, "x\r\n"));
    }

    void protocolLinesCannotHoldLineBreaks()
    {
        MailConnection connection;
        try {
            connection.writeLine("NOOP\r\nQUIT");
            QFAIL("accepted");
        } catch (const MailConnectionLost&) {
            QFAIL("the line reached the connection");
        } catch (const MailError&) {
        }
    }

    void unreadableAttachmentIsRefused()
    {
        QTemporaryDir dir;
        MailMessage m = message();
        m.attachmentPaths = {dir.filePath(QStringLiteral("missing.txt"))};
        try {
            composeMime(m);
            QFAIL("composed");
        } catch (const MailCompositionError& e) {
            QVERIFY(e.message().contains(m.attachmentPaths.first()));
        }
        m.attachmentPaths = {dir.path()}; // a folder
        QVERIFY_THROWS_EXCEPTION(MailCompositionError, composeMime(m));
    }

    void composedMessageIsSevenBitWithShortCrLfLines()
    {
        QTemporaryDir dir;
        QFile attachment(dir.filePath(QStringLiteral("ação.bin")));
        QVERIFY(attachment.open(QIODevice::WriteOnly));
        attachment.write(QByteArray(5000, '\xE9'));
        attachment.close();

        MailMessage m = message();
        m.fromName = QString(100, QChar(u'ç'));
        m.subject = QString(200, QChar(u'ã')) + QStringLiteral("😀");
        m.bodyLines = {QString(500, QChar(u'é')), QString(200, QChar(u'=')), QStringLiteral("tab\tend\t")};
        m.attachmentPaths = {attachment.fileName()};
        const QByteArray mime = composeMime(m);

        QVERIFY(std::all_of(mime.begin(), mime.end(), [](char c) { return uchar(c) < 0x80; }));
        QVERIFY(mime.endsWith("\r\n"));
        const QList<QByteArray> lines = mime.chopped(1).split('\n');
        for (const QByteArray& line : lines) {
            QVERIFY2(line.endsWith('\r'), line.constData());
            QVERIFY2(line.size() - 1 <= 78, line.constData());
        }
        // Each RFC 2047 encoded word stays within 75 characters.
        for (qsizetype at = mime.indexOf("=?UTF-8?B?"); at >= 0; at = mime.indexOf("=?UTF-8?B?", at + 1))
            QVERIFY(mime.indexOf("?=", at + 10) - at + 2 <= 75);
    }

    void dateAndHeadersArePresent()
    {
        MailMessage m = message();
        m.date = QDateTime(QDate(2007, 3, 5), QTime(14, 7, 9), QTimeZone(-3 * 3600));
        const QByteArray mime = composeMime(m);
        QVERIFY2(mime.contains("\r\nDate: Mon, 05 Mar 2007 14:07:09 -0300\r\n"), mime.constData());
        QVERIFY(mime.startsWith(
            "From: Orvaldi <o@example.org>\r\nTo: author@example.org\r\nSubject: Contato\r\n"));
        QVERIFY(mime.contains("\r\nMIME-Version: 1.0\r\n"));
        QVERIFY(mime.contains("\r\nContent-Type: text/plain; charset=UTF-8\r\n"));
        QVERIFY(mime.contains("\r\nMessage-ID: <"));
    }

    void addressLists_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("addresses");
        QTest::newRow("one") << "a@example.org" << QStringList{"a@example.org"};
        QTest::newRow("comma and semicolon")
            << " a@x.org, b@x.org;c@x.org " << QStringList{"a@x.org", "b@x.org", "c@x.org"};
        QTest::newRow("display names")
            << "\"Silva, J.\" <j@x.org>; Ana <ana@x.org>" << QStringList{"j@x.org", "ana@x.org"};
        QTest::newRow("empty pieces") << " ,; ," << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
    }

    void addressLists()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, addresses);
        QCOMPARE(parseAddressList(text), addresses);
    }

    void dotStuffing_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("lone dot") << QByteArray("a\r\n.\r\nb\r\n") << QByteArray("a\r\n..\r\nb\r\n.\r\n");
        QTest::newRow("leading dots") << QByteArray(".x\r\n..y\r\n") << QByteArray("..x\r\n...y\r\n.\r\n");
        QTest::newRow("bare LF and no final break") << QByteArray("a\n.b") << QByteArray("a\r\n..b\r\n.\r\n");
        QTest::newRow("empty") << QByteArray() << QByteArray(".\r\n");
    }

    void dotStuffing()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, wire);
        QCOMPARE(SmtpClient::dotStuffed(message), wire);
    }

    void settingsFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("varnel.ini"));
        QFile ini(path);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[smtp]\nhost=smtp.example.org\nport=2465\n"
                  "[pop3]\nhost=pop.example.org\nport=not-a-port\n"
                  "[account]\nusername=author\n"
                  "[contact]\naddress=author@example.org\ndefaultSender=me@example.org\n"
                  "[tls]\nextraCaCertificates=/etc/varnel/ca.pem\n"
                  "[network]\nreplyTimeoutSeconds=15\n");
        ini.close();
        const MailSettings s = MailSettings::loadFile(path);
        QCOMPARE(s.smtpHost, QStringLiteral("smtp.example.org"));
        QCOMPARE(s.smtpPort, quint16(2465));
        QCOMPARE(s.pop3Host, QStringLiteral("pop.example.org"));
        QCOMPARE(s.pop3Port, quint16(995)); // an unusable value keeps the standard port
        QCOMPARE(s.username, QStringLiteral("author"));
        QCOMPARE(s.contactAddress, QStringLiteral("author@example.org"));
        QCOMPARE(s.defaultSenderAddress, QStringLiteral("me@example.org"));
        QCOMPARE(s.extraCaCertificatesFile, QStringLiteral("/etc/varnel/ca.pem"));
        QCOMPARE(s.replyTimeoutMs, 15000);

        const MailSettings none = MailSettings::loadFile(dir.filePath(QStringLiteral("absent.ini")));
        QVERIFY(none.smtpHost.isEmpty() && none.username.isEmpty() && none.contactAddress.isEmpty());
        QCOMPARE(none.smtpPort, quint16(465));
        QCOMPARE(none.pop3Port, quint16(995));
    }
};

QTEST_GUILESS_MAIN(TestMime)
#include "tst_mime.moc"
