#pragma once

#include "sheet/ZipPackage.h"

#include <QString>
#include <string>
#include <string_view>

struct XML_ParserStruct;

// The large parts of a package (worksheets, shared strings) go through expat, which reads
// them several times faster than QXmlStreamReader; the small ones stay with the latter.
namespace varnel::sheet::package {

// Receives one XML part as events. Names come without their namespace prefix; attribute
// lists are expat's: name, value, name, value, ..., null. Text may come in pieces.
class SaxHandler
{
public:
    virtual ~SaxHandler() = default;
    virtual void startElement(std::string_view name, const char** attributes) = 0;
    virtual void endElement(std::string_view name) = 0;
    virtual void characters(std::string_view text) = 0;
};

// Streams a member of the package through expat into `handler`. A document type
// declaration is refused (so nothing can be declared, let alone expanded). A handler
// reports a fault by calling fail(), which stops the parse; parse() then throws it, naming
// the part, the line and the column, as it does for XML that is not well formed.
class ExpatPart
{
public:
    ExpatPart(const ZipPackage& package, const QString& name);
    ~ExpatPart();
    ExpatPart(const ExpatPart&) = delete;
    ExpatPart& operator=(const ExpatPart&) = delete;

    void parse(SaxHandler& handler);
    // From a handler's callback only: the part is damaged (said with where), or the
    // workbook is refused for another reason (said as it is).
    void fail(const QString& detail);
    void refuse(const QString& message);
    // The size the member inflates to, as the archive records it (a hint only).
    qint64 recordedSize() const { return m_recordedSize; }

private:
    QString m_name;
    std::unique_ptr<QIODevice> m_device;
    XML_ParserStruct* m_parser = nullptr;
    QString m_failure;
    qint64 m_recordedSize = 0;
    friend struct ExpatCallbacks;
};

// The value of the attribute with this name (prefix ignored) in expat's list; null when absent.
const char* findAttribute(const char** attributes, std::string_view localName);

} // namespace varnel::sheet::package
