// SPDX-License-Identifier: GPL-3.0-or-later
// Header parsing of retrieved mail: RFC 2047 decoding, the From address and the one-line
// rendering of sender and subject that the mailbox listing writes into the memo.
#include "mail/HeaderParsing.h"
#include "mail/MailMessage.h"

#include <QtTest>

using namespace varnel::mail;

// Checks how raw header bytes become the text shown for a mail. Three table-driven tests feed
// decodeHeaderText, parseMailbox and parseHeaderInto, and renderSender turns the parsed fields
// into one line. Qt Test runs each test once per row of its _data slot, and QFETCH reads the
// columns by name, so a renamed column has to change in both. Two further tests cover a message
// that is parsed into twice and one whose fields were set without the parser.
class TestHeaders : public QObject
{
    Q_OBJECT

private slots:
    void decodesEncodedWords_data();
    void decodesEncodedWords();
    void parsesAndRendersFrom_data();
    void parsesAndRendersFrom();
    void parsesHeaderLines_data();
    void parsesHeaderLines();
    void headerParsingReplacesEarlierFields();
    void renderingNeverSpansLines();
};

void TestHeaders::decodesEncodedWords_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("plain ascii") << QByteArray("Contato - Varnel") << u"Contato - Varnel"_qs;
    // This row and the next expect the same text from different bytes. In the next one \xe7 is
    // followed by \xe3, which is not valid UTF-8, so the decoder has to fall back to a single-byte
    // charset instead of giving replacement characters.
    QTest::newRow("raw utf-8 bytes") << QByteArray("Sele\xc3\xa7\xc3\xa3o") << u"Seleção"_qs;
    QTest::newRow("raw latin-1 bytes") << QByteArray("Sele\xe7\xe3o") << u"Seleção"_qs;

    QTest::newRow("B utf-8") << QByteArray("=?UTF-8?B?Q29uY2Vpw6fDo28gZGEgZW5kb2dhbWlh?=")
                             << u"Conceição da endogamia"_qs;
    // In Q encoding an underscore stands for a blank, and =C3=A3 are the two UTF-8 bytes of ã.
    QTest::newRow("Q utf-8 with underscores")
        << QByteArray("=?utf-8?Q?Depress=C3=A3o_por_endogamia?=") << u"Depressão por endogamia"_qs;
    QTest::newRow("lower-case encoding letter") << QByteArray("=?utf-8?q?Ol=C3=A1?=") << u"Olá"_qs;
    QTest::newRow("Q iso-8859-1") << QByteArray("=?ISO-8859-1?Q?Sele=E7=E3o_gen=E9tica?=")
                                  << u"Seleção genética"_qs;
    // 0xA4 is the euro sign in ISO-8859-15 but the currency sign in ISO-8859-1.
    QTest::newRow("Q iso-8859-15 euro") << QByteArray("=?ISO-8859-15?Q?Pre=E7o_=A4?=") << u"Preço €"_qs;
    QTest::newRow("Q iso-8859-1 currency") << QByteArray("=?ISO-8859-1?Q?=A4?=") << u"¤"_qs;
    QTest::newRow("B windows-1252") << QByteArray("=?windows-1252?B?gCBwcmXnbw==?=") << u"€ preço"_qs;
    // Bytes 0x93 and 0x94 are curly quotes in windows-1252 but control characters in ISO-8859-1,
    // so treating the two charsets as one would fail here.
    QTest::newRow("Q windows-1252 quotes") << QByteArray("=?Windows-1252?Q?=93ol=E1=94?=") << u"“olá”"_qs;
    // The language tag after the asterisk has to be cut off before the charset is looked up.
    QTest::newRow("language suffix") << QByteArray("=?UTF-8*pt-BR?Q?Ol=C3=A1?=") << u"Olá"_qs;

    // White space between two adjacent encoded words is dropped; the blank in the result comes
    // from the underscore in the second word.
    QTest::newRow("adjacent words joined")
        << QByteArray("=?UTF-8?Q?Ol=C3=A1?= =?UTF-8?Q?_mundo?=") << u"Olá mundo"_qs;
    // The gap may also be a whole fold (CR LF, tab, blank), and each word keeps its own charset:
    // UTF-8 for the first, ISO-8859-1 for the second.
    QTest::newRow("adjacent across a fold")
        << QByteArray("=?UTF-8?Q?Ol=C3=A1?=\r\n\t =?ISO-8859-1?Q?_S=E3o?=") << u"Olá São"_qs;
    // The two UTF-8 bytes of ã, C3 and A3, arrive one in each word. Converting each word to text
    // by itself would give two broken characters, so the bytes of neighbouring words have to be
    // joined before the charset is applied.
    QTest::newRow("character split across words")
        << QByteArray("=?UTF-8?B?ww==?= =?UTF-8?B?ow==?=") << u"ã"_qs;
    QTest::newRow("space before plain text kept")
        << QByteArray("=?UTF-8?Q?Ol=C3=A1?= mundo") << u"Olá mundo"_qs;
    QTest::newRow("plain text before word")
        << QByteArray("Re: =?UTF-8?Q?Depress=C3=A3o?=") << u"Re: Depressão"_qs;
    // Only a gap made of nothing but white space disappears; with plain text between the words,
    // the blanks on both sides of it stay.
    QTest::newRow("text between words kept") << QByteArray("=?UTF-8?Q?a?= e =?UTF-8?Q?b?=") << u"a e b"_qs;

    // From here on, what cannot be decoded must come back exactly as it was received: not dropped,
    // not partly decoded.
    QTest::newRow("unknown charset left")
        << QByteArray("=?x-no-such-charset?Q?abc?=") << u"=?x-no-such-charset?Q?abc?="_qs;
    QTest::newRow("unknown encoding left") << QByteArray("=?UTF-8?X?abc?=") << u"=?UTF-8?X?abc?="_qs;
    QTest::newRow("bad base64 left") << QByteArray("=?UTF-8?B?#$%?=") << u"=?UTF-8?B?#$%?="_qs;
    // G is not a hexadecimal digit. In the next row the escape has one digit where two are needed.
    // In both cases the whole word stays as it is, including the "a" that could have been decoded.
    QTest::newRow("bad Q escape left") << QByteArray("=?UTF-8?Q?a=G1?=") << u"=?UTF-8?Q?a=G1?="_qs;
    QTest::newRow("truncated Q escape left") << QByteArray("=?UTF-8?Q?a=C?=") << u"=?UTF-8?Q?a=C?="_qs;
    QTest::newRow("unterminated left") << QByteArray("=?UTF-8?Q?abc") << u"=?UTF-8?Q?abc"_qs;
    QTest::newRow("space inside left") << QByteArray("=?UTF-8?Q?a b?=") << u"=?UTF-8?Q?a b?="_qs;
    QTest::newRow("lone marker") << QByteArray("a =? b") << u"a =? b"_qs;
    // The word with the unknown encoding Z counts as plain text, so the blanks on both sides of it
    // are kept although its neighbours are decoded.
    QTest::newRow("malformed between valid words")
        << QByteArray("=?UTF-8?Q?a?= =?UTF-8?Z?x?= =?UTF-8?Q?b?=") << u"a =?UTF-8?Z?x?= b"_qs;
}

