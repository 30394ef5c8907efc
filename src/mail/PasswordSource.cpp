#include "PasswordSource.h"

#include "MailErrors.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace varnel::mail {
namespace {

// Runs a keychain job to its end; the local loop keeps the windows painted meanwhile.
void runJob(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

} // namespace

KeyringPasswordSource::KeyringPasswordSource(QString username, Prompt prompt)
    : m_username(std::move(username)), m_prompt(std::move(prompt))
{
}

QString KeyringPasswordSource::password()
{
    const QString service = QLatin1String(serviceName);
    {
        QKeychain::ReadPasswordJob job(service);
        job.setKey(m_username);
        runJob(job);
        // Not found, or no keyring on this desktop: ask the user instead.
        if (job.error() == QKeychain::NoError)
            return job.textData();
    }
    const auto answer = m_prompt ? m_prompt() : std::nullopt;
    if (!answer)
        throw MailPasswordUnavailable(QStringLiteral("No password for the mail account was given."));
    if (answer->second) {
        QKeychain::WritePasswordJob job(service);
        job.setKey(m_username);
        job.setTextData(answer->first);
        runJob(job); // a keyring that refuses only means the user is asked again next time
    }
    return answer->first;
}

} // namespace varnel::mail
