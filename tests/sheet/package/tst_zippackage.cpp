// SPDX-License-Identifier: GPL-3.0-or-later
// A member read ahead on another thread gives what the plain device gives: the same bytes,
// the same errors, the same refusals. The packages are written here with libzip; the
// bytes a member must give are made again independently.
#include "core/Errors.h"
#include "sheet/package/SaxPart.h"
#include "sheet/package/ZipPackage.h"

#include <functional>
#include <limits>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

using varnel::sheet::ZipPackage;

namespace {

// Several pieces' worth of text that deflates well but not to nothing.
QByteArray rowsText(int rows)
{
    QByteArray text;
    for (int r = 0; r < rows; ++r)
        text += "<row r=\"" + QByteArray::number(r + 1) + "\"><c><v>" +
                QByteArray::number(r * 7919 % 100003) + "</v></c></row>\n";
    return text;
}

// A package of the given members, deflated, as libzip writes it.
QByteArray packageOf(const std::vector<std::pair<const char*, QByteArray>>& members)
{
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("p.zip")).toLocal8Bit();
    int error = 0;
    zip_t* archive = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return {};
    for (const auto& [name, bytes] : members) {
        zip_source_t* source = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (!source || zip_file_add(archive, name, source, ZIP_FL_OVERWRITE) < 0)
            return {};
    }
    if (zip_close(archive) != 0)
        return {};
    QFile file(QString::fromLocal8Bit(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads a device to its end (or its error) `step` bytes at a time, at most `limit` bytes.
struct Reading
{
    QByteArray bytes;
    bool failed = false;
    QString error;
};
Reading readAll(QIODevice& device, qint64 step, qint64 limit = std::numeric_limits<qint64>::max())
{
    Reading reading;
    QByteArray buffer(step, '\0');
    while (reading.bytes.size() < limit) {
        const qint64 n = device.read(buffer.data(), std::min(step, limit - reading.bytes.size()));
        if (n < 0) {
            reading.failed = true;
            reading.error = device.errorString();
            break;
        }
        if (n == 0)
            break;
        reading.bytes.append(buffer.constData(), n);
    }
    return reading;
}

QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const varnel::Error& e) {
        return e.message();
    }
    return {};
}

} // namespace

class TestZipPackage : public QObject
{
    Q_OBJECT

private slots:
    void readAheadGivesTheMember_data();
    void readAheadGivesTheMember();
    void readAheadFailsAsThePlainDevice();
    void readAheadRefusesAsOpen();
    void largePartParsesThroughReadAhead();
};

void TestZipPackage::readAheadGivesTheMember_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<qint64>("step");
    QTest::addColumn<qint64>("limit"); // how much is read before the device goes

    const qint64 all = std::numeric_limits<qint64>::max();
    QTest::newRow("empty member") << 0 << qint64(4096) << all;
    QTest::newRow("less than a piece") << 100 << qint64(4096) << all;
    QTest::newRow("many pieces, large reads") << 200000 << qint64(1 << 20) << all;
    QTest::newRow("many pieces, odd reads") << 200000 << qint64(65537) << all;
    QTest::newRow("many pieces, small reads") << 200000 << qint64(61) << all;
    QTest::newRow("left after a few bytes") << 200000 << qint64(7) << qint64(10);
    QTest::newRow("left after two pieces") << 200000 << qint64(4096) << qint64(600000);
}

void TestZipPackage::readAheadGivesTheMember()
{
    QFETCH(int, rows);
    QFETCH(qint64, step);
    QFETCH(qint64, limit);
    const QByteArray text = rowsText(rows);
    const QByteArray package = packageOf({{"xl/worksheets/sheet1.xml", text}, {"other.xml", "<a/>"}});
    QVERIFY(!package.isEmpty());

    const ZipPackage zip(package);
    const auto device = zip.openReadAhead(QStringLiteral("xl/worksheets/sheet1.xml"));
    const Reading reading = readAll(*device, step, limit);
    QVERIFY2(!reading.failed, qPrintable(reading.error));
    QCOMPARE(reading.bytes.size(), std::min(qint64(text.size()), limit));
    QVERIFY(reading.bytes == text.left(reading.bytes.size()));
    if (limit > text.size()) {
        char byte;
        QCOMPARE(device->read(&byte, 1), qint64(0)); // the end stays the end
    }
    // The package is still the caller's to use meanwhile.
    QCOMPARE(zip.read(QStringLiteral("other.xml"), 100), QByteArray("<a/>"));
}