void TestHeaders::decodesEncodedWords()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, expected);
    QCOMPARE(decodeHeaderText(raw), expected);
}

void TestHeaders::parsesAndRendersFrom_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("rendered");

    // An empty From value renders as nothing at all, without a stray pair of angle brackets.
    QTest::newRow("missing") << QByteArray() << QString() << QString() << QString();
    QTest::newRow("name and angle address")
        << QByteArray("Orvaldi <orvaldi@example.com>") << u"Orvaldi"_qs << u"orvaldi@example.com"_qs
        << u"Orvaldi <orvaldi@example.com>"_qs;
    // With no name, the rendering is the bare address; the angle brackets appear only together
    // with a name.
    QTest::newRow("bare address") << QByteArray("autor@example.com") << QString() << u"autor@example.com"_qs
                                  << u"autor@example.com"_qs;
    QTest::newRow("angle address only") << QByteArray("<autor@example.com>") << QString()
                                        << u"autor@example.com"_qs << u"autor@example.com"_qs;
    // The comma inside the quotes does not separate two mailboxes. The quotes are not part of the
    // name and are not put back when rendering, so the rendered text is for display and cannot in
    // general be parsed again.
    QTest::newRow("quoted name with comma")
        << QByteArray("\"Silva, Jo\xc3\xa3o\" <joao@example.com>") << u"Silva, João"_qs
        << u"joao@example.com"_qs << u"Silva, João <joao@example.com>"_qs;
    QTest::newRow("escaped quotes") << QByteArray(R"("O \"Mestre\"" <m@example.com>)") << u"O \"Mestre\""_qs
                                    << u"m@example.com"_qs << u"O \"Mestre\" <m@example.com>"_qs;
    // A comment after a bare address supplies the name. The next row shows the limit: when a name
    // stands before the angle address, the comment is ignored.
    QTest::newRow("comment as name") << QByteArray("joao@example.com (Jo\xc3\xa3o Silva)") << u"João Silva"_qs
                                     << u"joao@example.com"_qs << u"João Silva <joao@example.com>"_qs;
    QTest::newRow("comment beside a name ignored")
        << QByteArray("Ana (pesquisa) <ana@example.com>") << u"Ana"_qs << u"ana@example.com"_qs
        << u"Ana <ana@example.com>"_qs;
    QTest::newRow("B encoded name") << QByteArray("=?UTF-8?B?Sm/Do28gU2lsdmE=?= <joao@example.com>")
                                    << u"João Silva"_qs << u"joao@example.com"_qs
                                    << u"João Silva <joao@example.com>"_qs;
    QTest::newRow("Q encoded name latin-1")
        << QByteArray("=?ISO-8859-1?Q?Jos=E9_Concei=E7=E3o?= <jose@example.com>") << u"José Conceição"_qs
        << u"jose@example.com"_qs << u"José Conceição <jose@example.com>"_qs;
    // RFC 2047 does not allow encoded words inside quoted strings, yet the parser is expected to
    // decode them there.
    QTest::newRow("encoded word inside quotes")
        << QByteArray("\"=?UTF-8?Q?Jo=C3=A3o?=\" <joao@example.com>") << u"João"_qs << u"joao@example.com"_qs
        << u"João <joao@example.com>"_qs;
    QTest::newRow("whitespace collapsed")
        << QByteArray("Maria   Souza\t <m@example.com>") << u"Maria Souza"_qs << u"m@example.com"_qs
        << u"Maria Souza <m@example.com>"_qs;
    QTest::newRow("first of several")
        << QByteArray("Primeiro <a@example.com>, Segundo <b@example.com>") << u"Primeiro"_qs
        << u"a@example.com"_qs << u"Primeiro <a@example.com>"_qs;
    // The group's own label must not end up as the sender's name; the first member counts, as in
    // the list above.
    QTest::newRow("group syntax") << QByteArray("Equipe: a@example.com, b@example.com;") << QString()
                                  << u"a@example.com"_qs << u"a@example.com"_qs;
    // The decoded name holds a line break, which has to become a single blank. Left in, it would
    // start a second line in the listing that looks like an entry of its own.
    QTest::newRow("encoded line break in name")
        << QByteArray("=?UTF-8?B?eA0KRW1haWwgTsK6OjkgRGU6ZXZpbA==?= <a@example.com>")
        << u"x Email Nº:9 De:evil"_qs << u"a@example.com"_qs << u"x Email Nº:9 De:evil <a@example.com>"_qs;
}

