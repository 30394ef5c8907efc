#pragma once

#include "sheet/ZipPackage.h"

#include <QString>
#include <string>
#include <string_view>
#include <vector>

struct _xmlParserCtxt;

// The large parts of a package (worksheets, shared strings, .ods content) stream through
// libxml2's SAX parser, several times faster than QXmlStreamReader and about twice as fast
// as expat on spreadsheet XML; the small parts stay with QXmlStreamReader (XmlPart).
namespace varnel::sheet::package {

// Receives one XML part as events. Element names come without their namespace prefix.
// Attribute lists are name, value, name, value, ..., null, each null-terminated, as the
// document writes them: qualified names, namespace declarations (xmlns:prefix) included,
// entity and character references resolved. Text may come in pieces.
class SaxHandler
{
public:
    virtual ~SaxHandler() = default;
    virtual void startElement(std::string_view name, const char** attributes) = 0;
    virtual void endElement(std::string_view name) = 0;
    virtual void characters(std::string_view text) = 0;
};

// Streams a member of the package into `handler`. A document type declaration is
// refused (so nothing can be declared, let alone expanded), and nothing is fetched from
// the network. A handler reports a fault by calling fail(), which stops the parse; parse()
// then throws it, naming the part, the line and the column, as it does for XML that is
// not well formed.
class SaxPart
{
public:
    SaxPart(const ZipPackage& package, const QString& name);
    ~SaxPart();
    SaxPart(const SaxPart&) = delete;
    SaxPart& operator=(const SaxPart&) = delete;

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
    _xmlParserCtxt* m_parser = nullptr;
    SaxHandler* m_handler = nullptr;
    QString m_failure;
    qint64 m_recordedSize = 0;
    // The attribute list handed to the handler, rebuilt for each element.
    std::string m_attributeText;
    std::vector<size_t> m_attributeStarts;
    std::vector<const char*> m_attributes;
    friend struct SaxCallbacks;
};

// "prefix:name" -> "name"; a name without a prefix as it is.
std::string_view localName(std::string_view name);

// The value of the attribute with this name (prefix ignored) in a handler's list; null
// when absent.
const char* findAttribute(const char** attributes, std::string_view localName);

} // namespace varnel::sheet::package