// A member whose deflated bytes are damaged halfway: the read-ahead stops with the plain
// device's message, having given the bytes the plain device gives.
void TestZipPackage::readAheadFailsAsThePlainDevice()
{
    const QByteArray text = rowsText(200000);
    QByteArray package = packageOf({{"sheet.xml", text}});
    QVERIFY(!package.isEmpty());
    // The first member's local header: 30 bytes, then its name and extra field, then data.
    const int nameLength = quint8(package[26]) | quint8(package[27]) << 8;
    const int extraLength = quint8(package[28]) | quint8(package[29]) << 8;
    const int compressed = int(quint8(package[18]) | quint8(package[19]) << 8 | quint8(package[20]) << 16);
    QVERIFY(compressed > 1000);
    const int at = 30 + nameLength + extraLength + compressed / 2;
    for (int i = 0; i < 16; ++i)
        package[at + i] = char(~package[at + i]);

    const ZipPackage zip(package);
    const auto plainDevice = zip.open(QStringLiteral("sheet.xml"));
    const Reading plain = readAll(*plainDevice, 65536);
    const auto aheadDevice = zip.openReadAhead(QStringLiteral("sheet.xml"));
    const Reading ahead = readAll(*aheadDevice, 65536);
    QVERIFY(plain.failed);
    QVERIFY(ahead.failed);
    QCOMPARE(ahead.error, plain.error);
    QVERIFY(ahead.error.startsWith(QStringLiteral("A parte sheet.xml está danificada: ")));
    // Each stops at the read that fails, and their reads are not the same size.
    QVERIFY(plain.bytes.startsWith(ahead.bytes) || ahead.bytes.startsWith(plain.bytes));
    char byte;
    QCOMPARE(aheadDevice->read(&byte, 1), qint64(-1)); // and stays failed
}

void TestZipPackage::readAheadRefusesAsOpen()
{
    const QByteArray package = packageOf({{"sheet.xml", rowsText(100000)}});
    const ZipPackage zip(package);
    const QString missing = QStringLiteral("nothing.xml");
    QCOMPARE(errorOf([&] { zip.openReadAhead(missing); }), QStringLiteral("Falta a parte nothing.xml"));

    // Over the cap: the same message at the same byte count from both.
    const qint64 cap = 1 << 20;
    const auto plainDevice = zip.open(QStringLiteral("sheet.xml"), cap);
    const auto aheadDevice = zip.openReadAhead(QStringLiteral("sheet.xml"), cap);
    const Reading plain = readAll(*plainDevice, 4096);
    const Reading ahead = readAll(*aheadDevice, 4096);
    QVERIFY(plain.failed);
    QCOMPARE(ahead.error, plain.error);
    QVERIFY(ahead.error.contains(QStringLiteral("grande demais")));
    QVERIFY(ahead.bytes.size() <= cap);
}

// A part large enough to be inflated beside its parse gives every element.
void TestZipPackage::largePartParsesThroughReadAhead()
{
    const int rows = 100000;
    const QByteArray text = "<sheetData>" + rowsText(rows) + "</sheetData>";
    QVERIFY(text.size() > (2 << 20));
    const ZipPackage zip(packageOf({{"sheet.xml", text}}));
    QVERIFY(zip.recordedSize(QStringLiteral("sheet.xml")) == text.size());

    struct Counter : varnel::sheet::package::SaxHandler
    {
        int rows = 0;
        qint64 lastRow = 0;
        bool inOrder = true;
        void startElement(std::string_view name,
                          const varnel::sheet::package::XmlAttributes& attributes) override
        {
            if (name != "row")
                return;
            ++rows;
            const qint64 r = QByteArray(attributes.find("r").value_or("").data(),
                                        qsizetype(attributes.find("r").value_or("").size()))
                                 .toLongLong();
            inOrder = inOrder && r == lastRow + 1;
            lastRow = r;
        }
        void endElement(std::string_view) override {}
        void characters(std::string_view) override {}
    } counter;
    varnel::sheet::package::SaxPart part(zip, QStringLiteral("sheet.xml"));
    part.parse(counter);
    QCOMPARE(counter.rows, rows);
    QVERIFY(counter.inOrder);
}

QTEST_GUILESS_MAIN(TestZipPackage)
#include "tst_zippackage.moc"