void TestHeaders::parsesAndRendersFrom()
{
    QFETCH(QByteArray, from);
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(QString, rendered);

    // The value is parsed twice, directly and as a From line through parseHeaderInto, so the two
    // paths cannot drift apart unnoticed.
    const Mailbox mailbox = parseMailbox(from);
    QCOMPARE(mailbox.name, name);
    QCOMPARE(mailbox.address, address);

    MailMessage message;
    parseHeaderInto({"From: " + from}, message);
    QCOMPARE(message.fromName, name);
    QCOMPARE(message.fromAddress, address);
    QCOMPARE(renderSender(message), rendered);
}

void TestHeaders::parsesHeaderLines_data()
{
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("subject");

    QTest::newRow("no lines") << QList<QByteArray>{} << QString() << QString();
    QTest::newRow("typical") << QList<QByteArray>{"Return-Path: <x@example.com>",
                                                  "From: Ana <ana@example.com>", "To: autor@example.com",
                                                  "Subject: Teste", "Date: Mon, 2 Jun 2025 10:00:00 -0300"}
                             << u"Ana <ana@example.com>"_qs << u"Teste"_qs;
    QTest::newRow("line ends stripped")
        << QList<QByteArray>{"From: a@example.com\r\n", "Subject: Ol\xc3\xa1\r\n"} << u"a@example.com"_qs
        << u"Olá"_qs;
    QTest::newRow("field names any case")
        << QList<QByteArray>{"FROM: a@example.com", "subject: x"} << u"a@example.com"_qs << u"x"_qs;
    // A field name has to match as a whole up to the colon; matching on a part of it would pick up
    // these lines.
    QTest::newRow("similar names ignored")
        << QList<QByteArray>{"X-From: evil@example.com", "Subject-Line: no", "Resent-From: r@example.com"}
        << QString() << QString();
    // A line starting with a tab or blank continues the field before it. The tab between the two
    // encoded words vanishes, while the blank before "(parte 2)" stays because plain text follows.
    // From has its whole value on continuation lines.
    QTest::newRow("folded subject and from")
        << QList<QByteArray>{"Subject: =?UTF-8?Q?Depress=C3=A3o?=",
                             "\t=?UTF-8?Q?_por_endogamia?=",
                             " (parte 2)",
                             "From:",
                             "  =?ISO-8859-1?Q?Jo=E3o?=",
                             "  <joao@example.com>"}
        << u"João <joao@example.com>"_qs << u"Depressão por endogamia (parte 2)"_qs;
    // An empty line neither ends the header nor breaks a fold: " b" still continues "Subject: a".
    QTest::newRow("empty lines ignored")
        << QList<QByteArray>{"", "Subject: a", "", " b"} << QString() << u"a b"_qs;
    // The length 18 is given because the text holds a NUL, at which a plain C string would end.
    // NUL and ESC each become a blank, and the one from the final DEL is trimmed.
    QTest::newRow("control characters")
        << QList<QByteArray>{QByteArray("Subject: a\0b\x1b[2Jc\x7f", 18)} << QString() << u"a b [2Jc"_qs;
    // CR and LF become one blank each, so two remain here: unlike a sender's name, a subject does
    // not have its white space collapsed.
    QTest::newRow("encoded line break in subject")
        << QList<QByteArray>{"Subject: =?UTF-8?B?eA0KRW1haWwgTsK6OjkgRGU6ZXZpbA==?="} << QString()
        << u"x  Email Nº:9 De:evil"_qs;
    QTest::newRow("first subject wins")
        << QList<QByteArray>{"Subject: um", "Subject: dois"} << QString() << u"um"_qs;
}

