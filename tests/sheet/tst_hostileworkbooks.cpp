// SPDX-License-Identifier: GPL-3.0-or-later
// Small files that claim or ask for far more than they hold: long texts, shared texts used
// by many cells, millions of empty entries, repeated sheets, a far cell, endless sources.
// Each is made here and read by varnel-estimate in a child process limited to 512 MB of
// address space and a few seconds of processor time; the reading must end by itself,
// within 2 s of processor time and its own memory budget, and refuse the file with a
// message that says which limit it reached and where (or read it, for the files that are
// sound).
#include "PackageBuilder.h"
#include "xls/XlsBuilder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace {

// Used as both the soft and the hard limit in the child, so an allocation past 536,870,912 bytes
// fails there instead of draining the machine that runs the tests.
constexpr rlim_t addressSpace = rlim_t(512) << 20;
// Compared with the measured user plus system time once the child has ended. The kernel's own
// limit in estimate() is looser (4 s), so a reading that takes 3 s still exits by itself and fails
// here with its figure.
constexpr double cpuAllowed = 2.0;

// A member's bytes: a head, a piece repeated, a tail, so that hundreds of megabytes of XML
// never sit in memory here.
struct Content
{
    QByteArray head;
    QByteArray repeated;
    // Counts pieces, not bytes: the member is head, then `times` copies of `repeated`, then tail.
    // With 0 the middle is left out, whatever `repeated` holds.
    qint64 times = 0;
    QByteArray tail;
};

Content plain(QByteArray bytes)
{
    return {std::move(bytes), {}, 0, {}};
}

// A zip archive of deflated members, written to `path`.
void writeZip(const QString& path, const std::vector<std::pair<QByteArray, Content>>& members)
{
    QFile out(path);
    // QVERIFY returns from this helper only, not from the test, so whoever calls a writer must
    // look at QTest::currentTestFailed() before using the file.
    QVERIFY(out.open(QIODevice::WriteOnly));
    namespace zip = varnel::fuzz::zip;
    // Gathers one directory entry per member while the members go out, since the directory has to
    // follow the last of them and its size and place go into the end record.
    QByteArray central;
    quint16 count = 0;
    for (const auto& [name, content] : members) {
        // Deflate first (raw), then write the header with the sizes and the CRC.
        z_stream z{};
        // The negative window size asks zlib for a bare deflate stream, without its own header and
        // checksum, which is the form a zip member holds.
        QVERIFY(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK);
        QByteArray packed;
        quint32 crc = quint32(crc32(0, nullptr, 0));
        qint64 size = 0;
        QByteArray block;
        // Pushes one piece through the member's single deflate stream. The CRC and the size count
        // the bytes before packing, as the zip headers want them, while `packed` grows by what
        // deflate gives out. Only the packed form is held whole, and it stays small because the
        // content repeats.
        auto feed = [&](const QByteArray& piece, bool last) {
            crc = quint32(crc32(crc, reinterpret_cast<const Bytef*>(piece.constData()), uInt(piece.size())));
            size += piece.size();
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.constData()));
            z.avail_in = uInt(piece.size());
            char buffer[1 << 16];
            do {
                z.next_out = reinterpret_cast<Bytef*>(buffer);
                // A buffer filled to the brim may mean that deflate has more to hand over, so the
                // loop goes round until some room is left. By then the piece is used up, and its
                // memory may go.
                z.avail_out = sizeof buffer;
                deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
                packed.append(buffer, qsizetype(sizeof buffer - z.avail_out));
            } while (z.avail_out == 0 || (last && z.avail_in > 0));
        };
        feed(content.head, false);
        if (content.times > 0) {
            // Copies that fit in about 1 MB: for the 5 bytes of "<si/>" this is 209,715, so
            // 50,000,000 of them go out as 238 blocks and a rest of 87,830. The inner max keeps an
            // empty piece from dividing by zero; the outer one keeps a piece over 1 MB from giving
            // 0, which would make the loop below endless.
            const qint64 perBlock = std::max<qint64>(1, (qint64(1) << 20) / std::max<qsizetype>(content.repeated.size(), 1));
            block = content.repeated.repeated(qsizetype(std::min(perBlock, content.times)));
            qint64 left = content.times;
            // With fewer copies than a block holds, this loop does not run and the rest below
            // carries them all.
            while (left >= perBlock) {
                feed(block, false);
                left -= perBlock;
            }
            if (left > 0)
                feed(content.repeated.repeated(qsizetype(left)), false);
        }
        // Must be called even for an empty tail, because only this call passes Z_FINISH, which
        // flushes what deflate still holds and closes the stream.
        feed(content.tail, true);
        deflateEnd(&z);
        // The sizes are written as 32-bit fields, so a member of 4 GB or more would be cut
        // silently by the casts below.
        QVERIFY(size < (qint64(1) << 32));

        // Taken before the local header is written: the directory entry must point at the header's
        // first byte, not at the packed data.
        const auto offset = quint32(out.pos());
        out.write(zip::header(false, name, zip::Deflated, crc, quint32(packed.size()), quint32(size)));
        out.write(packed);
        central += zip::header(true, name, zip::Deflated, crc, quint32(packed.size()), quint32(size), offset);
        ++count;
    }
    const auto centralAt = quint32(out.pos());
    out.write(central);
    out.write(zip::end(count, quint32(central.size()), centralAt));
}

