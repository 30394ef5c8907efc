// SPDX-License-Identifier: GPL-3.0-or-later
// Replays every fuzz corpus (the readers' and the formula engine's) through its fuzz target's
// own body, so that an input that once crashed stays in the tests; the .xls target (the whole
// import: stand-in, variant block, fill) also takes every file of the reader's fixtures. Only
// varnel::Error may stop a body: anything else escaping, or a crash, fails the row. A reader's
// corpus seed is a workbook and must be read; a finding kept after its fix (crash-*, leak-*,
// timeout-*, oom-*) and a fixture (many are refused on purpose) need only be read or refused
// without harm. A seed named refused-* is one the reader must refuse (such as XML with a
// document type declaration).
#include "Harnesses.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

#include <cstdint>

namespace {

using Harness = bool (*)(const std::uint8_t*, std::size_t);

struct Target
{
    const char* corpus; // directory under fuzz/corpus
    Harness body;
    bool refuses; // false: the body cannot refuse, so only crashes and escapes count
};

const Target targets[] = {
    {"xls", fuzzXlsImport, true},
    {"xlsx", fuzzXlsxReader, true},
    {"ods", fuzzOdsReader, true},
    {"csv", fuzzCsvReader, true},
    // Every seed a worksheet part on which the scanner agrees with libxml2 (or hands over).
    {"sheetdata",
     [](const std::uint8_t* data, std::size_t size) {
         return fuzzSheetDataScanner(data, size) != SheetDataVerdict::Differed;
     },
     true},
    // Every seed a deflated member that ISA-L and libzip inflate alike.
    {"zipmember", fuzzZipMemberInflaters, true},
    {"formula",
     [](const std::uint8_t* data, std::size_t size) {
         fuzzFormulas(data, size);
         return true;
     },
     false},
};

Harness harness(const QString& corpus)
{
    for (const Target& target : targets)
        if (corpus == QLatin1String(target.corpus))
            return target.body;
    return nullptr;
}

bool mustBeRefused(const QString& name)
{
    return name.startsWith(u"refused-");
}

bool isFinding(const QString& name)
{
    return name.startsWith(u"crash-") || name.startsWith(u"leak-") || name.startsWith(u"timeout-") ||
           name.startsWith(u"oom-");
}

} // namespace

class TestFuzzCorpus : public QObject
{
    Q_OBJECT
private slots:
    void replay_data();
    void replay();
};

void TestFuzzCorpus::replay_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("mustRead");
    QTest::addColumn<bool>("mustRefuse");
    const QDir corpora(QStringLiteral(VARNEL_FUZZ_CORPUS));
    for (const Target& target : targets) {
        const QString corpus = QString::fromLatin1(target.corpus);
        const QDir dir(corpora.filePath(corpus));
        const QStringList files = dir.entryList(QDir::Files, QDir::Name);
        QVERIFY2(!files.isEmpty(), qPrintable(dir.path() + QStringLiteral(": the fuzz corpus is missing")));
        for (const QString& file : files)
            QTest::newRow(qPrintable(corpus + u'/' + file))
                << corpus << dir.filePath(file)
                << (target.refuses && !isFinding(file) && !mustBeRefused(file))
                << (target.refuses && mustBeRefused(file));
    }

    const QDir fixtures(QStringLiteral(VARNEL_READER_FIXTURES));
    QStringList fixtureFiles;
    QDirIterator it(fixtures.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(QStringLiteral(".py")) && !path.endsWith(QStringLiteral(".json")))
            fixtureFiles << path;
    }
    QVERIFY2(!fixtureFiles.isEmpty(),
             qPrintable(fixtures.path() + QStringLiteral(": the reader's fixtures are missing")));
    fixtureFiles.sort();
    for (const QString& path : std::as_const(fixtureFiles))
        QTest::newRow(qPrintable(QStringLiteral("xls/fixtures/") + fixtures.relativeFilePath(path)))
            << QStringLiteral("xls") << path << false << false;
}

void TestFuzzCorpus::replay()
{
    QFETCH(QString, target);
    QFETCH(QString, path);
    QFETCH(bool, mustRead);
    QFETCH(bool, mustRefuse);
    const Harness body = harness(target);
    QVERIFY(body);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    const QByteArray bytes = file.readAll();
    const bool read =
        body(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
    if (mustRead)
        QVERIFY2(read, "a seed of the corpus is a workbook and must be read");
    if (mustRefuse)
        QVERIFY2(!read, "this seed must be refused");
}

QTEST_GUILESS_MAIN(TestFuzzCorpus)
#include "tst_fuzz_corpus.moc"