void TestHeaders::parsesHeaderLines()
{
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QString, sender);
    QFETCH(QString, subject);

    MailMessage message;
    parseHeaderInto(lines, message);
    QCOMPARE(renderSender(message), sender);
    QCOMPARE(message.subject, subject);
}

void TestHeaders::headerParsingReplacesEarlierFields()
{
    MailMessage message;
    parseHeaderInto({"From: Ana <ana@example.com>", "To: Bia <b@example.com>, c@example.com", "Subject: um",
                     "Date: Mon, 2 Jun 2025 10:00:00 -0300"},
                    message);
    // Only the addresses are kept; the name "Bia" is dropped.
    QCOMPARE(message.recipients, (QStringList{u"b@example.com"_qs, u"c@example.com"_qs}));
    // 10:00 at -0300 is 13:00 UTC.
    QCOMPARE(message.date.toUTC(), QDateTime(QDate(2025, 6, 2), QTime(13, 0), Qt::UTC));
    QCOMPARE(message.rawHeaderLines.size(), 4);

    // A second header without those fields must not leave the first one's values behind.
    parseHeaderInto({"Message-ID: <1@example.com>"}, message);
    QCOMPARE(message.fromName, QString());
    QCOMPARE(message.fromAddress, QString());
    QCOMPARE(message.subject, QString());
    QVERIFY(message.recipients.isEmpty());
    QVERIFY(!message.date.isValid());
    QCOMPARE(message.rawHeaderLines, (QList<QByteArray>{"Message-ID: <1@example.com>"}));
}

void TestHeaders::renderingNeverSpansLines()
{
    // Values set by other code than the parser are made single-line as well.
    MailMessage message;
    // CR and LF give two blanks in the rendering, and U+2028 in the address gives one.
    // renderSender has to do this itself, since these values never went through parseHeaderInto.
    message.fromName = u"Ana\r\nEmail Nº:2"_qs;
    message.fromAddress = QString::fromUtf8("a@example.com\u2028x");
    const QString rendered = renderSender(message);
    QCOMPARE(rendered, u"Ana  Email Nº:2 <a@example.com x>"_qs);
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestHeaders)
#include "tst_headers.moc"
