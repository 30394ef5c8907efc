// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasswordSource.h"

#include "MailErrors.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace varnel::mail {
namespace {

// Runs a keychain job to its end; the local loop keeps the windows painted meanwhile.
// False when the loop was ended before the job (the program is ending): its answer is not
// to be trusted then.
bool runJob(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    bool finished = false;
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    job.start();
    if (!finished)
        loop.exec();
    return finished;
}

} // namespace

AccountPassword logInWithPassword(PasswordSource& passwords, const std::function<void()>& connect,
                                  const std::function<void(const QString&)>& login)
{
    // The remembered password, then at most one typed in its place.
    constexpr int maxAttempts = 2;
    AccountPassword current = passwords.password();
    for (int attempt = 1;; ++attempt) {
        connect();
        try {
            login(current.password);
        } catch (const MailAuthenticationError&) {
            if (!current.remembered || attempt >= maxAttempts)
                throw;
            // The refusal closed the connection: the prompt holds none open.
            current = passwords.askAgain();
            continue;
        }
        return current;
    }
}

SecretStore::ReadResult KeychainSecretStore::read(const QString& key)
{
    QKeychain::ReadPasswordJob job{QLatin1String(serviceName)};
    job.setKey(key);
    if (!runJob(job))
        return {ReadStatus::Unavailable, {}};
    switch (job.error()) {
    case QKeychain::NoError:
        return {ReadStatus::Found, job.textData()};
    case QKeychain::EntryNotFound:
        return {ReadStatus::NotFound, {}};
    default:
        // No Secret Service on this desktop, access refused, or the service failed.
        return {ReadStatus::Unavailable, {}};
    }
}

bool KeychainSecretStore::write(const QString& key, const QString& secret)
{
    QKeychain::WritePasswordJob job{QLatin1String(serviceName)};
    job.setKey(key);
    job.setTextData(secret);
    return runJob(job) && job.error() == QKeychain::NoError;
}

bool KeychainSecretStore::remove(const QString& key)
{
    QKeychain::DeletePasswordJob job{QLatin1String(serviceName)};
    job.setKey(key);
    return runJob(job) && (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound);
}

KeyringPasswordSource::KeyringPasswordSource(QString username, std::unique_ptr<SecretStore> store,
                                             Prompt prompt)
    : m_username(std::move(username)), m_store(std::move(store)), m_prompt(std::move(prompt))
{
}

AccountPassword KeyringPasswordSource::password()
{
    if (m_inMemory)
        return {*m_inMemory, true, false};
    const SecretStore::ReadResult stored = m_store->read(m_username);
    m_keyringAvailable = stored.status != SecretStore::ReadStatus::Unavailable;
    if (stored.status == SecretStore::ReadStatus::Found)
        return {stored.secret, true, false};
    return ask(false);
}

AccountPassword KeyringPasswordSource::askAgain()
{
    // The one kept for this run was refused; the keyring's is left as it is until a new
    // password has been accepted (a refusal may also be the server's passing trouble).
    m_inMemory.reset();
    return ask(true);
}

AccountPassword KeyringPasswordSource::ask(bool afterRefusal)
{
    PasswordPrompt prompt;
    prompt.afterRefusal = afterRefusal;
    prompt.text = afterRefusal ? QStringLiteral("O servidor recusou a senha guardada. "
                                                "Digite a senha da conta de e-mail %1:")
                                     .arg(m_username)
                               : QStringLiteral("Senha da conta de e-mail %1:").arg(m_username);
    prompt.rememberAvailable = m_keyringAvailable;
    if (!m_keyringAvailable)
        prompt.rememberUnavailableReason =
            QStringLiteral("O chaveiro do sistema não está disponível nesta sessão: a senha fica só "
                           "na memória, até o programa ser fechado.");
    const auto answer = m_prompt ? m_prompt(prompt) : std::nullopt;
    if (!answer)
        throw MailPasswordUnavailable(QStringLiteral("A senha da conta de e-mail não foi informada."));
    return {answer->password, false, answer->remember && m_keyringAvailable};
}

void KeyringPasswordSource::accepted(const AccountPassword& used)
{
    if (used.remembered)
        return;
    if (!m_keyringAvailable) {
        m_inMemory = used.password;
        return;
    }
    // A keyring that refuses to store it leaves it for this run at least.
    if (used.remember && !m_store->write(m_username, used.password))
        m_inMemory = used.password;
}

void KeyringPasswordSource::forget()
{
    m_inMemory.reset();
    m_store->remove(m_username);
}

} // namespace varnel::mail
