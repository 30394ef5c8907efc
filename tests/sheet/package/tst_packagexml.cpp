// SPDX-License-Identifier: GPL-3.0-or-later
// Number texts as the package formats write them ("12.5", "-3E-2") become the double nearest
// to them, as a full decimal conversion gives; anything else is not a number. The reference
// conversion here is Qt's, not the reader's.
#include "sheet/package/PackageXml.h"

#include <bit>
#include <QRandomGenerator>
#include <QTest>

using varnel::sheet::package::parseXmlNumber;

class TestPackageXml : public QObject
{
    Q_OBJECT

private slots:
    void numberTexts_data();
    void numberTexts();
    void notNumbers_data();
    void notNumbers();
    void decimalsAgreeWithFullConversion();
};

void TestPackageXml::numberTexts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("expected");
    QTest::newRow("integer") << QByteArray("42") << 42.0;
    QTest::newRow("decimal") << QByteArray("11.48") << 11.48;
    QTest::newRow("negative") << QByteArray("-0.125") << -0.125;
    QTest::newRow("leading zeros") << QByteArray("007.50") << 7.5;
    QTest::newRow("15 digits") << QByteArray("123456789.012345") << 123456789.012345;
    QTest::newRow("16 digits") << QByteArray("0.1234567890123456") << 0.1234567890123456;
    QTest::newRow("17 digits, nearest double") << QByteArray("9007199254740993") << 9007199254740992.0;
    QTest::newRow("exponent") << QByteArray("-2E-3") << -0.002;
    QTest::newRow("plus sign") << QByteArray("+1.5") << 1.5;
    QTest::newRow("spaces around") << QByteArray(" \t12.5\r\n") << 12.5;
    QTest::newRow("point first") << QByteArray(".5") << 0.5;
    QTest::newRow("smallest power") << QByteArray("0.000000000000001") << 1e-15;
}

void TestPackageXml::numberTexts()
{
    QFETCH(QByteArray, text);
    QFETCH(double, expected);
    const auto value = parseXmlNumber(std::string_view(text.constData(), std::size_t(text.size())));
    QVERIFY(value);
    QCOMPARE(std::bit_cast<quint64>(*value), std::bit_cast<quint64>(expected));
}

void TestPackageXml::notNumbers_data()
{
    QTest::addColumn<QByteArray>("text");
    for (const char* text : {"", "-", ".", "1.2.3", "1,5", "12a", "--1", "1e400", "inf", "NaN", "0x10"})
        QTest::newRow(text) << QByteArray(text);
}

void TestPackageXml::notNumbers()
{
    QFETCH(QByteArray, text);
    QVERIFY(!parseXmlNumber(std::string_view(text.constData(), std::size_t(text.size()))));
}

// Random decimals of 1 to 17 digits, signs and points anywhere: the same bits as Qt's own
// conversion, negative zero included.
void TestPackageXml::decimalsAgreeWithFullConversion()
{
    QRandomGenerator random(20261217);
    for (int i = 0; i < 200000; ++i) {
        QByteArray text;
        if (random.bounded(3) == 0)
            text += '-';
        const int digits = 1 + int(random.bounded(17));
        const int point = int(random.bounded(digits + 1)); // at the end: none
        for (int d = 0; d < digits; ++d) {
            if (d == point && d > 0)
                text += '.';
            text += char('0' + random.bounded(10));
        }
        bool ok = false;
        const double expected = text.toDouble(&ok);
        QVERIFY2(ok, text.constData());
        const auto value = parseXmlNumber(std::string_view(text.constData(), std::size_t(text.size())));
        QVERIFY2(value, text.constData());
        QVERIFY2(std::bit_cast<quint64>(*value) == std::bit_cast<quint64>(expected), text.constData());
    }
}

QTEST_APPLESS_MAIN(TestPackageXml)
#include "tst_packagexml.moc"
