// SPDX-License-Identifier: GPL-3.0-or-later
#include "sheet/package/SaxPart.h"

#include "core/Errors.h"

#include <libxml/parser.h>

#include <algorithm>
#include <mutex>

namespace varnel::sheet::package {

namespace {

std::string_view text(const xmlChar* s)
{
    return std::string_view(reinterpret_cast<const char*>(s));
}

} // namespace

struct SaxCallbacks
{
    static SaxPart& part(void* data) { return *static_cast<SaxPart*>(data); }

    static void start(void* data, const xmlChar* name, const xmlChar*, const xmlChar*, int, const xmlChar**,
                      int attributeCount, int, const xmlChar** attributes)
    {
        part(data).m_handler->startElement(text(name), XmlAttributes(attributes, attributeCount));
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

SaxPart::SaxPart(const ZipPackage& package, const QString& name) : m_name(name)
{
    // A large part is inflated beside its parse, which then waits only for what the
    // inflating has not made yet; a small one is not worth a thread.
    constexpr qint64 readAheadFrom = qint64(1) << 20;
    m_recordedSize = package.recordedSize(name);
    m_device = m_recordedSize >= readAheadFrom && secondProcessorAvailable() ? package.openReadAhead(name)
                                                                             : package.open(name);
    createParser();
}

SaxPart::SaxPart(std::unique_ptr<QIODevice> device, const QString& name)
    : m_name(name), m_device(std::move(device))
{
    createParser();
}

void SaxHandler::valueCell(const XmlAttributes& attributes, std::string_view value)
{
    const XmlAttributes none(nullptr, 0);
    startElement("c", attributes);
    startElement("v", none);
    if (!value.empty())
        characters(value);
    endElement("v");
    endElement("c");
}

void prepareXmlParsing()
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });
    // Some faults (an encoding the input does not keep to) go to libxml2's generic
    // channel, which prints to stderr; the parser's state reports them to us anyway. The
    // channel is each thread's own.
    thread_local const bool silenced = [] {
        xmlSetGenericErrorFunc(nullptr, SaxCallbacks::silent);
        return true;
    }();
    (void)silenced;
}

void SaxPart::createParser()
{
    prepareXmlParsing();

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
}

SaxPart::~SaxPart()
{
    xmlFreeParserCtxt(m_parser);
}

void SaxPart::fail(const QString& detail)
{
    if (!m_failure.isEmpty())
        return;
    m_failure = QStringLiteral("A parte %1 está danificada: %2 (linha %3, coluna %4)")
                    .arg(m_name, detail)
                    .arg(xmlSAX2GetLineNumber(m_parser))
                    .arg(xmlSAX2GetColumnNumber(m_parser));
    xmlStopParser(m_parser);
}

void SaxPart::refuse(const QString& message, ErrorKind kind)
{
    if (!m_failure.isEmpty())
        return;
    m_failure = message;
    m_failureKind = kind;
    xmlStopParser(m_parser);
}

bool SaxPart::failed() const
{
    return !m_failure.isEmpty() || !m_parser->wellFormed;
}

bool SaxPart::push(SaxHandler& handler, const char* data, qsizetype size, bool last)
{
    m_handler = &handler;
    // libxml2 takes an int; the pieces a caller gives are far smaller, but split all the same.
    constexpr qsizetype piece = 1 << 20;
    do {
        const qsizetype n = std::min(size, piece);
        size -= n;
        if (xmlParseChunk(m_parser, data, int(n), last && size == 0) != 0 || failed())
            return false;
        data += n;
    } while (size > 0);
    return true;
}

void SaxPart::throwFailure()
{
    if (!m_failure.isEmpty())
        throw Error(m_failure, m_failureKind);
    const xmlError* error = xmlCtxtGetLastError(m_parser);
    const QString what = error && error->message ? QString::fromUtf8(error->message).trimmed()
                                                 : QStringLiteral("not well-formed");
    throw Error(QStringLiteral("A parte %1 está danificada: %2 (linha %3, coluna %4)")
                    .arg(m_name, what)
                    .arg(error ? error->line : xmlSAX2GetLineNumber(m_parser))
                    .arg(error && error->int2 > 0 ? error->int2 : xmlSAX2GetColumnNumber(m_parser)));
}

void SaxPart::parse(SaxHandler& handler)
{
    constexpr int chunk = 1 << 16;
    std::vector<char> buffer(chunk);
    for (;;) {
        const qint64 n = m_device->read(buffer.data(), chunk);
        if (n < 0)
            throw Error(m_device->errorString());
        if (!push(handler, buffer.data(), n, n == 0))
            throwFailure();
        if (n == 0)
            break;
    }
}

} // namespace varnel::sheet::package
