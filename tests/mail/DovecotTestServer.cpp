// SPDX-License-Identifier: GPL-3.0-or-later
#include "DovecotTestServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel::mail::test {
namespace {

// Runs Dovecot as a child process on files written into one temporary folder. start() ends an
// earlier run, rebuilds the mailbox from m_messages, then makes up to three attempts, each picking
// a port, writing the configuration, launching the process and probing until the port answers.
// m_port ties these steps together, so it has to be set before writeConfiguration() runs. Failures
// come back as false plus a text in the caller's error string.
constexpr int startTimeoutMs = 15000;
constexpr int stopTimeoutMs = 10000;
constexpr int portAttempts = 3;

// Listens on port 0 so that the system picks an unused port, and returns its number, or 0 when
// listening fails. The probe closes on return, which frees the port for Dovecot but lets another
// program take it first; start() therefore tries again with a new one.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool writeFile(const QString& path, const QByteArray& content, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
        *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Puts a CR before each LF that has none: "a\nb" becomes "a\r\nb", while "a\r\nb" stays as it is.
// An LF at index 0 has nothing before it and gets a CR too. The reserve allows for one added byte
// in 32; with shorter lines the buffer just grows.
QByteArray withCrLf(const QByteArray& raw)
{
    QByteArray out;
    out.reserve(raw.size() + raw.size() / 32);
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r'))
            out += '\r';
        out += raw[i];
    }
    return out;
}

// Dovecot reads values in double quotes with backslash escapes; temporary paths hold
// nothing special, but quoting keeps the file right whatever TMPDIR is.
QByteArray quoted(const QString& value)
{
    QByteArray bytes = value.toUtf8();
    // Backslashes go first: in the other order the backslash put before a quote would itself be
    // doubled. The value a"b\c comes out as "a\"b\\c".
    bytes.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + bytes + '"';
}

} // namespace

// Sets only the identity; user and password keep the defaults from Options.
DovecotTestServer::DovecotTestServer(const TestCertificates& certificates)
    : DovecotTestServer(Options{certificates.localhost()})
{
}

DovecotTestServer::DovecotTestServer(Options options) : m_options(std::move(options))
{
    // Standard error joins standard output, so the one readAll() in start() picks up both when
    // Dovecot exits early.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

DovecotTestServer::~DovecotTestServer()
{
    stop();
}

void DovecotTestServer::addMessage(const QByteArray& rawMessage)
{
    m_messages.append(withCrLf(rawMessage));
}

QString DovecotTestServer::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("dovecot.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    return QString::fromUtf8(text.right(4000));
}

bool DovecotTestServer::writeMaildir(QString* error)
{
    // Dovecot keeps its index files in the Maildir, so every start builds it anew.
    QDir home(m_dir.filePath(QStringLiteral("home")));
    // Deleting the whole home also drops what clients changed in the last run, so the mailbox
    // matches m_messages again.
    if (home.exists() && !home.removeRecursively()) {
        *error = QStringLiteral("Cannot remove the old mailbox %1").arg(home.path());
        return false;
    }
    for (const char* sub : {"Maildir/cur", "Maildir/new", "Maildir/tmp"}) {
        if (!home.mkpath(QLatin1String(sub))) {
            *error = QStringLiteral("Cannot create %1/%2").arg(home.path(), QLatin1String(sub));
            return false;
        }
    }
    // Dovecot gives new Maildir files their numbers in the order of their names, which
    // start with an increasing time stamp here.
    for (qsizetype i = 0; i < m_messages.size(); ++i) {
        // The first message gets the name 1700000000.M1P1.varnel-test:2, and the second
        // 1700000001.M2P1.varnel-test:2, so name order is the order of addMessage(). Flags would
        // follow the last comma; none are set, so the messages start out unseen.
        const QString name =
            QStringLiteral("Maildir/cur/%1.M%2P1.varnel-test:2,").arg(1700000000 + i).arg(i + 1);
        if (!writeFile(home.filePath(name), m_messages[i], error))
            return false;
    }

    // The mail process runs as nobody:nogroup and must own its mailbox.
    const passwd* nobody = ::getpwnam("nobody");
    const group* nogroup = ::getgrnam("nogroup");
    if (!nobody || !nogroup) {
        *error = QStringLiteral("The system has no user \"nobody\" or group \"nogroup\".");
        return false;
    }
    // chown() does not descend into folders, so the home, each Maildir folder and each message
    // file are listed one by one. The messages must be written before this, or they would stay
    // root's.
    QStringList paths{home.path()};
    for (const char* sub : {"Maildir", "Maildir/cur", "Maildir/new", "Maildir/tmp"})
        paths << home.filePath(QLatin1String(sub));
    for (const QString& entry : QDir(home.filePath(QStringLiteral("Maildir/cur"))).entryList(QDir::Files))
        paths << home.filePath(QStringLiteral("Maildir/cur/") + entry);
    for (const QString& path : paths) {
        if (::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nogroup->gr_gid) != 0) {
            *error =
                QStringLiteral("Cannot hand %1 to nobody:nogroup (the tests must run as root).").arg(path);
            return false;
        }
    }
    return true;
}

