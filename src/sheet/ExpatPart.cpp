/*
 * Streams one XML member of a package through expat in pieces of 64 KiB and passes the events to a
 * SaxHandler. parse() gives expat a context on its own stack, through which the static callbacks
 * reach both the handler and the part. A fault found in a callback is kept in m_failure and stops
 * expat; parse() throws it after expat has returned. An object serves one parse, since the device
 * is read to its end.
 */
#include "sheet/ExpatPart.h"

#include "core/Errors.h"

#include <expat.h>

namespace varnel::sheet::package {

namespace {

// The view points into the caller's string and lives no longer than it. "x:row" gives "row"; a
// name without a colon comes back whole.
std::string_view localName(const XML_Char* name)
{
    std::string_view n(name);
    const size_t colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

} // namespace

struct ExpatCallbacks
{
    struct Context
    {
        ExpatPart* part;
        SaxHandler* handler;
    };
    static void start(void* data, const XML_Char* name, const XML_Char** attributes)
    {
        auto* c = static_cast<Context*>(data);
        c->handler->startElement(localName(name), attributes);
    }
    static void end(void* data, const XML_Char* name)
    {
        auto* c = static_cast<Context*>(data);
        c->handler->endElement(localName(name));
    }
    static void text(void* data, const XML_Char* s, int length)
    {
        auto* c = static_cast<Context*>(data);
        c->handler->characters(std::string_view(s, size_t(length)));
    }
    static void doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        auto* c = static_cast<Context*>(data);
        c->part->fail(QStringLiteral("a document type declaration is not allowed"));
    }
};

ExpatPart::ExpatPart(const ZipPackage& package, const QString& name)
    : m_name(name), m_device(package.open(name)), m_parser(XML_ParserCreate(nullptr))
{
    if (!m_parser)
        throw std::bad_alloc();
    m_recordedSize = package.recordedSize(name);
}

ExpatPart::~ExpatPart()
{
    XML_ParserFree(m_parser);
}

void ExpatPart::fail(const QString& detail)
{
    // The first fault wins: expat may still deliver a few callbacks after a stop, and theirs must
    // not replace it.
    if (!m_failure.isEmpty())
        return;
    m_failure = QStringLiteral("The part %1 is damaged: %2 (line %3, column %4)")
                    .arg(m_name, detail)
                    .arg(XML_GetCurrentLineNumber(m_parser))
                    .arg(XML_GetCurrentColumnNumber(m_parser) + 1);
    XML_StopParser(m_parser, XML_FALSE);
}

void ExpatPart::refuse(const QString& message)
{
    if (!m_failure.isEmpty())
        return;
    m_failure = message;
    XML_StopParser(m_parser, XML_FALSE);
}

void ExpatPart::parse(SaxHandler& handler)
{
    ExpatCallbacks::Context context{this, &handler};
    XML_SetUserData(m_parser, &context);
    XML_SetElementHandler(m_parser, ExpatCallbacks::start, ExpatCallbacks::end);
    XML_SetCharacterDataHandler(m_parser, ExpatCallbacks::text);
    XML_SetStartDoctypeDeclHandler(m_parser, ExpatCallbacks::doctype);
    constexpr int chunk = 1 << 16;
    for (;;) {
        void* buffer = XML_GetBuffer(m_parser, chunk);
        if (!buffer)
            throw std::bad_alloc();
        const qint64 n = m_device->read(static_cast<char*>(buffer), chunk);
        if (n < 0)
            throw Error(m_device->errorString());
        // A read of 0 bytes marks the end and is passed on as the final piece; only then can expat
        // report an element left open.
        if (XML_ParseBuffer(m_parser, int(n), n == 0) != XML_STATUS_OK) {
            // A stop from a callback also ends in an error status, so the stored message goes
            // first; expat's own would only say that parsing was aborted.
            if (!m_failure.isEmpty())
                throw Error(m_failure);
            throw Error(QStringLiteral("The part %1 is damaged: %2 (line %3, column %4)")
                            .arg(m_name, QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(m_parser))))
                            .arg(XML_GetCurrentLineNumber(m_parser))
                            .arg(XML_GetCurrentColumnNumber(m_parser) + 1));
        }
        if (n == 0)
            break;
    }
    if (!m_failure.isEmpty())
        throw Error(m_failure);
}

const char* findAttribute(const char** attributes, std::string_view name)
{
    // Steps over name and value pairs up to the closing null; an empty list starts with that null.
    for (const char** a = attributes; *a; a += 2)
        if (localName(*a) == name)
            return a[1];
    return nullptr;
}

} // namespace varnel::sheet::package
