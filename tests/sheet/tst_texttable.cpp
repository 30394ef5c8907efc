// SPDX-License-Identifier: GPL-3.0-or-later
// Texts kept by index, written in place or copied in whole, whether the table set room
// aside for them or grew as they came: every text reads back as written across the ends of
// its blocks, a reservation too small for what comes included, and at a byte a character
// where every character allows it. The expected texts are made again independently.
#include "sheet/TextTable.h"

#include <QTest>
#include <algorithm>
#include <type_traits>

using varnel::sheet::TextTable;

namespace {

// Text i: a name whose length wanders from 0 to 40, a longer one now and then, and a
// character past Latin-1 in some.
QString textNumber(int i)
{
    if (i % 997 == 5)
        return QString(5000 + i % 3, QChar(u'é'));
    QString text = QStringLiteral("Cultivar %1").arg(i).left(i % 41);
    if (i % 13 == 0)
        text += QChar(u'Ω');
    return text;
}

} // namespace

class TestTextTable : public QObject
{
    Q_OBJECT

private slots:
    void textsReadBackAsWritten_data();
    void textsReadBackAsWritten();
};

void TestTextTable::textsReadBackAsWritten_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("reservedTexts");
    QTest::addColumn<int>("reservedCharacters");

    QTest::newRow("none") << 0 << 0 << 0;
    QTest::newRow("grown, nothing reserved") << 30000 << 0 << 0;
    QTest::newRow("room for all") << 30000 << 30000 << 2'000'000;
    QTest::newRow("room for a part, then grown") << 30000 << 100 << 50'000;
    QTest::newRow("room for less than the first text") << 10 << 10 << 3000;
    QTest::newRow("more texts reserved than come") << 10 << 100000 << 0;
}

void TestTextTable::textsReadBackAsWritten()
{
    QFETCH(int, count);
    QFETCH(int, reservedTexts);
    QFETCH(int, reservedCharacters);

    TextTable table;
    table.reserve(std::size_t(reservedTexts), std::size_t(reservedCharacters));
    for (int i = 0; i < count; ++i) {
        const QString text = textNumber(i);
        if (i % 3 == 2) {
            table.add(text);
            continue;
        }
        // Room as a reader asks for it: more than the text will take.
        char16_t* room = table.prepare(std::size_t(text.size()) + 64);
        std::copy(text.utf16(), text.utf16() + text.size(), room);
        table.commit(std::size_t(text.size()));
    }
    QCOMPARE(table.size(), std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const QString expected = textNumber(i);
        if (table[std::size_t(i)] != expected)
            QFAIL(qPrintable(QStringLiteral("text %1 differs").arg(i)));
        const bool latin1 = std::all_of(expected.begin(), expected.end(), [](QChar c) { return c.unicode() < 0x100; });
        const bool narrow = table[std::size_t(i)].visit(
            [](auto view) { return std::is_same_v<decltype(view), QLatin1StringView>; });
        if (narrow != latin1)
            QFAIL(qPrintable(QStringLiteral("text %1 is kept in the wrong form").arg(i)));
    }
}

QTEST_GUILESS_MAIN(TestTextTable)
#include "tst_texttable.moc"
