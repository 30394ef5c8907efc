#pragma once

#include "sheet/ReadLimits.h"
#include "sheet/Workbook.h"
#include "sheet/package/ZipPackage.h"

#include <memory>
#include <optional>
#include <QString>
#include <QStringView>
#include <QXmlStreamReader>
#include <string_view>

// What the zip-based readers (.xlsx, .ods) share: streaming XML parts whose errors name
// the part and where in it, and the conversions of dates, times and error texts to the
// values the spreadsheet's Value2 reports.
namespace varnel::sheet::package {

// One small XML part of a package (workbook, relationships, content types), parsed as it
// inflates; one that inflates past limits::maxMetadataPartBytes is refused. No document type declaration is
// accepted (so no entity can be declared, let alone expanded); every error names the
// part, and a parse error also the line and column.
class XmlPart
{
public:
    XmlPart(const ZipPackage& package, const QString& name);

    QXmlStreamReader& xml() { return m_xml; }
    const QString& name() const { return m_name; }

    // Moves to the root element; throws when there is none or the part is not XML.
    void readRoot();
    // readNextStartElement, with errors thrown.
    bool nextChild();
    // skipCurrentElement, with errors thrown.
    void skip();
    // The text of the current element, child elements skipped; appended to `into` after
    // clearing it (its capacity is kept, for the hot loops).
    void readText(QString& into);

    // Throws for the reader's error, or for the inflating device's if that came first.
    [[noreturn]] void fail();
    // Throws "the part is damaged" with `detail` and the current position.
    [[noreturn]] void fail(const QString& detail);
    // Throws if the reader stopped on an error.
    void check()
    {
        if (m_xml.hasError())
            fail();
    }

private:
    QString m_name;
    std::unique_ptr<QIODevice> m_device;
    QXmlStreamReader m_xml;
};

// The value of the attribute with this local name (any namespace); null when absent.
QStringView attribute(const QXmlStreamAttributes& attributes, QStringView localName);

// "AB12" -> column 28, row 12. False when it is not a cell reference within limits.
bool parseCellReference(QStringView reference, int& row, int& column);
bool parseCellReference(std::string_view reference, int& row, int& column);

// Decimal number text as XML writes it ("1.5", "-2E-3"); nullopt when it is not one.
std::optional<double> parseXmlNumber(QStringView text);
std::optional<double> parseXmlNumber(std::string_view utf8);

// An ISO 8601 date or date-time ("2024-01-05", "2024-01-05T12:30:00.5", "...Z") as a
// serial day number: days since 1899-12-30 (Excel's 1900 system, which counts a
// 29 February 1900 that never was, so days before March 1900 count one less), or since
// 1904-01-01 when `dates1904`. nullopt when it is not such a date.
std::optional<double> serialFromIsoDate(QStringView text, bool dates1904);
// An ISO 8601 duration ("PT12H30M00S", "-P1DT2H") as a fraction of days.
std::optional<double> daysFromIsoDuration(QStringView text);

// The error texts spreadsheets store ("#DIV/0!", ...) as the codes the model keeps.
std::optional<int> errorCodeFromText(QStringView text);

inline constexpr qint64 maxStoredCells = limits::maxStoredCells;
[[noreturn]] void throwTooManyCells();

} // namespace varnel::sheet::package
