// SPDX-License-Identifier: GPL-3.0-or-later
// A member read ahead on another thread gives what the plain device gives: the same bytes,
// the same errors, the same refusals; and a member inflated by ISA-L what libzip gives of
// it. The packages are written here with libzip, or laid out byte by byte over zlib's
// deflate; the bytes a member must give are made again independently.
#include "PackageBuilder.h"
#include "core/Errors.h"
#include "sheet/package/SaxPart.h"
#include "sheet/package/ZipPackage.h"

#include <functional>
#include <limits>
#include <optional>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <sched.h>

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

// How a deflated member of deflatedZip() is spoilt.
enum class Damage {
    None,
    CrcRecordedWrong,
    SizeRecordedLarger,
    SizeRecordedSmaller,
    LocalCrcWrong, // in the member's own header only; the central directory is right
    CutShort,      // the deflated bytes end halfway, and the sizes say so
    ByteFlipped,   // one byte halfway through the deflated bytes
    BytesAfterTheEnd,
    ReservedBlockType,
    NoDeflatedBytes, // none at all, with the sizes saying so
    NoFinalBlock,    // flushed, never finished: the stream stops without its last block
};

// A package of one member, "sheet.xml", deflated by zlib at `level` (0 makes stored blocks
// inside the deflate stream) and laid out here, then spoilt as `damage` says.
QByteArray deflatedZip(const QByteArray& text, Damage damage, int level = 6)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray packed(qsizetype(deflateBound(&z, uLong(text.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = uInt(packed.size());
    const bool ended = damage == Damage::NoFinalBlock ? deflate(&z, Z_SYNC_FLUSH) == Z_OK && z.avail_in == 0
                                                      : deflate(&z, Z_FINISH) == Z_STREAM_END;
    packed.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    if (!ended)
        return {};
    quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(text.constData()), uInt(text.size())));
    quint32 size = quint32(text.size());
    quint32 localCrc = crc;
    switch (damage) {
    case Damage::None:
        break;
    case Damage::CrcRecordedWrong:
        crc ^= 0x10;
        localCrc = crc;
        break;
    case Damage::SizeRecordedLarger:
        ++size;
        break;
    case Damage::SizeRecordedSmaller:
        --size;
        break;
    case Damage::LocalCrcWrong:
        localCrc ^= 0x10;
        break;
    case Damage::CutShort:
        packed.truncate(packed.size() / 2);
        break;
    case Damage::ByteFlipped:
        packed[packed.size() / 2] = char(~packed[packed.size() / 2]);
        break;
    case Damage::BytesAfterTheEnd:
        packed += "trailing bytes";
        break;
    case Damage::ReservedBlockType:
        packed[0] = char(packed[0] | 0x06); // BTYPE 11
        break;
    case Damage::NoDeflatedBytes:
        packed.clear();
        break;
    case Damage::NoFinalBlock:
        break;
    }
    namespace zip = varnel::fuzz::zip;
    const QByteArray local = zip::header(false, "sheet.xml", zip::Deflated, localCrc, quint32(packed.size()), size);
    const QByteArray central = zip::header(true, "sheet.xml", zip::Deflated, crc, quint32(packed.size()), size);
    const auto centralAt = quint32(local.size() + packed.size());
    return local + packed + central + zip::end(1, quint32(central.size()), centralAt);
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
    void largePartParsesThroughReadAhead_data();
    void largePartParsesThroughReadAhead();
    void inflatersAgree_data();
    void inflatersAgree();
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
    // Each stops at the read that fails, and their reads are not the same size: the
    // read-ahead fills pieces of 256 KiB, this test reads 64 KiB at a time. So each gives
    // what the other gives, up to one read of either; and at least the first half of the
    // text comes before the damage, halfway through the deflated bytes, whole.
    QVERIFY(plain.bytes.startsWith(ahead.bytes) || ahead.bytes.startsWith(plain.bytes));
    const qsizetype sound = text.size() / 2 - (qsizetype(320) << 10);
    QVERIFY2(plain.bytes.size() >= sound && ahead.bytes.size() >= sound,
             qPrintable(QStringLiteral("%1 and %2 of %3")
                            .arg(plain.bytes.size())
                            .arg(ahead.bytes.size())
                            .arg(text.size())));
    QVERIFY(ahead.bytes.left(sound) == text.left(sound));
    QVERIFY2(std::abs(plain.bytes.size() - ahead.bytes.size()) < (qsizetype(320) << 10),
             qPrintable(QStringLiteral("%1 and %2").arg(plain.bytes.size()).arg(ahead.bytes.size())));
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
void TestZipPackage::largePartParsesThroughReadAhead_data()
{
    QTest::addColumn<bool>("oneProcessor"); // the test held to one, or on all it may use
    QTest::addColumn<bool>("askedFor");     // the read-ahead opened here, not left to the part
    QTest::addColumn<bool>("readAhead");    // whether the part must be inflated ahead
    QTest::newRow("left to the part, one processor") << true << false << false;
    QTest::newRow("left to the part, two processors or more") << false << false << true;
    QTest::newRow("asked for on one processor") << true << true << true;
}

// A part of several megabytes parses whole and in order whichever way it is read; the part
// itself reads it ahead only with a second processor to inflate on.
void TestZipPackage::largePartParsesThroughReadAhead()
{
    QFETCH(bool, oneProcessor);
    QFETCH(bool, askedFor);
    QFETCH(bool, readAhead);
    cpu_set_t processors;
    QVERIFY(sched_getaffinity(0, sizeof processors, &processors) == 0);
    if (!oneProcessor && CPU_COUNT(&processors) < 2)
        QSKIP("this process may run on one processor only");
    // Threads started meanwhile (the inflating) take this thread's processors.
    const auto restore = qScopeGuard([&] { sched_setaffinity(0, sizeof processors, &processors); });
    if (oneProcessor) {
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &processors)) {
                CPU_SET(cpu, &one);
                break;
            }
        QVERIFY(sched_setaffinity(0, sizeof one, &one) == 0);
    }
    QCOMPARE(varnel::sheet::secondProcessorAvailable(), !oneProcessor);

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
    const quint64 before = varnel::sheet::readAheadsStarted();
    std::optional<varnel::sheet::package::SaxPart> part;
    if (askedFor)
        part.emplace(zip.openReadAhead(QStringLiteral("sheet.xml")), QStringLiteral("sheet.xml"));
    else
        part.emplace(zip, QStringLiteral("sheet.xml"));
    QCOMPARE(varnel::sheet::readAheadsStarted() - before, quint64(readAhead ? 1 : 0));
    part->parse(counter);
    QCOMPARE(counter.rows, rows);
    QVERIFY(counter.inOrder);
}

