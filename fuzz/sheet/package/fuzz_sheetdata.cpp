// SPDX-License-Identifier: GPL-3.0-or-later
// The worksheet scanner against libxml2, over any bytes taken as a worksheet part: the
// scanner either hands over, or gives the very <sheetData> libxml2 gives (the same elements,
// attributes and text, adjacent pieces of text joined), and then libxml2 must also have
// read the whole part. The scanner reads the part twice, once as one piece and once
// trickled in pieces of a few bytes, so that every token is also met cut in two.
// A difference is a finding. Seed corpus: fuzz/corpus/sheetdata.
#include "Harnesses.h"

#include "core/Errors.h"
#include "sheet/package/SaxPart.h"
#include "sheet/package/SheetDataScanner.h"

#include <QBuffer>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

namespace {

using varnel::sheet::package::SaxHandler;
using varnel::sheet::package::SaxPart;
using varnel::sheet::package::XmlAttributes;

// <sheetData> and what it holds, written out as one string.
class Recorder final : public SaxHandler
{
public:
    explicit Recorder(bool onlySheetData) : m_onlySheetData(onlySheetData) {}

    void startElement(std::string_view name, const XmlAttributes& attributes) override
    {
        if (m_onlySheetData && m_depth == 0 && name != "sheetData")
            return;
        ++m_depth;
        flushText();
        log += '<';
        log += name;
        for (int i = 0; i < attributes.size(); ++i) {
            const auto a = attributes[i];
            log.append(" {").append(a.uri).append("}").append(a.prefix).append(":").append(a.name);
            log.append("=[").append(a.value).append("]");
        }
        log += '>';
    }
    void endElement(std::string_view name) override
    {
        if (m_depth == 0)
            return;
        --m_depth;
        flushText();
        log.append("</").append(name).append(">");
    }
    void characters(std::string_view text) override
    {
        if (m_depth > 0)
            m_text += text;
    }

    std::string log;

private:
    void flushText()
    {
        if (!m_text.empty())
            log.append("[").append(m_text).append("]");
        m_text.clear();
    }

    bool m_onlySheetData;
    int m_depth = 0;
    std::string m_text;
};

// Hands out a few bytes a read, so that the scanner's refills fall within tokens.
class TricklingDevice final : public QIODevice
{
public:
    explicit TricklingDevice(QByteArray data) : m_data(std::move(data)) { open(ReadOnly | Unbuffered); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        static constexpr qint64 pieces[] = {1, 2, 3, 5, 8, 13, 21, 34, 7};
        const qint64 n = std::min({maxSize, pieces[m_reads++ % std::size(pieces)], m_data.size() - m_at});
        std::memcpy(data, m_data.constData() + m_at, std::size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_at = 0;
    std::size_t m_reads = 0;
};

std::unique_ptr<QIODevice> wholeDevice(const QByteArray& bytes)
{
    auto device = std::make_unique<QBuffer>();
    device->setData(bytes);
    device->open(QIODevice::ReadOnly);
    return device;
}

const QString partName = QStringLiteral("xl/worksheets/sheet1.xml");

} // namespace

SheetDataVerdict fuzzSheetDataScanner(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    Recorder byLibxml2(true);
    bool libxml2Read = true;
    try {
        SaxPart part(wholeDevice(bytes), partName);
        part.parse(byLibxml2);
    } catch (const varnel::Error&) {
        libxml2Read = false;
    }

    SheetDataVerdict verdict = SheetDataVerdict::HandedOver;
    for (const bool trickle : {false, true}) {
        Recorder byScanner(false);
        SaxPart part(trickle ? std::unique_ptr<QIODevice>(new TricklingDevice(bytes)) : wholeDevice(bytes), partName);
        if (!varnel::sheet::package::scanWorksheet(part, byScanner)) {
            if (verdict == SheetDataVerdict::Scanned)
                return SheetDataVerdict::Differed; // one piece or many: the same answer
            continue;
        }
        if (!libxml2Read || byScanner.log != byLibxml2.log || (trickle && verdict == SheetDataVerdict::HandedOver))
            return SheetDataVerdict::Differed;
        verdict = SheetDataVerdict::Scanned;
    }
    return verdict;
}

#ifdef VARNEL_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (fuzzSheetDataScanner(data, size) == SheetDataVerdict::Differed)
        std::abort();
    return 0;
}
#endif
