// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <QString>

namespace varnel::mail {

// A password to log in with, and where it came from.
struct AccountPassword
{
    QString password;
    // Taken from the keyring or from this run's memory rather than typed just now: when the
    // server refuses it, the user is asked again.
    bool remembered = false;
    // Typed just now with "remember" ticked (and a keyring to remember it in).
    bool remember = false;
};

// Where the account password comes from. The password is handed to the protocol
// clients only: it is never written to a settings file, a log, the screen or an error.
class PasswordSource
{
public:
    virtual ~PasswordSource() = default;
    // The password for the next login. Throws MailPasswordUnavailable when there is none
    // (the user cancelled the prompt).
    virtual AccountPassword password() = 0;
    // The server refused a remembered password: asks the user for the right one. Throws
    // MailPasswordUnavailable when the user cancels.
    virtual AccountPassword askAgain() { return password(); }
    // The server accepted this password: keep it as the user chose.
    virtual void accepted(const AccountPassword&) {}
    // Drops whatever password is remembered, in the keyring and in memory.
    virtual void forget() {}
};

// Logs in with the account's password, which is at hand before any connection is made, so
// that no prompt (the program's or the keyring's) ever holds a connection idle: the
// password comes first, then connect() makes the connection and login(password) logs in,
// throwing MailAuthenticationError when the server refuses the password (the protocol
// clients close the connection on any failure). A refused remembered password is not the
// end: the user is asked again in the same attempt, with no connection open, then
// connect() makes the connection afresh and the new password is tried. A refused password
// that was typed just now ends the attempt with the server's refusal. Returns the password
// the server accepted; the caller hands it to PasswordSource::accepted() once the session
// has ended, so that a keyring that asks the user something never holds a logged-in
// connection idle either.
AccountPassword logInWithPassword(PasswordSource& passwords, const std::function<void()>& connect,
                                  const std::function<void(const QString&)>& login);

// The desktop keyring as the password source needs it; a fake stands in for it in tests.
class SecretStore
{
public:
    enum class ReadStatus { Found, NotFound, Unavailable };
    struct ReadResult
    {
        ReadStatus status = ReadStatus::NotFound;
        QString secret;
    };

    virtual ~SecretStore() = default;
    virtual ReadResult read(const QString& key) = 0;
    // False when the keyring refused or could not be reached.
    virtual bool write(const QString& key, const QString& secret) = 0;
    // False when the keyring could not be reached; removing what is not there succeeds.
    virtual bool remove(const QString& key) = 0;
};

// The Secret Service (or whatever keyring qtkeychain finds), service "Varnel".
class KeychainSecretStore final : public SecretStore
{
public:
    static constexpr const char* serviceName = "Varnel";
    ReadResult read(const QString& key) override;
    bool write(const QString& key, const QString& secret) override;
    bool remove(const QString& key) override;
};

// What the password prompt shows.
struct PasswordPrompt
{
    QString text;
    // True when the keyring could store the password; otherwise "remember" is shown
    // disabled, with rememberUnavailableReason as its tool tip.
    bool rememberAvailable = true;
    QString rememberUnavailableReason;
    // Asked because the server refused the remembered password.
    bool afterRefusal = false;
};

struct PasswordPromptAnswer
{
    QString password;
    bool remember = false;
};

// Takes the password from the keyring (key = user name) and asks the user when it holds
// none. A typed password is stored in the keyring only after the server accepted it and
// only when "remember" was ticked; without a usable keyring it is kept in memory for the
// rest of the run instead, so the user is not asked at every send.
class KeyringPasswordSource final : public PasswordSource
{
public:
    // The typed password and whether to remember it; nullopt when the user cancels.
    using Prompt = std::function<std::optional<PasswordPromptAnswer>(const PasswordPrompt&)>;

    KeyringPasswordSource(QString username, std::unique_ptr<SecretStore> store, Prompt prompt);

    AccountPassword password() override;
    AccountPassword askAgain() override;
    void accepted(const AccountPassword& used) override;
    void forget() override;

    // Whether the keyring answered the last time it was asked.
    bool keyringAvailable() const { return m_keyringAvailable; }

private:
    AccountPassword ask(bool afterRefusal);

    QString m_username;
    std::unique_ptr<SecretStore> m_store;
    Prompt m_prompt;
    std::optional<QString> m_inMemory; // this run only
    bool m_keyringAvailable = true;
};

} // namespace varnel::mail
