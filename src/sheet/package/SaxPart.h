// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Errors.h"
#include "sheet/package/ZipPackage.h"

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct _xmlParserCtxt;

// The large parts of a package (worksheets, shared strings, .ods content) stream through
// libxml2's SAX parser, several times faster than QXmlStreamReader and about twice as fast
// as expat on spreadsheet XML; the small parts stay with QXmlStreamReader (XmlPart).
namespace varnel::sheet::package {

// An element's attributes, read in place from the parser's own array during the start
// event (nothing is copied): local name, prefix, namespace URI (empty for none, which is
// also what an undeclared prefix gives) and value, entity and character references
// resolved. Namespace declarations are not attributes here.
class XmlAttributes
{
public:
    struct Attribute
    {
        std::string_view name;
        std::string_view prefix;
        std::string_view uri;
        std::string_view value;
    };

    // libxml2's SAX2 array: local name, prefix, URI, value, end of value, per attribute.
    // A local name ends at NUL, '=' or white space, none of which a name can hold: so the
    // sheet scanner can point into the tag as it stands, where '=' or a space follows it.
    XmlAttributes(const unsigned char** raw, int count) : m_raw(raw), m_count(count) {}

    int size() const { return m_count; }
    Attribute operator[](int i) const
    {
        const unsigned char* const* a = m_raw + 5 * i;
        const auto text = [](const unsigned char* s) {
            return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
        };
        const unsigned char* nameEnd = a[0];
        while (!endsName(*nameEnd))
            ++nameEnd;
        return {std::string_view(reinterpret_cast<const char*>(a[0]), std::size_t(nameEnd - a[0])), text(a[1]),
                text(a[2]), value(i)};
    }
    // Whether attribute i has this local name; cheaper than taking its name apart.
    bool isNamed(int i, std::string_view name) const
    {
        const unsigned char* s = m_raw[5 * i];
        for (const char c : name) // no `name` holds what ends a stored one
            if (*s++ != static_cast<unsigned char>(c))
                return false;
        return endsName(*s);
    }
    bool isPrefixed(int i) const
    {
        const unsigned char* prefix = m_raw[5 * i + 1];
        return prefix && *prefix;
    }
    std::string_view value(int i) const
    {
        const unsigned char* const* a = m_raw + 5 * i;
        return std::string_view(reinterpret_cast<const char*>(a[3]), size_t(a[4] - a[3]));
    }
    // The value of the first attribute with this local name, in whatever namespace.
    std::optional<std::string_view> find(std::string_view name) const
    {
        for (int i = 0; i < m_count; ++i)
            if (isNamed(i, name))
                return value(i);
        return std::nullopt;
    }

private:
    static bool endsName(unsigned char c)
    {
        return c == '\0' || c == '=' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    const unsigned char** m_raw;
    int m_count;
};

// Sets libxml2 up for this thread; SaxPart does it itself, but a reader that parses parts
// on other threads calls it first on its own, as libxml2 asks.
void prepareXmlParsing();

// Receives one XML part as events. Element names come without their namespace prefix.
// Text may come in pieces.
class SaxHandler
{
public:
    virtual ~SaxHandler() = default;
    virtual void startElement(std::string_view name, const XmlAttributes& attributes) = 0;
    virtual void endElement(std::string_view name) = 0;
    virtual void characters(std::string_view text) = 0;
    // A cell written as <c ...><v>value</v></c>, the form nearly every cell of a sheet takes,
    // in one call: the worksheet scanner gives it so, libxml2 never does. `value` is plain
    // text, with nothing to decode. The default gives the five events it stands for.
    virtual void valueCell(const XmlAttributes& attributes, std::string_view value);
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
    // Over a device already open for reading; `name` is the part named in messages.
    SaxPart(std::unique_ptr<QIODevice> device, const QString& name);
    ~SaxPart();
    SaxPart(const SaxPart&) = delete;
    SaxPart& operator=(const SaxPart&) = delete;

    void parse(SaxHandler& handler);
    // Reading the part piecemeal instead (the worksheet scanner does): the part's bytes,
    // and pieces given to libxml2 as the part's text, events going to `handler`. False,
    // with nothing thrown, once the parse has failed: not well-formed, or the handler
    // called fail() or refuse().
    QIODevice& device() { return *m_device; }
    bool push(SaxHandler& handler, const char* data, qsizetype size, bool last);
    bool failed() const;
    // Whether a handler has called fail() or refuse(): all a reader need ask while libxml2
    // has nothing to parse, and cheap enough to ask after every element.
    bool handlerFailed() const { return !m_failure.isEmpty(); }
    // From a handler's callback only: the part is damaged (said with where), or the
    // workbook is refused for another reason (said as it is).
    void fail(const QString& detail);
    void refuse(const QString& message, ErrorKind kind = ErrorKind::Other);
    // The size the member inflates to, as the archive records it (a hint only).
    qint64 recordedSize() const { return m_recordedSize; }

private:
    void createParser();
    [[noreturn]] void throwFailure();

    QString m_name;
    std::unique_ptr<QIODevice> m_device;
    _xmlParserCtxt* m_parser = nullptr;
    SaxHandler* m_handler = nullptr;
    QString m_failure;
    ErrorKind m_failureKind = ErrorKind::Other;
    qint64 m_recordedSize = 0;
    friend struct SaxCallbacks;
};

} // namespace varnel::sheet::package
