// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeaderParsing.h"

#include "MailMessage.h"

#include <QStringDecoder>

#include <algorithm>

namespace varnel::mail {

namespace {

// Turns the raw lines of a message header into display text, mailboxes and a filled MailMessage.
// parseHeaderInto() drives the work: lines are unfolded into one entry per field, values are
// looked up by name, and bytes become text before encoded words are decoded. Address fields are
// split into mailboxes first and decoded afterwards, so a comma hidden in an encoded name cannot
// split an entry. An encoded word that cannot be decoded stays in the text, and a missing field
// gives an empty value. The functions share no state.
bool isFoldingSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

QByteArray withoutLineEnd(QByteArray line)
{
    // A loop rather than one chop, so "\r\n", a lone "\n" and "\r\r\n" lose their whole ending. A
    // line holding nothing else becomes empty, which unfoldHeaderLines() skips.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

// Header bytes outside encoded words: UTF-8 when valid (RFC 6532 mailers), else Latin-1,
// which maps every byte to a character and so never fails.
QString bytesToText(QByteArrayView raw)
{
    // Stateless makes a multi-byte sequence cut off at the end of `raw` an error; a stateful
    // decoder would hold it back for the next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy result that is converted on assignment to QString. hasError() is
    // meaningful after that conversion, so `auto` here would break the check.
    QString text = utf8.decode(raw);
    if (utf8.hasError())
        return QString::fromLatin1(raw);
    return text;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// RFC 2047 "Q" encoding: "_" is a space, "=XX" a byte in hexadecimal.
bool decodeQ(QByteArrayView text, QByteArray& out)
{
    // On a false return `out` may hold the bytes decoded so far, so a caller must ignore it.
    out.clear();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=') {
            // Both digits must exist before they are read: for "=C3" at i = 0 the test is 2 >= 3
            // and passes on, for "=C" it is 2 >= 2 and fails.
            if (i + 2 >= text.size())
                return false;
            const int high = hexDigit(text[i + 1]);
            const int low = hexDigit(text[i + 2]);
            if (high < 0 || low < 0)
                return false;
            // "=C3" gives 12 * 16 + 3 = 195, the byte 0xC3. The extra step of 2 and the loop's own
            // ++i together move past the three characters.
            out += char(high * 16 + low);
            i += 2;
        } else if (uchar(c) <= ' ' || uchar(c) >= 0x7F) {
            return false;
        } else {
            out += c;
        }
    }
    return true;
}

bool decodeB(QByteArrayView text, QByteArray& out)
{
    // Without the abort flag, characters outside the base64 alphabet would be skipped silently and
    // damaged text would pass as decoded.
    auto result = QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    out = *result;
    return true;
}

struct EncodedWord
{
    QByteArray charset; // without an RFC 2231 language suffix
    QByteArray bytes;   // the decoded octets, still in `charset`
    qsizetype end = 0;  // index just past the closing "?="
};

// Reads "=?charset?B|Q?text?=" starting at `start` (which holds "=?"). Fails for anything
// malformed or for a charset this system cannot decode, so the caller keeps the text.
bool readEncodedWord(const QString& text, qsizetype start, EncodedWord& word)
{
    // For "=?utf-8?Q?Ol=C3=A1?=" with start 0: charsetEnd is 7, the encoding letter sits at 8,
    // textStart is 10, textEnd is 18 and word.end becomes 20.
    const qsizetype charsetEnd = text.indexOf(u'?', start + 2);
    // The size test comes before the index reads at charsetEnd + 1 and + 2, which would otherwise
    // run past the end of a truncated word.
    if (charsetEnd < 0 || charsetEnd + 3 >= text.size() || text[charsetEnd + 2] != u'?')
        return false;
    const QChar encoding = text[charsetEnd + 1].toUpper();
    if (encoding != u'B' && encoding != u'Q')
        return false;
    const qsizetype textStart = charsetEnd + 3;
    // Searching from textStart keeps the "?=" formed by the third question mark and a Q text such
    // as "=C3" from being taken for the closing mark.
    const qsizetype textEnd = text.indexOf(u'?', textStart);
    if (textEnd < 0 || textEnd + 1 >= text.size() || text[textEnd + 1] != u'=')
        return false;

    QString charset = text.mid(start + 2, charsetEnd - start - 2);
    if (const qsizetype star = charset.indexOf(u'*'); star >= 0)
        charset.truncate(star);
    const QString encodedText = text.mid(textStart, textEnd - textStart);
    // Spaces, control characters and non-ASCII are refused in both parts, which also makes the
    // toLatin1() conversions below lossless.
    for (QChar c : charset + encodedText) {
        if (c.unicode() <= u' ' || c.unicode() >= 0x7F)
            return false;
    }
    // Checked before decoding, so decodeEncodedWords() can build its decoder from word.charset
    // without testing it again.
    if (charset.isEmpty() || !QStringDecoder(charset.toLatin1().constData()).isValid())
        return false;

    const QByteArray encoded = encodedText.toLatin1();
    const bool decoded = encoding == u'B' ? decodeB(encoded, word.bytes) : decodeQ(encoded, word.bytes);
    if (!decoded)
        return false;
    // Lower case lets the caller treat "UTF-8" and "utf-8" as one charset and join their bytes.
    word.charset = charset.toLatin1().toLower();
    word.end = textEnd + 2;
    return true;
}

// Decodes the encoded words of already-converted header text. Adjacent encoded words are
// joined without the whitespace between them; consecutive words in one charset are
// decoded together so that a character split across two words comes out whole.
QString decodeEncodedWords(const QString& text)
{
    QString result;
    QByteArray pendingBytes;
    QByteArray pendingCharset;
    // A non-empty pendingCharset marks that bytes are waiting. They must be flushed before other
    // text is appended, or the output would come out in the wrong order.
    auto flush = [&] {
        if (!pendingCharset.isEmpty()) {
            QStringDecoder decoder(pendingCharset.constData());
            result += decoder.decode(pendingBytes);
        }
        pendingBytes.clear();
        pendingCharset.clear();
    };

    qsizetype pos = 0;
    bool lastWasEncoded = false;
    while (pos < text.size()) {
        const qsizetype start = text.indexOf(u"=?", pos);
        if (start < 0)
            break;
        EncodedWord word;
        // The text up to and including this "=?" is copied as it stands and the search resumes
        // behind it. Moving on by two guarantees progress and still finds a valid word later in
        // the text.
        if (!readEncodedWord(text, start, word)) {
            flush();
            result += QStringView(text).mid(pos, start + 2 - pos);
            pos = start + 2;
            lastWasEncoded = false;
            continue;
        }
        const QStringView between = QStringView(text).mid(pos, start - pos);
        const bool onlySpace = std::all_of(between.begin(), between.end(), isFoldingSpace);
        // Whitespace between two encoded words is dropped and the pending bytes stay open, so
        // "=?utf-8?Q?=C3?= =?utf-8?Q?=A1?=" collects C3 A1 and decodes to one "á". Whitespace
        // before the first word, or after plain text, is kept.
        if (!(lastWasEncoded && onlySpace)) {
            flush();
            result += between;
        }
        // Pending bytes must be decoded with their own charset before pendingCharset is
        // overwritten. After the flush above this one finds nothing to do.
        if (word.charset != pendingCharset)
            flush();
        pendingCharset = word.charset;
        pendingBytes += word.bytes;
        pos = word.end;
        lastWasEncoded = true;
    }
    flush();
    result += QStringView(text).mid(pos);
    return result;
}

QString withoutSpaces(const QString& text)
{
    QString out;
    for (QChar c : text) {
        if (!c.isSpace())
            out += c;
    }
    return out;
}

// Reads a quoted string or a comment starting at `pos` (on its opening character) and
// returns its content with backslash escapes undone; `pos` ends past the closing one.
QString readDelimited(const QString& text, qsizetype& pos)
{
    // `pos` must be on a quote or an opening parenthesis. Only comments nest: "(a (b) c)" yields
    // "a (b) c", with the inner parentheses kept, while parentheses in a quoted string are plain
    // characters.
    const bool comment = text[pos] == u'(';
    int depth = 1;
    QString content;
    ++pos;
    while (pos < text.size()) {
        const QChar c = text[pos++];
        // The escaped character is taken before the delimiter tests, so \" or \) does not end the
        // content. A backslash that is the last character of the text is kept literally.
        if (c == u'\\' && pos < text.size()) {
            content += text[pos++];
        } else if (!comment && c == u'"') {
            return content;
        } else if (comment && c == u'(') {
            ++depth;
            content += c;
        } else if (comment && c == u')') {
            if (--depth == 0)
                return content;
            content += c;
        } else {
            content += c;
        }
    }
    return content; // unterminated: take what there is
}

Mailbox finishMailbox(const QString& phrase, const QString& comment, const QString& angle, bool haveAngle)
{
    Mailbox mailbox;
    // Decoding comes first because an encoded word can itself contain line breaks; toSingleLine()
    // then turns those into spaces and simplified() collapses them.
    auto cleanName = [](const QString& raw) { return toSingleLine(decodeEncodedWords(raw)).simplified(); };
    if (haveAngle) {
        QString address = angle;
        // An obsolete source route ("@relay:user@host") precedes the real address.
        if (address.trimmed().startsWith(u'@') && address.contains(u':'))
            address = address.mid(address.lastIndexOf(u':') + 1);
        // Line breaks become spaces and then vanish with the rest, so "user @ host" gives
        // "user@host". Encoded words are not decoded in an address.
        mailbox.address = withoutSpaces(toSingleLine(address));
        mailbox.name = cleanName(phrase);
        // Covers "<user@host> (Name)", where no phrase precedes the address.
        if (mailbox.name.isEmpty())
            mailbox.name = cleanName(comment);
    } else {
        // Without angle brackets the collected phrase is the address itself, and a name can come
        // from a comment alone.
        mailbox.address = withoutSpaces(toSingleLine(phrase));
        mailbox.name = cleanName(comment);
    }
    return mailbox;
}

QList<Mailbox> parseMailboxList(QByteArrayView raw, bool firstOnly)
{
    const QString text = bytesToText(raw);
    QList<Mailbox> mailboxes;
    QString phrase, comment, angle;
    bool haveAngle = false;
    auto finish = [&] {
        // Empty entries are dropped, so "a@b,, c@d" gives two mailboxes. An explicit "<>" still
        // counts and gives one with an empty address.
        if (haveAngle || !phrase.trimmed().isEmpty())
            mailboxes.append(finishMailbox(phrase, comment, angle, haveAngle));
        phrase.clear();
        comment.clear();
        angle.clear();
        haveAngle = false;
    };

    qsizetype pos = 0;
    // With firstOnly the loop ends once an entry is stored; empty entries before it, as in ",
    // a@b", are passed over.
    while (pos < text.size() && !(firstOnly && !mailboxes.isEmpty())) {
        const QChar c = text[pos];
        if (c == u'"') {
            // readDelimited() consumes the whole quoted string, so the comma in "Doe, John" never
            // reaches the separator test below.
            phrase += readDelimited(text, pos);
        } else if (c == u'(') {
            const QString content = readDelimited(text, pos);
            if (comment.isEmpty())
                comment = content;
            phrase += u' '; // a comment separates words like whitespace does
        } else if (c == u'<') {
            const qsizetype close = text.indexOf(u'>', pos + 1);
            // A missing ">" makes the rest of the text the address.
            const qsizetype end = close < 0 ? text.size() : close;
            angle = text.mid(pos + 1, end - pos - 1);
            haveAngle = true;
            pos = close < 0 ? text.size() : close + 1;
        } else if (c == u',' || c == u';') {
            finish();
            ++pos;
        } else if (c == u':' && !haveAngle) {
            phrase.clear(); // "Group name: member, member;" — the group name is no mailbox
            ++pos;
        } else {
            if (!haveAngle)
                phrase += c;
            ++pos;
        }
    }
    // The last entry has no separator behind it. If firstOnly ended the loop, finish() has already
    // cleared its variables and this call adds nothing.
    finish();
    return mailboxes;
}

} // namespace

QList<QByteArray> unfoldHeaderLines(const QList<QByteArray>& headerLines)
{
    QList<QByteArray> fields;
    for (const QByteArray& rawLine : headerLines) {
        const QByteArray line = withoutLineEnd(rawLine);
        if (line.isEmpty())
            continue;
        const bool continuation = line.startsWith(' ') || line.startsWith('\t');
        // The leading whitespace stays, so "Subject: a" and " b" join to "Subject: a b". A
        // continuation with no field before it becomes an entry of its own.
        if (continuation && !fields.isEmpty())
            fields.last() += line;
        else
            fields.append(line);
    }
    return fields;
}

QByteArray headerFieldValue(const QList<QByteArray>& unfoldedLines, QByteArrayView fieldName)
{
    for (const QByteArray& line : unfoldedLines) {
        // Splitting at the first colon leaves later ones in the value, such as those in a time of
        // day.
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArrayView name = QByteArrayView(line).first(colon).trimmed();
        if (name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

QString decodeHeaderText(QByteArrayView raw)
{
    return decodeEncodedWords(bytesToText(raw));
}

Mailbox parseMailbox(QByteArrayView raw)
{
    const QList<Mailbox> mailboxes = parseMailboxList(raw, true);
    return mailboxes.isEmpty() ? Mailbox{} : mailboxes.first();
}

QString toSingleLine(QString text)
{
    // Characters are replaced one for one, so the length is unchanged and CR LF becomes two
    // spaces; a tab counts as a control character too.
    for (QChar& c : text) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            c = u' ';
    }
    return text;
}

void parseHeaderInto(const QList<QByteArray>& headerLines, MailMessage& message)
{
    // Must come first: headerFieldValue() looks at single entries and would miss the folded rest
    // of a value.
    const QList<QByteArray> fields = unfoldHeaderLines(headerLines);

    const Mailbox from = parseMailbox(headerFieldValue(fields, "From"));
    message.fromName = from.name;
    message.fromAddress = from.address;
    // toSingleLine() runs after decoding so that line breaks inside encoded words are caught as
    // well.
    message.subject = toSingleLine(decodeHeaderText(headerFieldValue(fields, "Subject"))).trimmed();

    // Cleared so that filling a message a second time replaces its recipients instead of adding to
    // them.
    message.recipients.clear();
    for (const Mailbox& to : parseMailboxList(headerFieldValue(fields, "To"), false))
        message.recipients.append(to.address);

    const QByteArray date = headerFieldValue(fields, "Date");
    // A date that does not parse gives an invalid QDateTime, just as a missing one does.
    message.date =
        date.isEmpty() ? QDateTime() : QDateTime::fromString(QString::fromLatin1(date), Qt::RFC2822Date);

    message.rawHeaderLines = fields;
}

QString renderSender(const MailMessage& message)
{
    const QString name = toSingleLine(message.fromName).trimmed();
    const QString address = toSingleLine(message.fromAddress).trimmed();
    if (name.isEmpty())
        return address;
    // Joined with + rather than arg(), so a "%1" in a name or address stays literal.
    return name + QStringLiteral(" <") + address + QLatin1Char('>');
}

} // namespace varnel::mail