const QByteArray relationshipsNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// An .xlsx whose workbook names the sheets `sheetEntries` (<sheet> elements), relationships
// `relationships`, with the given worksheet and shared strings.
void writeXlsx(const QString& path, Content sheet, std::optional<Content> sharedStrings = std::nullopt,
               std::optional<Content> sheetEntries = std::nullopt, std::optional<Content> relationships = std::nullopt)
{
    // The defaults make a sound workbook of one sheet, so a case passes only the part it wants to
    // spoil. The default relationships name sharedStrings.xml even when no such part is added
    // below.
    if (!sheetEntries)
        sheetEntries = plain("<sheet name=\"Plan1\" sheetId=\"1\" r:id=\"rId1\"/>");
    if (!relationships)
        relationships = plain("<Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                              "<Relationship Id=\"rId2\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/>");
    // Wrapping through head and tail leaves the repeated piece between them, so 200,000 repeated
    // <sheet> elements land inside <sheets> without being spelled out in memory.
    sheetEntries->head.prepend("<workbook xmlns:r=\"" + relationshipsNs + "\"><sheets>");
    sheetEntries->tail.append("</sheets></workbook>");
    relationships->head.prepend("<Relationships>");
    relationships->tail.append("</Relationships>");
    std::vector<std::pair<QByteArray, Content>> members{
        {"[Content_Types].xml",
         plain("<Types><Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
               "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>")},
        {"_rels/.rels", plain("<Relationships><Relationship Id=\"rId1\" Type=\"x/officeDocument\" "
                              "Target=\"xl/workbook.xml\"/></Relationships>")},
        {"xl/workbook.xml", *sheetEntries},
        {"xl/_rels/workbook.xml.rels", *relationships},
        {"xl/worksheets/sheet1.xml", std::move(sheet)}};
    if (sharedStrings)
        members.push_back({"xl/sharedStrings.xml", std::move(*sharedStrings)});
    writeZip(path, members);
}

Content worksheet(Content rows)
{
    // Takes the rows by value and adds to their ends, so a repeated middle stays within
    // <sheetData> and the caller's copy is untouched.
    rows.head.prepend("<worksheet><sheetData>");
    rows.tail.append("</sheetData></worksheet>");
    return rows;
}

// One population row: a name and three means.
const QByteArray population = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Cultivar</t></is></c>"
                              "<c r=\"B1\"><v>10</v></c><c r=\"C1\"><v>8</v></c><c r=\"D1\"><v>7</v></c></row>";

void writeOds(const QString& path, Content table)
{
    // The caller gives only what goes inside the table: rows, or a start and an end of a row
    // around a repeated piece. The sheet is named Plan1, which the expected messages quote.
    table.head.prepend("<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                       "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                       "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
                       "<office:spreadsheet><table:table table:name=\"Plan1\">");
    table.tail.append("</table:table></office:spreadsheet></office:body></office:document-content>");
    writeZip(path, {{"mimetype", plain("application/vnd.oasis.opendocument.spreadsheet")},
                    {"content.xml", std::move(table)}});
}