void TestZipPackage::inflatersAgree_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("damage");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("fails");
    // Of a member that fails, the share of its text that comes before the damage, whole.
    QTest::addColumn<double>("soundShare");
    const QByteArray rows = rowsText(50000); // past 64 KB of deflated bytes
    const QByteArray few = rowsText(20);
    auto row = [&](const char* name, const QByteArray& text, Damage damage, bool fails, int level = 6,
                   double soundShare = 0) {
        QTest::newRow(name) << text << int(damage) << level << fails << soundShare;
    };
    row("intact, a few rows", few, Damage::None, false);
    row("intact, many blocks", rows, Damage::None, false);
    row("empty", QByteArray(), Damage::None, false);
    row("stored blocks in the deflate stream", rows, Damage::None, false, 0);
    row("CRC recorded wrong", rows, Damage::CrcRecordedWrong, true, 6, 1.0); // all inflated, then checked
    row("CRC wrong in the member's header only", few, Damage::LocalCrcWrong, false);
    // libzip holds a member to its CRC, not to its recorded size.
    row("size recorded one larger", rows, Damage::SizeRecordedLarger, false);
    row("size recorded one smaller", few, Damage::SizeRecordedSmaller, false);
    row("deflated bytes cut short", rows, Damage::CutShort, true, 6, 0.5);
    row("a byte flipped halfway", rows, Damage::ByteFlipped, true, 6, 0.5);
    row("bytes after the end of the stream", few, Damage::BytesAfterTheEnd, false);
    row("a reserved block type", few, Damage::ReservedBlockType, true);
    // libzip gives an empty member, CRC or not.
    row("no deflated bytes", few, Damage::NoDeflatedBytes, false);
    // libzip holds a stream that stops early to its CRC alone: whole bytes pass, cut ones not.
    row("no final block, the text whole", rows, Damage::NoFinalBlock, false);
}

// ISA-L inflates what libzip inflates, and refuses what it refuses: read in small and in
// large steps, both give the text or both fail, and then ISA-L says why in Portuguese.
void TestZipPackage::inflatersAgree()
{
    QFETCH(QByteArray, text);
    QFETCH(int, damage);
    QFETCH(int, level);
    QFETCH(bool, fails);
    QFETCH(double, soundShare);
    const QByteArray package = deflatedZip(text, Damage(damage), level);
    QVERIFY(!package.isEmpty());
    const ZipPackage zip(package);
    const QString name = QStringLiteral("sheet.xml");
    for (const qint64 step : {qint64(1000), qint64(1) << 20}) {
        const auto isal = zip.open(name, ZipPackage::defaultMemberCap, ZipPackage::Inflater::IsaL);
        const auto libzip = zip.open(name, ZipPackage::defaultMemberCap, ZipPackage::Inflater::Libzip);
        const Reading byIsal = readAll(*isal, step);
        const Reading byLibzip = readAll(*libzip, step);
        QCOMPARE(byLibzip.failed, fails);
        QCOMPARE(byIsal.failed, fails);
        if (!fails) {
            const QByteArray expected = Damage(damage) == Damage::NoDeflatedBytes ? QByteArray() : text;
            QVERIFY(byIsal.bytes == expected);
            QVERIFY(byLibzip.bytes == expected);
            continue;
        }
        QVERIFY2(byIsal.error.startsWith(QStringLiteral("A parte sheet.xml está danificada: ")), qPrintable(byIsal.error));
        QVERIFY2(!byIsal.error.contains(QStringLiteral("error")), qPrintable(byIsal.error));
        // What each gave before it stopped is the start of one and the same stream: all the
        // text before the damage (the deflated bytes' half roughly the text's), less what
        // the read that fails held, of the caller's size or of the 64 KiB a device buffers.
        const qsizetype common = std::min(byIsal.bytes.size(), byLibzip.bytes.size());
        QVERIFY(byIsal.bytes.left(common) == byLibzip.bytes.left(common));
        const qsizetype sound = qsizetype(soundShare * double(text.size())) - (qsizetype(16) << 10);
        const qsizetype atLeast =
            soundShare == 0 ? 0 : std::max<qsizetype>(1, sound - std::max<qint64>(step, 65536));
        QVERIFY2(common >= atLeast, qPrintable(QStringLiteral("ISA-L %1, libzip %2, at least %3 of %4")
                                                   .arg(byIsal.bytes.size())
                                                   .arg(byLibzip.bytes.size())
                                                   .arg(atLeast)
                                                   .arg(text.size())));
        QVERIFY(byIsal.bytes.left(atLeast) == text.left(atLeast));
        char byte;
        QCOMPARE(isal->read(&byte, 1), qint64(-1)); // and stays failed
    }
}

QTEST_GUILESS_MAIN(TestZipPackage)
#include "tst_zippackage.moc"
