// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

namespace varnel::mail {

// The account and addresses the contact window uses. Stored in an INI file (keys below);
// nothing is built in except the two standard ports. The password is never here: it
// comes from a PasswordSource (the desktop keyring, or a prompt).
//
//   [smtp]     host, port (465)
//   [pop3]     host, port (995)
//   [account]  username
//   [contact]  address, defaultSender
//   [tls]      extraCaCertificates   (optional PEM file of extra trusted root certificates)
//   [network]  replyTimeoutSeconds   (60)
struct MailSettings
{
    QString smtpHost;
    quint16 smtpPort = 465;
    QString pop3Host;
    quint16 pop3Port = 995;
    QString username;
    QString contactAddress;
    QString defaultSenderAddress;
    QString extraCaCertificatesFile;
    int replyTimeoutMs = 60000;

    // The per-user file (~/.config/Varnel/varnel.ini on Linux), with the system-wide
    // file (/etc/xdg/Varnel/varnel.ini) filling in what the user's file lacks.
    static MailSettings load();
    // One given INI file, nothing else (tests, tools).
    static MailSettings loadFile(const QString& iniPath);
};

} // namespace varnel::mail