void writeText(const QString& path, const Content& content)
{
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(content.head);
    // At most 65,536 copies are held at once. 64 << 20 letters go out as 1,024 such blocks, while
    // 18,000 CSV lines are fewer than one block and go out in the single shorter write below.
    const QByteArray block = content.repeated.repeated(qsizetype(std::min<qint64>(content.times, 1 << 16)));
    for (qint64 left = content.times; left > 0; left -= 1 << 16)
        out.write(left >= (1 << 16) ? block : content.repeated.repeated(qsizetype(left)));
    out.write(content.tail);
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes);
}

// An .xls whose first sheet has `cells` cells in column A showing one shared string of
// `length` characters (continued over CONTINUE records); the table claims 4,000,000,000
// strings.
QByteArray xlsSharingOneText(int cells, int length)
{
    using namespace xlsbuild;
    // The table's first 11 bytes: two counts of 4 bytes, the length in 2 and one flag byte. The
    // length is cut to 16 bits, so `length` must not pass 65,535; the row number below sets the
    // same kind of bound on `cells`.
    QByteArray head;
    putU32(head, quint32(cells));
    putU32(head, 4000000000u);
    putU16(head, quint16(length));
    head.append('\0'); // one byte a character
    const QByteArray characters(length, 'x');
    // A record carries at most 8,224 bytes of data, so 8,213 characters fit after the 11 bytes of
    // head.
    const qsizetype first = 8224 - head.size();
    QByteArray globals = record(0x00FC, head + characters.left(first));
    // Each continuation starts with the flag byte again, which leaves room for 8,223 characters.
    // For 32,767 characters the 24,554 left over make three records of 8,223, 8,223 and 8,108.
    for (qsizetype at = first; at < length; at += 8223)
        globals += record(0x003C, QByteArray(1, '\0') + characters.mid(at, 8223));
    QByteArray body;
    for (int r = 0; r < cells; ++r)
        body += labelSst(quint16(r), 0, 0);
    return compoundFile(workbookStream(body, globals)).bytes;
}

struct Outcome
{
    // The initial values describe a failure: when the fork fails or the wait runs out, `exited`
    // stays false and the test reports it, with no special case needed.
    bool exited = false;
    int status = -1; // exit status, or the signal
    double cpuSeconds = 0;
    double peakMegabytes = 0;
    QString errorText;
};

