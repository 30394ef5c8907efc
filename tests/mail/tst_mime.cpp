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

// Checks what the mail layer does before any server is involved: composing a message, refusing
// unsafe fields, parsing address lists, dot-stuffing and reading settings. The composition tests
// start from the small valid message built by message() and change a few fields, so a failure
// points at those. Where a connection object is needed it is never opened, and the type of the
// exception tells whether a value was refused before the connection was reached. Refusal texts are
// mostly compared in full, so rewording one means changing it here too.
class TestMime : public QObject
{
    Q_OBJECT

private:
    // Returns a new object on each call, so changes made for one row cannot leak into the next. It
    // has one recipient, no attachment and no date of its own.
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
    // A value that could add a header line or an SMTP command is refused, saying which field.
    void unsafeHeaderFieldsAreRefused_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("bad");
        QTest::addColumn<QString>("error");
        // The first string selects the field the test overwrites; the second is the start of the
        // expected error text.
        const QList<std::pair<QString, QString>> fields{
            {"fromName", QStringLiteral("O nome do remetente")},
            {"fromAddress", QStringLiteral("O endereço do remetente")},
            {"subject", QStringLiteral("O assunto")},
            {"recipient", QStringLiteral("O endereço do destinatário")},
        };
        // U+2028 is no ASCII control character, but text code that knows Unicode treats it as a
        // line end, so it is refused like CR and LF.
        const QList<std::pair<const char*, QString>> values{
            {"CR LF header", QStringLiteral("x\r\nBcc: victim@example.org")},
            {"bare LF", QStringLiteral("x\nRCPT TO:<v@example.org>")},
            {"bare CR", QStringLiteral("x\ry")},
            {"NUL", QString(QChar(u'\0')) + u'x'},
            {"line separator", QStringLiteral("x\u2028y")},
        };
        // Crosses 4 fields with 5 values into 20 rows, named for example "subject, bare LF".
        for (const auto& [field, what] : fields)
            for (const auto& [name, value] : values)
                QTest::addRow("%s, %s", qPrintable(field), name)
                    << field << value
                    << what + QStringLiteral(" contém uma quebra de linha ou outro caractere de controle; "
                                             "corrija antes de enviar.");
        // An address goes between angle brackets in SMTP commands, so this one would close its
        // bracket early and add SIZE=1 as a parameter. Only the two address fields have such rows,
        // and here the error quotes the address.
        QTest::newRow("fromAddress, angle bracket")
            << "fromAddress"
            << "a@example.org> SIZE=1"
            << QStringLiteral(
                   "O endereço \"a@example.org> SIZE=1\" contém um sinal de menor ou maior; corrija "
                   "antes de enviar.");
        QTest::newRow("recipient, angle bracket")
            << "recipient"
            << "<r@example.org"
            << QStringLiteral(
                   "O endereço \"<r@example.org\" contém um sinal de menor ou maior; corrija antes de "
                   "enviar.");
    }

    void unsafeHeaderFieldsAreRefused()
    {
        QFETCH(QString, field);
        QFETCH(QString, bad);
        QFETCH(QString, error);
        MailMessage m = message();
        // For "recipient" the bad address is appended after the valid one, so a check that looked
        // only at the first recipient would fail these rows.
        if (field == u"fromName")
            m.fromName = bad;
        else if (field == u"fromAddress")
            m.fromAddress = bad;
        else if (field == u"subject")
            m.subject = bad;
        else
            m.recipients << bad;
        try {
            composeMime(m);
            QFAIL("composed");
        } catch (const MailCompositionError& e) {
            QCOMPARE(e.message(), error);
        }
        // The window checks the fields alone, before it touches the memo.
        try {
            checkHeaderFields(m);
            QFAIL("accepted");
        } catch (const MailCompositionError& e) {
            QCOMPARE(e.message(), error);
        }
    }

    void envelopeAddressesAreCheckedBeforeAnythingIsSent_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("recipient");
        QTest::addColumn<QString>("error");
        // One text per role covers line breaks, control characters and angle brackets alike, so
        // the rows differ only in whether the sender or the recipient is named.
        const QString sender = QStringLiteral(
            "O endereço do remetente contém uma quebra de linha, um caractere de controle ou um sinal de "
            "menor ou maior; corrija-o antes de enviar.");
        const QString recipient = QStringLiteral(
            "O endereço do destinatário contém uma quebra de linha, um caractere de controle ou um sinal de "
            "menor ou maior; corrija-o antes de enviar.");
        QTest::newRow("line break in sender") << "a@b\r\nRCPT TO:<x@y>"
                                              << "r@example.org" << sender;
        QTest::newRow("angle bracket in sender") << "a@b> SIZE=1"
                                                 << "r@example.org" << sender;
        QTest::newRow("line break in recipient") << "a@b"
                                                 << "r@example.org\r\nDATA" << recipient;
        QTest::newRow("line separator in recipient")
            << "a@b" << QStringLiteral("r@example.org\u2029x") << recipient;
    }

    void envelopeAddressesAreCheckedBeforeAnythingIsSent()
    {
        // The connection is not open: reaching it would throw MailConnectionLost instead.
        QFETCH(QString, from);
        QFETCH(QString, recipient);
        QFETCH(QString, error);
        MailConnection connection;
        SmtpClient client(connection);
        try {
            // In the recipient rows the sender is valid, so both addresses have to be checked
            // before the first command is written.
            client.send(from, {recipient}, "x\r\n");
            QFAIL("sent");
        } catch (const MailCompositionError& e) {
            QCOMPARE(e.message(), error);
        }
    }

    void protocolLinesCannotHoldLineBreaks_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("CR LF") << QByteArray("NOOP\r\nQUIT");
        QTest::newRow("bare LF") << QByteArray("NOOP\nQUIT");
        QTest::newRow("bare CR") << QByteArray("NOOP\rQUIT");
    }

    void protocolLinesCannotHoldLineBreaks()
    {
        QFETCH(QByteArray, line);
        MailConnection connection;
        // Handlers are tried in order: a MailConnectionLost means the line got past the check and
        // is reported as such, before the MailError handler compares the text.
        try {
            connection.writeLine(line);
            QFAIL("accepted");
        } catch (const MailConnectionLost&) {
            QFAIL("the line reached the connection");
        } catch (const MailError& e) {
            QCOMPARE(e.message(),
                     QStringLiteral("Uma linha de comando do protocolo não pode conter quebra de linha."));
        }
    }

    void unreadableAttachmentIsRefused()
    {
        QTemporaryDir dir;
        MailMessage m = message();
        // Nothing creates this file in the fresh folder, so opening it is bound to fail.
        m.attachmentPaths = {dir.filePath(QStringLiteral("missing.txt"))};
        try {
            composeMime(m);
            QFAIL("composed");
        } catch (const MailCompositionError& e) {
            // The error has to name the path, so that the user can tell which attachment is meant.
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
        // 5000 bytes above 0x7F without a single line break: neither the 7-bit rule nor the line
        // limit can hold unless the content is encoded.
        attachment.write(QByteArray(5000, '\xE9'));
        attachment.close();

        MailMessage m = message();
        // None of these values fits on one line. The subject alone is 404 bytes in UTF-8 (200
        // times 2, plus 4 for the emoji), so it needs several encoded words. The equals signs and
        // the tab at the line end are the special cases of quoted-printable.
        m.fromName = QString(100, QChar(u'ç'));
        m.subject = QString(200, QChar(u'ã')) + QStringLiteral("😀");
        m.bodyLines = {QString(500, QChar(u'é')), QString(200, QChar(u'=')), QStringLiteral("tab\tend\t")};
        m.attachmentPaths = {attachment.fileName()};
        const QByteArray mime = composeMime(m);

        // The cast matters: where char is signed, a byte such as 0xE9 is negative and would pass
        // as less than 0x80.
        QVERIFY(std::all_of(mime.begin(), mime.end(), [](char c) { return uchar(c) < 0x80; }));
        QVERIFY(mime.endsWith("\r\n"));
        // Takes off only the last LF. Otherwise split would add an empty last piece, which does
        // not end with CR and would fail the check below.
        const QList<QByteArray> lines = mime.chopped(1).split('\n');
        for (const QByteArray& line : lines) {
            QVERIFY2(line.endsWith('\r'), line.constData());
            // The CR is not counted: 78 is the length without the line end.
            QVERIFY2(line.size() - 1 <= 78, line.constData());
        }
        // Each RFC 2047 encoded word stays within 75 characters.
        for (qsizetype at = mime.indexOf("=?UTF-8?B?"); at >= 0; at = mime.indexOf("=?UTF-8?B?", at + 1))
            QVERIFY(mime.indexOf("?=", at + 10) - at + 2 <= 75);
    }

    void dateAndHeadersArePresent()
    {
        MailMessage m = message();
        // QTimeZone takes the offset in seconds: -10800 is the -0300 expected in the Date line.
        m.date = QDateTime(QDate(2007, 3, 5), QTime(14, 7, 9), QTimeZone(-3 * 3600));
        const QByteArray mime = composeMime(m);
        QVERIFY2(mime.contains("\r\nDate: Mon, 05 Mar 2007 14:07:09 -0300\r\n"), mime.constData());
        // Also fixes the order From, To, Subject, on which fromField relies when it cuts the text
        // at "To:".
        QVERIFY(mime.startsWith(
            "From: Orvaldi <o@example.org>\r\nTo: author@example.org\r\nSubject: Contato\r\n"));
        QVERIFY(mime.contains("\r\nMIME-Version: 1.0\r\n"));
        QVERIFY(mime.contains("\r\nContent-Type: text/plain; charset=UTF-8\r\n"));
        QVERIFY(mime.contains("\r\nMessage-ID: <"));
    }

    // The From line as it goes out. Expected lines worked by hand: a break goes before the
    // blank that would carry a line past 78 characters.
    void fromField_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("field"); // up to the line break before "To:"

        // With its blank each word adds 10 characters, which makes the breaks easy to count. In
        // the quoted row, the text up to "Silva," is 13 characters long; six words bring it to 73,
        // and a seventh would make 83.
        const QString nineLetters = QStringLiteral("abcdefghi");
        QTest::newRow("short name") << "Orvaldi" << QByteArray("From: Orvaldi <o@example.org>");
        QTest::newRow("no name") << "" << QByteArray("From: o@example.org");
        // "From: " and 7 words are 75 characters; an 8th would make 85.
        QTest::newRow("ten words")
            << QStringList(10, nineLetters).join(u' ')
            << QByteArray("From: abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi\r\n"
                          " abcdefghi abcdefghi abcdefghi <o@example.org>");
        // Quoted for its comma; the break falls inside the quotes, where a blank may fold too.
        QTest::newRow("quoted")
            << QStringLiteral("Silva, ") + QStringList(8, nineLetters).join(u' ')
            << QByteArray("From: \"Silva, abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi\r\n"
                          " abcdefghi abcdefghi\" <o@example.org>");
        // Two blanks in a row: the break goes before the second, so no line is only blank.
        QTest::newRow("double blank at the break")
            << QStringList(7, nineLetters).join(u' ') + QStringLiteral("  ") + nineLetters
            << QByteArray("From: abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi \r\n"
                          " abcdefghi <o@example.org>");
        // Read as the encoded word for "Ana" if it went out as it stands.
        QTest::newRow("looks like an encoded word")
            << "=?UTF-8?B?QW5h?="
            << QByteArray("From: =?UTF-8?B?PT9VVEYtOD9CP1FXNWg/PQ==?=\r\n <o@example.org>");
    }

    void fromField()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, field);
        MailMessage m = message();
        m.fromName = name;
        const QByteArray mime = composeMime(m);
        QCOMPARE(mime.left(mime.indexOf("\r\nTo: ")), field);
    }

    // However long the name, no header line passes 998 characters (RFC 5322), and a name
    // with blanks is folded there rather than encoded.
    void longNamesKeepHeaderLinesShort_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("encoded");
        // Without a blank there is no place to fold, so the name has to be encoded. In the next
        // row there are blanks, but the 1000-letter word alone is already over 998.
        QTest::newRow("1200 letters, no blank") << QString(1200, u'a') << true;
        QTest::newRow("a 1000-letter word among others")
            << QStringLiteral("Ana ") + QString(1000, u'b') + QStringLiteral(" Lima") << true;
        // 200 words of 6 letters with 199 blanks make 1399 characters, too long for one line, but
        // every blank is a place to fold.
        QTest::newRow("200 words") << QStringList(200, QStringLiteral("Fulano")).join(u' ') << false;
        QTest::newRow("200 words, quoted")
            << QStringList(200, QStringLiteral("J. Silva")).join(u' ') << false;
        // 900 letters are over the preferred 78 but under the hard limit of 998, so the word stays
        // readable on a line of its own.
        QTest::newRow("a 900-letter word among others")
            << QStringLiteral("Ana ") + QString(900, u'b') + QStringLiteral(" Lima") << false;
    }

    void longNamesKeepHeaderLinesShort()
    {
        QFETCH(QString, name);
        QFETCH(bool, encoded);
        MailMessage m = message();
        m.fromName = name;
        const QByteArray mime = composeMime(m);
        const QByteArray from = mime.left(mime.indexOf("\r\nTo: "));
        const QList<QByteArray> lines = from.split('\n');
        QVERIFY(lines.size() > 1);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // The last piece has no CR, because the text was cut just before the line break that
            // precedes "To:".
            const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
            QVERIFY2(line.size() <= 998, qPrintable(QString::number(line.size())));
            if (i > 0) // a continuation line: a blank, then more than blanks
                QVERIFY2(line.startsWith(' ') && line.trimmed().size() > 0, line.constData());
        }
        QCOMPARE(from.contains("=?UTF-8?B?"), encoded);
        if (!encoded) {
            // Unfolded (line breaks taken out), the field is the name as typed.
            QByteArray unfolded = from;
            // Only the CR LF goes; the blank that starts each continuation line belongs to the
            // name and has to stay.
            unfolded.replace("\r\n", "");
            QVERIFY(unfolded.endsWith(" <o@example.org>"));
            QByteArray phrase = unfolded.mid(6, unfolded.size() - 6 - 16);
            // Taking off the outer quotes is enough, since none of the names in the table holds a
            // quote or backslash that would have been escaped.
            if (phrase.startsWith('"'))
                phrase = phrase.mid(1, phrase.size() - 2);
            QCOMPARE(QString::fromLatin1(phrase), name);
        }
    }

    void addressLists_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("addresses");
        QTest::newRow("one") << "a@example.org" << QStringList{"a@example.org"};
        QTest::newRow("comma and semicolon")
            << " a@x.org, b@x.org;c@x.org " << QStringList{"a@x.org", "b@x.org", "c@x.org"};
        // The comma inside the quotes does not split the entry, and only the address is kept.
        QTest::newRow("display names")
            << "\"Silva, J.\" <j@x.org>; Ana <ana@x.org>" << QStringList{"j@x.org", "ana@x.org"};
        // Empty pieces between separators disappear; they must not turn into empty recipients.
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
        // Each line that starts with a dot gets one more, so that a dot in the text cannot be
        // taken for the lone dot that ends the message.
        QTest::newRow("lone dot") << QByteArray("a\r\n.\r\nb\r\n") << QByteArray("a\r\n..\r\nb\r\n.\r\n");
        // The very first line counts too, although no line break stands before it.
        QTest::newRow("leading dots") << QByteArray(".x\r\n..y\r\n") << QByteArray("..x\r\n...y\r\n.\r\n");
        // Without the added final CR LF, the closing dot would be stuck to the last line and the
        // server would go on waiting for the end.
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
        // Closing flushes the text, so that loadFile reads the complete file.
        ini.close();
        const MailSettings s = MailSettings::loadFile(path);
        QCOMPARE(s.smtpHost, QStringLiteral("smtp.example.org"));
        // The cast gives both sides of QCOMPARE the same type, which it needs in order to compile.
        QCOMPARE(s.smtpPort, quint16(2465));
        QCOMPARE(s.pop3Host, QStringLiteral("pop.example.org"));
        QCOMPARE(s.pop3Port, quint16(995)); // an unusable value keeps the standard port
        QCOMPARE(s.username, QStringLiteral("author"));
        QCOMPARE(s.contactAddress, QStringLiteral("author@example.org"));
        QCOMPARE(s.defaultSenderAddress, QStringLiteral("me@example.org"));
        QCOMPARE(s.extraCaCertificatesFile, QStringLiteral("/etc/varnel/ca.pem"));
        // The file gives seconds, the setting holds milliseconds.
        QCOMPARE(s.replyTimeoutMs, 15000);

        // A missing file is no error: the texts stay empty and the ports are the standard ones for
        // implicit TLS.
        const MailSettings none = MailSettings::loadFile(dir.filePath(QStringLiteral("absent.ini")));
        QVERIFY(none.smtpHost.isEmpty() && none.username.isEmpty() && none.contactAddress.isEmpty());
        QCOMPARE(none.smtpPort, quint16(465));
        QCOMPARE(none.pop3Port, quint16(995));
    }
};

QTEST_GUILESS_MAIN(TestMime)
#include "tst_mime.moc"
