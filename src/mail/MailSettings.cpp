// SPDX-License-Identifier: GPL-3.0-or-later
#include "MailSettings.h"

#include <QSettings>

namespace varnel::mail {
namespace {

// Fills a MailSettings from an INI store through QSettings. load() and loadFile() differ only in
// the store they open; both hand it to read(), which starts from the struct's defaults, so a
// missing or unusable port or timeout keeps its default, while a missing text key comes out empty.
quint16 portValue(const QSettings& settings, const QString& key, quint16 fallback)
{
    bool ok = false;
    // Parsed as uint, not cut to 16 bits at once: 70000 is then seen as out of range instead of
    // wrapping to 4464.
    const uint port = settings.value(key).toUInt(&ok);
    return ok && port > 0 && port <= 65535 ? quint16(port) : fallback;
}

MailSettings read(const QSettings& settings)
{
    MailSettings result;
    const auto text = [&](const char* key) {
        return settings.value(QLatin1String(key)).toString().trimmed();
    };
    result.smtpHost = text("smtp/host");
    result.smtpPort = portValue(settings, QStringLiteral("smtp/port"), result.smtpPort);
    result.pop3Host = text("pop3/host");
    result.pop3Port = portValue(settings, QStringLiteral("pop3/port"), result.pop3Port);
    result.username = text("account/username");
    result.contactAddress = text("contact/address");
    result.defaultSenderAddress = text("contact/defaultSender");
    result.extraCaCertificatesFile = text("tls/extraCaCertificates");
    bool ok = false;
    const int seconds = settings.value(QStringLiteral("network/replyTimeoutSeconds")).toInt(&ok);
    // Seconds become milliseconds: 90 gives 90000. The limit of 3600 also keeps the product within
    // int.
    if (ok && seconds > 0 && seconds <= 3600)
        result.replyTimeoutMs = seconds * 1000;
    return result;
}

} // namespace

MailSettings MailSettings::load()
{
    // UserScope reads the user's file first and falls back to the system-wide one.
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Varnel"),
                             QStringLiteral("varnel"));
    return read(settings);
}

MailSettings MailSettings::loadFile(const QString& iniPath)
{
    const QSettings settings(iniPath, QSettings::IniFormat);
    return read(settings);
}

} // namespace varnel::mail
