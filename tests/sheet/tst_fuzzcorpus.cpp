// Replays the fuzzers' corpora through the fuzz targets' own bodies, so that an input
// that once crashed a reader stays in the tests. The seeds are workbooks and must read;
// a file named crash-*, leak-*, timeout-* or oom-* (a finding kept after its fix) need
// only be refused or read without harm.
#include "Harnesses.h"

#include <QDir>
#include <QtTest>

class TestFuzzCorpus : public QObject
{
    Q_OBJECT
private slots:
    void replay_data();
    void replay();
};

void TestFuzzCorpus::replay_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("file");
    const QString root = QFINDTESTDATA("../../fuzz/corpus");
    QVERIFY(!root.isEmpty());
    for (const QString& reader : {QStringLiteral("xlsx"), QStringLiteral("ods"), QStringLiteral("csv")}) {
        const QDir dir(root + u'/' + reader);
        const QStringList files = dir.entryList(QDir::Files, QDir::Name);
        QVERIFY2(!files.isEmpty(), qPrintable(dir.path()));
        for (const QString& file : files)
            QTest::newRow(qPrintable(reader + u'/' + file)) << reader << dir.filePath(file);
    }
}

void TestFuzzCorpus::replay()
{
    QFETCH(QString, reader);
    QFETCH(QString, file);
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const size_t size = size_t(bytes.size());
    const bool read = reader == u"xlsx"  ? fuzzXlsxReader(data, size)
                      : reader == u"ods" ? fuzzOdsReader(data, size)
                                         : fuzzCsvReader(data, size);
    const QString name = QFileInfo(file).fileName();
    const bool finding = name.startsWith(u"crash-") || name.startsWith(u"leak-") ||
                         name.startsWith(u"timeout-") || name.startsWith(u"oom-");
    if (!finding)
        QVERIFY2(read, "a seed of the corpus is a workbook and must be read");
}

QTEST_GUILESS_MAIN(TestFuzzCorpus)
#include "tst_fuzzcorpus.moc"