// Writes the account file and dovecot.conf. It reads m_port, so start() calls it again for each
// attempt, after choosing the port.
bool DovecotTestServer::writeConfiguration(QString* error)
{
    const QDir dir(m_dir.path());
    for (const char* sub : {"run", "state"}) {
        if (!dir.exists(QLatin1String(sub)) && !dir.mkpath(QLatin1String(sub))) {
            *error = QStringLiteral("Cannot create %1").arg(dir.filePath(QLatin1String(sub)));
            return false;
        }
    }
    const QString passwdFile = dir.filePath(QStringLiteral("passwd"));
    // One line: the name, the password marked as plain text, then six empty fields. User id, group
    // id and home come from the static userdb below instead.
    if (!writeFile(passwdFile,
                   m_options.user.toUtf8() + ":{PLAIN}" + m_options.password.toUtf8() + "::::::\n", error))
        return false;

    QByteArray config;
    auto set = [&config](const char* key, const QByteArray& value) {
        config += QByteArray(key) + " = " + value + '\n';
    };
    set("instance_name", quoted(QStringLiteral("varnel-test-%1").arg(::getpid()) + dir.dirName()));
    set("base_dir", quoted(dir.filePath(QStringLiteral("run"))));
    set("state_dir", quoted(dir.filePath(QStringLiteral("state"))));
    set("log_path", quoted(dir.filePath(QStringLiteral("dovecot.log"))));
    set("info_log_path", quoted(dir.filePath(QStringLiteral("dovecot.log"))));
    set("protocols", "pop3");
    set("listen", "127.0.0.1");
    set("ssl", "required");
    // "<file" takes no quotes; temporary paths hold no spaces.
    set("ssl_cert", '<' + m_options.identity.certificateFile.toUtf8());
    set("ssl_key", '<' + m_options.identity.keyFile.toUtf8());
    set("auth_mechanisms", "plain");
    set("auth_failure_delay", "0");
    // Dovecot refuses root for its login and mail processes.
    set("default_internal_user", "root");
    set("default_internal_group", "root");
    set("default_login_user", "nobody");
    set("mail_uid", "nobody");
    set("mail_gid", "nogroup");
    set("first_valid_uid", "0");
    set("mail_location", "maildir:~/Maildir");
    // Driver arguments are taken word by word, without quotes.
    config += "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " + passwdFile.toUtf8() + "\n}\n";
    config += "userdb {\n  driver = static\n  args = uid=nobody gid=nogroup home=" +
              dir.filePath(QStringLiteral("home")).toUtf8() + "\n}\n";
    // Port 0 turns the plain POP3 listener off, which leaves only the TLS one on m_port.
    config += "service pop3-login {\n"
              "  inet_listener pop3 {\n    port = 0\n  }\n"
              "  inet_listener pop3s {\n    address = 127.0.0.1\n    port = " +
              QByteArray::number(m_port) + "\n    ssl = yes\n  }\n}\n";
    // Without the penalty listener repeated failed logins are not slowed down by seconds.
    config += "service anvil {\n  unix_listener anvil-auth-penalty-disabled {\n    mode = 0\n  }\n}\n";
    return writeFile(dir.filePath(QStringLiteral("dovecot.conf")), config, error);
}

// Returns false in two ways: with *error untouched when the process has exited, and with *error
// filled when the time ran out. start() tells them apart by the process state.
bool DovecotTestServer::waitUntilListening(QString* error)
{
    const QDeadlineTimer deadline(startTimeoutMs);
    while (!deadline.hasExpired()) {
        if (m_process.state() == QProcess::NotRunning)
            return false; // the caller reports the exit and may try another port
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(200)) {
            probe.abort();
            return true;
        }
        // Serves as the pause between probes and also lets QProcess notice an exit, so that
        // state() at the top of the loop is current without an event loop.
        m_process.waitForFinished(50);
    }
    *error = QStringLiteral("Dovecot did not accept connections on port %1 within %2 s.\n%3")
                 .arg(m_port)
                 .arg(startTimeoutMs / 1000)
                 .arg(log());
    return false;
}

bool DovecotTestServer::start(QString* error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    // Makes a call on a running server a restart: the Maildir must not be replaced while Dovecot
    // uses it.
    stop();
    if (!m_dir.isValid()) {
        *error = QStringLiteral("Cannot create a temporary folder: %1").arg(m_dir.errorString());
        return false;
    }
    // The mail process (nobody) must be able to pass through to its Maildir.
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);

    // Given a list of folders, findExecutable() searches only these and not PATH.
    const QString dovecot = QStandardPaths::findExecutable(
        QStringLiteral("dovecot"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (dovecot.isEmpty()) {
        *error = QStringLiteral("dovecot is not installed (packages dovecot-core and dovecot-pop3d).");
        return false;
    }
    if (::geteuid() != 0) {
        *error = QStringLiteral("The private Dovecot server needs root.");
        return false;
    }
    if (!writeMaildir(error))
        return false;

    for (int attempt = 0; attempt < portAttempts; ++attempt) {
        m_port = freeLoopbackPort();
        if (m_port == 0) {
            *error = QStringLiteral("No free TCP port on 127.0.0.1.");
            return false;
        }
        if (!writeConfiguration(error))
            return false;
        // -F keeps Dovecot in the foreground, so the master stays the direct child of m_process,
        // and the state, exit code and signals used here are its own.
        m_process.start(dovecot, {QStringLiteral("-F"), QStringLiteral("-c"),
                                  m_dir.filePath(QStringLiteral("dovecot.conf"))});
        if (!m_process.waitForStarted(5000)) {
            *error = QStringLiteral("Cannot run %1: %2").arg(dovecot, m_process.errorString());
            return false;
        }
        if (waitUntilListening(error))
            return true;
        if (m_process.state() != QProcess::NotRunning) {
            stop();
            return false; // running but deaf: *error says why
        }
        // It exited, most likely because another program took the port meanwhile.
        *error = QStringLiteral("Dovecot exited (code %1): %2\n%3")
                     .arg(m_process.exitCode())
                     .arg(QString::fromUtf8(m_process.readAll()), log());
    }
    return false;
}

void DovecotTestServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate(); // SIGTERM to the master we started; it stops its own children
    // Without this wait the state would still be running when start() goes on to launch the next
    // process.
    if (!m_process.waitForFinished(stopTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

} // namespace varnel::mail::test
