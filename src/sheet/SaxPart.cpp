#include "sheet/SaxPart.h"

#include "core/Errors.h"

#include <libxml/parser.h>

#include <mutex>

namespace varnel::sheet::package {

namespace {

std::string_view text(const xmlChar* s)
{
    return std::string_view(reinterpret_cast<const char*>(s));
}

} // namespace

std::string_view localName(std::string_view name)
{
    const size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

struct SaxCallbacks
{
    static SaxPart& part(void* data) { return *static_cast<SaxPart*>(data); }

    static void start(void* data, const xmlChar* name, const xmlChar*, const xmlChar*, int namespaceCount,
                      const xmlChar** namespaces, int attributeCount, int, const xmlChar** attributes)
    {
        SaxPart& p = part(data);
        // The list as the document writes it: namespace declarations (prefix, URI pairs
        // here) as xmlns attributes, then each attribute (name, prefix, URI, value, end of
        // value; the values are not terminated) under its qualified name.
        std::string& list = p.m_attributeText;
        std::vector<size_t>& starts = p.m_attributeStarts;
        list.clear();
        starts.clear();
        auto add = [&](std::string_view prefix, std::string_view separator, std::string_view name,
                       std::string_view value) {
            starts.push_back(list.size());
            list.append(prefix).append(separator).append(name).push_back('\0');
            starts.push_back(list.size());
            list.append(value).push_back('\0');
        };
        for (int i = 0; i < namespaceCount; ++i) {
            const xmlChar* prefix = namespaces[2 * i];
            const xmlChar* uri = namespaces[2 * i + 1];
            add({}, prefix ? "xmlns:" : "xmlns", prefix ? text(prefix) : std::string_view(),
                uri ? text(uri) : std::string_view());
        }
        for (int i = 0; i < attributeCount; ++i) {
            const xmlChar* const* a = attributes + 5 * i;
            add(a[1] ? text(a[1]) : std::string_view(), a[1] ? ":" : "", text(a[0]),
                std::string_view(reinterpret_cast<const char*>(a[3]), size_t(a[4] - a[3])));
        }
        p.m_attributes.clear();
        for (size_t start : starts)
            p.m_attributes.push_back(list.data() + start);
        p.m_attributes.push_back(nullptr);
        p.m_handler->startElement(text(name), p.m_attributes.data());
    }
    static void end(void* data, const xmlChar* name, const xmlChar*, const xmlChar*)
    {
        part(data).m_handler->endElement(text(name));
    }
    static void characters(void* data, const xmlChar* s, int length)
    {
        part(data).m_handler->characters(std::string_view(reinterpret_cast<const char*>(s), size_t(length)));
    }
    static void doctype(void* data, const xmlChar*, const xmlChar*, const xmlChar*)
    {
        part(data).fail(QStringLiteral("a document type declaration is not allowed"));
    }
    // Errors are read from the parser once it stops; nothing is printed.
    static void quiet(void*, xmlErrorPtr) {}
    static void silent(void*, const char*, ...) {}
};

SaxPart::SaxPart(const ZipPackage& package, const QString& name) : m_name(name), m_device(package.open(name))
{
    static std::once_flag initialised;
    std::call_once(initialised, [] {
        xmlInitParser();
        // Some faults (an encoding the input does not keep to) go to libxml2's global
        // channel, which prints to stderr; the parser's state reports them to us anyway.
        xmlSetGenericErrorFunc(nullptr, SaxCallbacks::silent);
    });

    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = SaxCallbacks::start;
    sax.endElementNs = SaxCallbacks::end;
    sax.characters = SaxCallbacks::characters;
    sax.cdataBlock = SaxCallbacks::characters;
    sax.internalSubset = SaxCallbacks::doctype;
    sax.serror = SaxCallbacks::quiet;
    m_parser = xmlCreatePushParserCtxt(&sax, this, nullptr, 0, nullptr);
    if (!m_parser)
        throw std::bad_alloc();
    // References to the predefined entities and to characters are resolved in attribute
    // values too (without this, libxml2 hands "&amp;" over as "&#38;"). There is nothing
    // else to substitute: a document type declaration stops the parse before its first
    // declaration is read.
    xmlCtxtUseOptions(m_parser, XML_PARSE_NOENT | XML_PARSE_NONET);
    m_recordedSize = package.recordedSize(name);
}

SaxPart::~SaxPart()
{
    xmlFreeParserCtxt(m_parser);
}

void SaxPart::fail(const QString& detail)
{
    if (!m_failure.isEmpty())
        return;
    m_failure = QStringLiteral("The part %1 is damaged: %2 (line %3, column %4)")
                    .arg(m_name, detail)
                    .arg(xmlSAX2GetLineNumber(m_parser))
                    .arg(xmlSAX2GetColumnNumber(m_parser));
    xmlStopParser(m_parser);
}

void SaxPart::refuse(const QString& message)
{
    if (!m_failure.isEmpty())
        return;
    m_failure = message;
    xmlStopParser(m_parser);
}

void SaxPart::parse(SaxHandler& handler)
{
    m_handler = &handler;
    constexpr int chunk = 1 << 16;
    std::vector<char> buffer(chunk);
    for (;;) {
        const qint64 n = m_device->read(buffer.data(), chunk);
        if (n < 0)
            throw Error(m_device->errorString());
        const int status = xmlParseChunk(m_parser, buffer.data(), int(n), n == 0);
        if (!m_failure.isEmpty())
            throw Error(m_failure);
        if (status != 0 || !m_parser->wellFormed) {
            const xmlError* error = xmlCtxtGetLastError(m_parser);
            const QString what = error && error->message ? QString::fromUtf8(error->message).trimmed()
                                                         : QStringLiteral("not well-formed");
            throw Error(QStringLiteral("The part %1 is damaged: %2 (line %3, column %4)")
                            .arg(m_name, what)
                            .arg(error ? error->line : xmlSAX2GetLineNumber(m_parser))
                            .arg(error && error->int2 > 0 ? error->int2 : xmlSAX2GetColumnNumber(m_parser)));
        }
        if (n == 0)
            break;
    }
}

const char* findAttribute(const char** attributes, std::string_view name)
{
    for (const char** a = attributes; *a; a += 2)
        if (localName(*a) == name)
            return a[1];
    return nullptr;
}

} // namespace varnel::sheet::package