// varnel-estimate over `path`, under the limits; killed after a minute of waiting.
Outcome estimate(const QString& path, const QString& scratch)
{
    // The strings are made before fork() because the FIFO's writer thread may be running. The
    // child gets only the calling thread, and a lock that another thread held, such as the
    // allocator's, would stay locked in it for good.
    const QByteArray program = VARNEL_ESTIMATE_PATH;
    const QByteArray file = QFile::encodeName(path);
    const QByteArray errors = QFile::encodeName(scratch + QStringLiteral("/stderr.txt"));
    const pid_t child = fork();
    if (child == 0) {
        const rlimit memory{addressSpace, addressSpace};
        // At 4 s the kernel sends SIGXCPU and at 5 s SIGKILL. Both limits outlive the exec, so the
        // program needs no part in them.
        const rlimit cpu{4, 5};
        setrlimit(RLIMIT_AS, &memory);
        setrlimit(RLIMIT_CPU, &cpu);
        const int devNull = open("/dev/null", O_WRONLY);
        // A file rather than a pipe, so the child cannot block on a full pipe while the parent
        // only waits. The same file serves each row, and O_TRUNC clears the message of the row
        // before.
        const int errorFile = open(errors.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(devNull, 1);
        dup2(errorFile, 2);
        execl(program.constData(), program.constData(), file.constData(), static_cast<char*>(nullptr));
        // Reached only if execl failed. _exit skips the exit handlers and buffers copied from the
        // test program, and 127 matches neither status the test accepts, 0 or 1.
        _exit(127);
    }
    Outcome outcome;
    if (child < 0)
        return outcome;
    int status = 0;
    rusage usage{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t done = 0;
    // wait4 gives the usage of this one child, where getrusage would add up all the children so
    // far. It is polled because a child asleep on a FIFO uses no processor time and would never
    // meet its limit; only this deadline ends it.
    while ((done = wait4(child, &status, WNOHANG, &usage)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == 0) {
        kill(child, SIGKILL);
        // After the kill the child must still be collected, or it would stay behind as a zombie
        // through the other rows.
        wait4(child, &status, 0, &usage);
        outcome.errorText = QStringLiteral("(still running after a minute)");
        return outcome;
    }
    outcome.exited = WIFEXITED(status);
    outcome.status = outcome.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    outcome.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // Linux counts ru_maxrss in kilobytes. This is the most memory resident at one time, not the
    // address space that the limit bounds, so a large reservation left untouched does not count
    // against a row's budget.
    outcome.peakMegabytes = double(usage.ru_maxrss) / 1024.0;
    QFile text(QString::fromLocal8Bit(errors));
    if (text.open(QIODevice::ReadOnly))
        outcome.errorText = QString::fromUtf8(text.readAll()).trimmed();
    return outcome;
}

// Writes into a FIFO until its reader goes away or a gigabyte has gone through.
class EndlessWriter
{
public:
    // The path is captured by value, since the thread outlives the constructor's argument.
    explicit EndlessWriter(const QByteArray& fifo)
        : m_thread([this, fifo] {
              int fd = -1;
              const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
              while (!m_stop && fd < 0 && std::chrono::steady_clock::now() < deadline) {
                  // Opening a FIFO for writing without blocking fails while nobody has it open for
                  // reading. Trying again every 5 ms lets the thread see m_stop; a blocking open
                  // would hang the destructor if the child never opened the FIFO.
                  fd = open(fifo.constData(), O_WRONLY | O_NONBLOCK);
                  if (fd < 0)
                      std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
              if (fd < 0)
                  return;
              // Once open, writes must wait for the reader. Left non-blocking, a full FIFO would
              // give an error, which the loop below takes for the end.
              fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
              // 16 bytes 4,096 times: 65,536 bytes for each write.
              const QByteArray line = QByteArray("Cultivar;10;8;7\n").repeated(4096);
              for (qint64 sent = 0; !m_stop && sent < (qint64(1) << 30);) {
                  const ssize_t n = write(fd, line.constData(), size_t(line.size()));
                  // When the reader has gone, write gives -1, as SIGPIPE is ignored by
                  // initTestCase(). That is the normal end here, well before the gigabyte.
                  if (n <= 0)
                      break;
                  sent += n;
              }
              close(fd);
          })
    {
    }
    ~EndlessWriter()
    {
        // The flag must be set before the join. It cannot wake a write that is already blocked, so
        // the reader has to be gone by the time this runs.
        m_stop = true;
        m_thread.join();
    }

private:
    // Must stay declared before m_thread: members are initialised in this order, and the thread
    // reads the flag as soon as it starts.
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

using Make = std::function<void(const QString& path)>;

} // namespace

// Lets a Make travel in a test data column, which needs a type known to Qt's meta-object system.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Make)

class HostileWorkbooks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Without this the first write after the reader closes would end the whole test program;
        // ignored, it only makes write fail.
        std::signal(SIGPIPE, SIG_IGN); // the FIFO's reader leaves early
        QVERIFY(m_scratch.isValid());
    }

    void endsWithinLimits_data()
    {
        // Three kinds of row share these columns. With a `make`, fileName is created in the
        // scratch directory; without one, a name ending in .fifo becomes a FIFO, and any other
        // name is used as a path just as it stands.
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<Make>("make");
        // Part of the message expected on standard error; empty: the file is read.
        QTest::addColumn<QString>("expected");
        // The most memory the reading may take, in MB: what a sound file that reaches as far
        // as the case may go needs (measured with varnel-estimate, as the test measures), with
        // a margin of a half or more. The program with a small sound workbook takes 16 MB.
        QTest::addColumn<int>("budget");
        // Refused before it holds much: the program and a small workbook.
        const int SmallRead = 32;
        // A sheet's 67,108,864 characters of text reached: 2,048 cells of a 32,767-character
        // text, sound, take 81 MB.
        const int TextBudgetRead = 128;
        // The 64 MB a source may give, read before the refusal, and the program.
        const int WholeInputRead = 112;

        const QByteArray megabyte(1 << 20, 'x');

        QTest::newRow("xlsx: one 10 MB shared string used by 100 cells")
            << "shared10mb.xlsx" << Make([](const QString& path) {
                   Content rows;
                   // All the cells point at index 0, so the long text is in the file once. The
                   // message must name the table's entry, not a cell that uses it.
                   for (int r = 1; r <= 100; ++r)
                       rows.head += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) +
                                    "\" t=\"s\"><v>0</v></c></row>";
                   writeXlsx(path, worksheet(rows), Content{"<sst><si><t>", "x", 10 << 20, "</t></si></sst>"});
               })
            << QStringLiteral(
                   "O texto compartilhado de índice 0 (xl/sharedStrings.xml) tem mais de 32.767 caracteres")
            << SmallRead;

        QTest::newRow("xlsx: one 32,767-character shared string used by 3,000 cells")
            << "sharedbudget.xlsx" << Make([](const QString& path) {
                   // 2,048 cells of 32,767 characters make 67,106,816, which is 2,048 under the
                   // limit, so the next cell, A2049, is the one that passes it. The text itself is
                   // exactly as long as a cell may hold.
                   Content rows;
                   for (int r = 1; r <= 3000; ++r)
                       rows.head += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) +
                                    "\" t=\"s\"><v>0</v></c></row>";
                   writeXlsx(path, worksheet(rows), Content{"<sst><si><t>", "x", 32767, "</t></si></sst>"});
               })
            << QStringLiteral(
                   "A planilha \"Plan1\" tem mais de 67.108.864 caracteres de texto ao chegar à célula "
                   "A2049")
            << TextBudgetRead;

        QTest::newRow("xlsx: a 200 MB <v>")
            << "longvalue.xlsx" << Make([](const QString& path) {
                   writeXlsx(path, worksheet(Content{"<row r=\"1\"><c r=\"A1\"><v>", "1", 200 << 20, "</v></c></row>"}));
               })
            << QStringLiteral("A célula A1 da planilha \"Plan1\" tem mais de 32.767 caracteres") << SmallRead;

        QTest::newRow("xlsx: a 200 MB inline string")
            << "longinline.xlsx" << Make([](const QString& path) {
                   // Placed in B1 so that the message has to give the cell's real column, not just
                   // the first.
                   writeXlsx(path, worksheet(Content{"<row r=\"1\"><c r=\"B1\" t=\"inlineStr\"><is><t>", "y",
                                                     200 << 20, "</t></is></c></row>"}));
               })
            << QStringLiteral("A célula B1 da planilha \"Plan1\" tem mais de 32.767 caracteres") << SmallRead;

        QTest::newRow("xlsx: 50 million empty shared strings")
            << "emptysi.xlsx" << Make([](const QString& path) {
                   // Empty texts add no characters, so a limit on text would never stop them; the
                   // number of entries has to be bounded by itself.
                   writeXlsx(path, worksheet(plain(population)),
                             Content{"<sst uniqueCount=\"50000000\">", "<si/>", 50'000'000, "</sst>"});
               })
            << QStringLiteral(
                   "A tabela de textos compartilhados (xl/sharedStrings.xml) tem mais de 4.194.304 textos")
            << 96; // 4,194,303 empty shared texts, sound: 66 MB

        QTest::newRow("xlsx: shared strings that claim 4,000,000,000 entries")
            << "claimedcount.xlsx" << Make([](const QString& path) {
                   // Only the claim is false: the one entry and the row are sound, so the file
                   // must be read. A reader that reserved room for the claimed count would run
                   // into the memory limits.
                   writeXlsx(path,
                             worksheet(plain("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>10</v></c>"
                                             "<c r=\"C1\"><v>8</v></c><c r=\"D1\"><v>7</v></c></row>")),
                             plain("<sst count=\"4000000000\" uniqueCount=\"4000000000\"><si><t>Cultivar</t></si></sst>"));
               })
            << QString() << SmallRead;

        QTest::newRow("xlsx: a 100 MB sheet name")
            << "longname.xlsx" << Make([](const QString& path) {
                   writeXlsx(path, worksheet(plain(population)), std::nullopt,
                             Content{"<sheet name=\"", "N", 100 << 20, "\" sheetId=\"1\" r:id=\"rId1\"/>"});
               })
            << QStringLiteral("xl/workbook.xml") << 64; // the 16 MB a small part may inflate to, read

        QTest::newRow("xlsx: a 1,000-character sheet name")
            << "name1000.xlsx" << Make([](const QString& path) {
                   // Short enough to pass the limit on the size of the part, so that the limit on
                   // the name itself is the one met.
                   writeXlsx(path, worksheet(plain(population)), std::nullopt,
                             Content{"<sheet name=\"", "N", 1000, "\" sheetId=\"1\" r:id=\"rId1\"/>"});
               })
            << QStringLiteral("O nome da planilha nº 1 tem mais de 255 caracteres") << SmallRead;

        QTest::newRow("xlsx: 200,000 sheet entries naming one 50 MB part")
            << "samepart.xlsx" << Make([](const QString& path) {
                   // The entries take 41 bytes each, 8.2 MB in all, and so pass the 16 MB limit on
                   // a small part. The second entry is already a repeat, and the refusal must come
                   // there, before the sheet count is reached or the large part is read again and
                   // again.
                   writeXlsx(path,
                             worksheet(Content{population + "<row r=\"2\">", "<c/>", 10 << 20, "</row>"}),
                             std::nullopt,
                             Content{{}, "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>", 200'000, {}});
               })
            << QStringLiteral(
                   "As planilhas \"S\" e \"S\" apontam para a mesma parte xl/worksheets/sheet1.xml")
            << SmallRead;

        QTest::newRow("xlsx: 5,000 worksheets")
            << "sheets5000.xlsx" << Make([](const QString& path) {
                   Content entries, relationships;
                   // Each entry has a target of its own, or the refusal for a shared part would
                   // come first. Only sheet1.xml is written, so the count must be refused before
                   // the other parts are opened.
                   for (int i = 1; i <= 5000; ++i) {
                       const QByteArray n = QByteArray::number(i);
                       entries.head += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
                       relationships.head += "<Relationship Id=\"rId" + n +
                                             "\" Type=\"x/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
                   }
                   writeXlsx(path, worksheet(plain(population)), std::nullopt, entries, relationships);
               })
            << QStringLiteral("A pasta de trabalho tem mais de 4.096 planilhas") << SmallRead;

        // The estimation then fails on the empty first row, as the window's would.
        QTest::newRow("xlsx: one value in XFD1048576") << "farcell.xlsx" << Make([](const QString& path) {
            // A full grid up to this cell would have 16,384 × 1,048,576 = 17,179,869,184 places
            // for one value, so the budget holds only if empty places cost nothing.
            writeXlsx(path, worksheet(plain("<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>")));
        }) << QStringLiteral("'' is not a valid floating point value")
                                                       << SmallRead;

        QTest::newRow("xlsx: 1,000 populations and one value in XFD1")
            << "farcolumn.xlsx" << Make([](const QString& path) {
                   Content rows;
                   // 4,001 cells hold a value, but the rectangle around them has 1,000 × 16,384 =
                   // 16,384,000. The file is sound and must be read within the small budget.
                   for (int r = 1; r <= 1000; ++r) {
                       const QByteArray n = QByteArray::number(r);
                       rows.head += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>C" + n +
                                    "</t></is></c><c r=\"B" + n + "\"><v>10</v></c><c r=\"C" + n +
                                    "\"><v>8</v></c><c r=\"D" + n + "\"><v>7</v></c>" +
                                    (r == 1 ? "<c r=\"XFD1\"><v>1</v></c>" : "") + "</row>";
                   }
                   writeXlsx(path, worksheet(rows));
               })
            << QString() << SmallRead;

        QTest::newRow("ods: one value in XFD1048576")
            << "farcell.ods" << Make([](const QString& path) {
                   // 1,048,575 empty rows and then 16,383 empty cells put the value in the same
                   // last cell as the .xlsx case, through repeat counts instead of a reference.
                   writeOds(path, plain("<table:table-row table:number-rows-repeated=\"1048575\"><table:table-cell/>"
                                        "</table:table-row><table:table-row><table:table-cell "
                                        "table:number-columns-repeated=\"16383\"/><table:table-cell "
                                        "office:value-type=\"float\" office:value=\"1\"/></table:table-row>"));
               })
            << QStringLiteral("'' is not a valid floating point value") << SmallRead;

        QTest::newRow("ods: a 9 MB string-value in repeated cells")
            << "stringvalue.ods" << Make([](const QString& path) {
                   // The repeats would make 100,000 cells of more than 9 million characters each.
                   // The message names A1, so the length is judged before anything is repeated.
                   writeOds(path, Content{"<table:table-row table:number-rows-repeated=\"1000\"><table:table-cell "
                                          "table:number-columns-repeated=\"100\" office:value-type=\"string\" "
                                          "office:string-value=\"",
                                          "z", 9 << 20, "\"/></table:table-row>"});
               })
            << QStringLiteral("A célula A1 da planilha \"Plan1\" tem mais de 32.767 caracteres")
            << 48; // the 9 MB attribute, as libxml2 hands it over whole

        // Four cells of 64 characters a row: 262,144 rows make the 67,108,864 characters. Row 1,
        // all texts, is a heading row and left out, so the budget runs out a row later.
        QTest::newRow("ods: a few hundred bytes of repeated text cells")
            << "repeatedtext.ods" << Make([](const QString& path) {
                   // "Cultivar " and 55 letters make the 64 characters. With row 1 left out, rows
                   // 2 to 262,145 fill the limit exactly and A262146 is the first cell over it.
                   writeOds(path, plain("<table:table-row table:number-rows-repeated=\"1048576\"><table:table-cell "
                                        "table:number-columns-repeated=\"4\" office:value-type=\"string\"><text:p>"
                                        "Cultivar " + QByteArray(55, 'x') +
                                        "</text:p></table:table-cell></table:table-row>"));
               })
            << QStringLiteral(
                   "A planilha \"Plan1\" tem mais de 67.108.864 caracteres de texto ao chegar à célula "
                   "A262146")
            << TextBudgetRead;

        QTest::newRow("ods: a 200 MB paragraph")
            << "paragraph.ods" << Make([](const QString& path) {
                   // The two repeated empty cells come first, so the message says C1 only if
                   // repeats are counted into the column.
                   writeOds(path, Content{"<table:table-row><table:table-cell table:number-columns-repeated=\"2\"/>"
                                          "<table:table-cell office:value-type=\"string\"><text:p>",
                                          "p", 200 << 20, "</text:p></table:table-cell></table:table-row>"});
               })
            << QStringLiteral("A célula C1 da planilha \"Plan1\" tem mais de 32.767 caracteres") << SmallRead;

        QTest::newRow("csv: 18 million cells in 36 MB") << "cells.csv" << Make([](const QString& path) {
            // 1,000 values a line: 16,777 lines stay under the limit, and the next line passes it
            // at its 217th value. The whole text is 36 MB, so the limit on a source's size is not
            // the one met.
            writeText(path, Content{{}, QByteArray("1,").repeated(999) + "1\n", 18'000, {}});
        }) << QStringLiteral("O texto tem mais de 16.777.216 células com valor")
                                                        << 160; // 16,000,000 cells read: 104 MB

        QTest::newRow("csv: a 64 MB line")
            << "line.csv" << Make([](const QString& path) {
                   writeText(path, Content{{}, "a", 64 << 20, "\n"});
               })
            << QStringLiteral("A célula A1 tem mais de 32.767 caracteres")
            << 256; // a sound .csv of 63 MB (1,970 lines of a 32,000-character text): 195 MB

        QTest::newRow("csv: a line of 10 million fields") << "fields.csv" << Make([](const QString& path) {
            // The fields are all empty, so the count of cells with a value never moves; only the
            // limit on fields in a line can stop this.
            writeText(path, Content{{}, ";", 10'000'000, "\n"});
        }) << QStringLiteral("A linha 1 tem mais de 16.384 campos")
                                                          << 112; // 10 MB, its text and fields

        QTest::newRow("xls: one 32,767-character shared string used by 3,000 cells")
            << "sharedbudget.xls"
            << Make([](const QString& path) { writeBytes(path, xlsSharingOneText(3000, 32767)); })
            << QStringLiteral(
                   "A planilha \"Sheet1\" tem mais de 67.108.864 caracteres de texto ao chegar à célula "
                   "A2049")
            << TextBudgetRead;

        QTest::newRow("xls: 5,000 worksheets") << "sheets5000.xls" << Make([](const QString& path) {
            // Each sheet holds one number, so the workbook is ordinary but for the number of its
            // sheets.
            std::vector<xlsbuild::Sheet> sheets;
            for (int i = 1; i <= 5000; ++i)
                sheets.push_back({QStringLiteral("S%1").arg(i), xlsbuild::number(0, 0, 1.0)});
            writeBytes(path, xlsbuild::compoundFile(xlsbuild::workbookStream(sheets)).bytes);
        }) << QStringLiteral("A pasta de trabalho tem mais de 4.096 planilhas")
                                               << SmallRead;

        // An empty Make and no .fifo ending: the path is used as it is. A device has no size to
        // check beforehand, so the limit must act while reading.
        QTest::newRow("/dev/zero") << "/dev/zero" << Make() << QStringLiteral("tem mais de 64 MB")
                                   << WholeInputRead;

        QTest::newRow("a FIFO that never ends")
            << "endless.fifo" << Make() << QStringLiteral("tem mais de 64 MB") << WholeInputRead;

        // Shows that the limits let an ordinary workbook through, which a reader that refused
        // everything would fail.
        QTest::newRow("a sound workbook")
            << VARNEL_FIXTURES "/cultivars_libreoffice.xlsx" << Make() << QString() << SmallRead;
    }

    void endsWithinLimits()
    {
        QFETCH(QString, fileName);
        QFETCH(Make, make);
        QFETCH(QString, expected);
        QFETCH(int, budget);
        QString path = QDir(m_scratch.path()).filePath(fileName);
        // An optional, so that its destructor stops and joins the thread even when a check returns
        // early.
        std::optional<EndlessWriter> writer;
        if (make) {
            make(path);
            // A failed QVERIFY inside a writer has returned only from that writer; without this
            // the program would run on a missing or half-written file.
            if (QTest::currentTestFailed())
                return;
            // To look at a file, or to seed a fuzzer's corpus with it.
            if (const QString keep = qEnvironmentVariable("VARNEL_KEEP_HOSTILE_FILES"); !keep.isEmpty())
                QFile::copy(path, QDir(keep).filePath(fileName));
        } else if (fileName.endsWith(QStringLiteral(".fifo"))) {
            QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
            // Started before the child, whose opening of the FIFO for reading waits until a writer
            // has it open too.
            writer.emplace(QFile::encodeName(path));
        } else {
            path = fileName;
        }

        const Outcome outcome = estimate(path, m_scratch.path());
        // The child has been collected by now, so the FIFO has no reader left, a blocked write
        // fails and the join ends.
        writer.reset();
        qInfo().noquote() << QStringLiteral("%1: %2 s of processor time, %3 MB at most, file %4 KB")
                                 .arg(QString::fromLatin1(QTest::currentDataTag()))
                                 .arg(outcome.cpuSeconds, 0, 'f', 2)
                                 .arg(outcome.peakMegabytes, 0, 'f', 0)
                                 .arg(QFileInfo(path).isFile() ? QFileInfo(path).size() / 1024 : 0);
        // Comes before the two measures, which mean little for a child cut short. It also catches
        // a failed fork and the minute's wait, where the status shown is -1.
        QVERIFY2(outcome.exited, qPrintable(QStringLiteral("ended by signal %1 %2").arg(outcome.status).arg(outcome.errorText)));
        QVERIFY2(outcome.cpuSeconds < cpuAllowed, qPrintable(QString::number(outcome.cpuSeconds)));
        QVERIFY2(outcome.peakMegabytes < budget,
                 qPrintable(
                     QStringLiteral("%1 MB, over the %2 MB budget").arg(outcome.peakMegabytes).arg(budget)));
        if (expected.isEmpty()) {
            QVERIFY2(outcome.status == 0, qPrintable(outcome.errorText));
        } else {
            // A refusal is exit status 1 and the expected words together. The status alone would
            // also accept a failure for some other reason, such as another limit met first.
            QCOMPARE(outcome.status, 1);
            QVERIFY2(outcome.errorText.contains(expected), qPrintable(outcome.errorText));
        }
    }

private:
    // Holds the files of all the rows until the test object is destroyed, so two rows must not
    // share a file name: mkfifo, for one, fails on a name that exists.
    QTemporaryDir m_scratch;
};

QTEST_GUILESS_MAIN(HostileWorkbooks)
#include "tst_hostileworkbooks.moc"
