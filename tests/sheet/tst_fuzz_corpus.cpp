// Every file of the fuzz corpus and of the reader's fixtures goes through the fuzz entry,
// which runs the whole import (stand-in, variant block, fill) and lets only varnel::Error
// pass; anything else escaping, or a crash, fails the row.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

class TestFuzzCorpus : public QObject
{
    Q_OBJECT
private slots:
    void replay_data()
    {
        QTest::addColumn<QString>("path");
        int files = 0;
        for (const char* root : {VARNEL_FUZZ_CORPUS, VARNEL_READER_FIXTURES}) {
            QDirIterator it(QString::fromUtf8(root), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                if (path.endsWith(QStringLiteral(".py")) || path.endsWith(QStringLiteral(".json")))
                    continue;
                QTest::newRow(qPrintable(QDir(QString::fromUtf8(root)).relativeFilePath(path))) << path;
                ++files;
            }
        }
        QVERIFY2(files > 0, "the fuzz corpus is missing");
    }

    void replay()
    {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QCOMPARE(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                        std::size_t(bytes.size())),
                 0);
    }
};

QTEST_GUILESS_MAIN(TestFuzzCorpus)
#include "tst_fuzz_corpus.moc"
