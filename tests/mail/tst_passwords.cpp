// SPDX-License-Identifier: GPL-3.0-or-later
// Where the account password comes from: the keyring (faked here), this run's memory or
// the prompt, and what is kept after the server accepted or refused it.

#include "FakeKeyring.h"
#include "mail/MailErrors.h"
#include "mail/PasswordSource.h"

#include <deque>
#include <QTest>

using namespace varnel::mail;
using varnel::mail::test::FakeKeyring;

namespace {

const QString user = QStringLiteral("tester");

// Answers are written "password" or "password|r" (remember ticked); "<cancel>" cancels.
std::optional<PasswordPromptAnswer> parseAnswer(const QString& answer)
{
    if (answer == u"<cancel>")
        return std::nullopt;
    if (answer.endsWith(u"|r"))
        return PasswordPromptAnswer{answer.chopped(2), true};
    return PasswordPromptAnswer{answer, false};
}

// Kinds of prompts as the user sees them: "first", "again" (the remembered password was
// refused), with "/no-keyring" when "remember" is disabled.
QString promptKind(const PasswordPrompt& prompt)
{
    QString kind = prompt.afterRefusal ? QStringLiteral("again") : QStringLiteral("first");
    if (!prompt.rememberAvailable)
        kind += QStringLiteral("/no-keyring");
    return kind;
}

struct Run
{
    QStringList tried;    // passwords the server saw, in order
    QStringList prompts;  // promptKind of each prompt
    QStringList outcomes; // one per send: "ok", "refused" or "cancelled"
    int connects = 0;
    bool connected = false;
    int promptsWhileConnected = 0; // a prompt must never hold a connection idle
};

// One send: the server accepts only serverPassword. Like the real clients, a refused login
// closes the connection.
QString send(KeyringPasswordSource& source, const QString& serverPassword, Run& run)
{
    try {
        const AccountPassword accepted = logInWithPassword(
            source,
            [&] {
                ++run.connects;
                run.connected = true;
            },
            [&](const QString& password) {
                QVERIFY(run.connected);
                run.tried << password;
                if (password != serverPassword) {
                    run.connected = false;
                    throw MailAuthenticationError(
                        535, QStringLiteral("535 5.7.8 Authentication credentials invalid"));
                }
            });
        run.connected = false;     // the session is over
        source.accepted(accepted); // and only then is the password kept, as the windows do
        return QStringLiteral("ok");
    } catch (const MailAuthenticationError&) {
        return QStringLiteral("refused");
    } catch (const MailPasswordUnavailable&) {
        return QStringLiteral("cancelled");
    }
}

} // namespace

class TestPasswords : public QObject
{
    Q_OBJECT

private slots:
    void sends_data();
    void sends();
    void promptWithoutKeyringSaysWhy();
    void forgetDropsKeyringAndMemory_data();
    void forgetDropsKeyringAndMemory();
    void otherFailuresAreNotRetried();
};

void TestPasswords::sends_data()
{
    QTest::addColumn<QString>("keyring");      // "ok", "none" or "read-only"
    QTest::addColumn<QString>("stored");       // in the keyring before the first send
    QTest::addColumn<QStringList>("server");   // the server's password at each send
    QTest::addColumn<QStringList>("answers");  // the prompt's answers, in order
    QTest::addColumn<QStringList>("tried");    // passwords offered to the server
    QTest::addColumn<QStringList>("prompts");  // prompts shown
    QTest::addColumn<QStringList>("outcomes"); // per send
    QTest::addColumn<QString>("storedAfter");  // in the keyring at the end ("" = nothing)

    const QStringList twice{QStringLiteral("right"), QStringLiteral("right")};
    const QStringList okOk{QStringLiteral("ok"), QStringLiteral("ok")};
    auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
    using L = QStringList;

    row("stored and right: never asked")
        << "ok"
        << "right" << twice << L{} << L{"right", "right"} << L{} << okOk << "right";
    row("stored but wrong, new one remembered: replaced once accepted")
        << "ok"
        << "old" << twice << L{"right|r"} << L{"old", "right", "right"} << L{"again"} << okOk << "right";
    row("stored but wrong, new one not remembered: the stored one stays")
        << "ok"
        << "old" << twice << L{"right", "right"} << L{"old", "right", "old", "right"} << L{"again", "again"}
        << okOk << "old";
    row("stored but wrong, a typo remembered: never stored")
        << "ok"
        << "old" << twice << L{"typo|r", "right|r"} << L{"old", "typo", "old", "right"} << L{"again", "again"}
        << L{"refused", "ok"} << "right";
    row("stored but wrong, asking again cancelled")
        << "ok"
        << "old" << twice << L{} << L{"old", "old"} << L{"again", "again"} << L{"cancelled", "cancelled"}
        << "old";
    row("nothing stored, typed and remembered")
        << "ok"
        << "" << twice << L{"right|r"} << L{"right", "right"} << L{"first"} << okOk << "right";
    row("nothing stored, typed without remembering: asked each time")
        << "ok"
        << "" << twice << L{"right", "right"} << L{"right", "right"} << L{"first", "first"} << okOk << "";
    row("nothing stored, typo remembered: refused and not stored")
        << "ok"
        << "" << twice << L{"typo|r", "right|r"} << L{"typo", "right"} << L{"first", "first"}
        << L{"refused", "ok"} << "right";
    row("nothing stored, prompt cancelled")
        << "ok"
        << "" << L{"right"} << L{"<cancel>"} << L{} << L{"first"} << L{"cancelled"} << "";
    row("no keyring: kept in memory for the run")
        << "none"
        << "" << twice << L{"right|r"} << L{"right", "right"} << L{"first/no-keyring"} << okOk << "";
    row("no keyring: a refused typo is not kept")
        << "none"
        << "" << twice << L{"typo", "right"} << L{"typo", "right"}
        << L{"first/no-keyring", "first/no-keyring"} << L{"refused", "ok"} << "";
    row("no keyring: the password changed during the run")
        << "none"
        << "" << L{"right", "new"} << L{"right", "new"} << L{"right", "right", "new"}
        << L{"first/no-keyring", "again/no-keyring"} << okOk << "";
    row("keyring refuses to store: kept in memory instead")
        << "read-only"
        << "" << twice << L{"right|r"} << L{"right", "right"} << L{"first"} << okOk << "";
}

void TestPasswords::sends()
{
    QFETCH(QString, keyring);
    QFETCH(QString, stored);
    QFETCH(QStringList, server);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, tried);
    QFETCH(QStringList, prompts);
    QFETCH(QStringList, outcomes);
    QFETCH(QString, storedAfter);

    auto store = std::make_unique<FakeKeyring>(keyring);
    if (!stored.isEmpty())
        store->entries[user] = stored;
    FakeKeyring& fake = *store;
    Run run;
    std::deque<QString> queue(answers.begin(), answers.end());
    KeyringPasswordSource source(user, std::move(store), [&](const PasswordPrompt& prompt) {
        run.prompts << promptKind(prompt);
        run.promptsWhileConnected += run.connected ? 1 : 0;
        if (queue.empty())
            return std::optional<PasswordPromptAnswer>();
        const QString answer = queue.front();
        queue.pop_front();
        return parseAnswer(answer);
    });

    for (const QString& serverPassword : server)
        run.outcomes << send(source, serverPassword, run);

    QCOMPARE(run.outcomes, outcomes);
    QCOMPARE(run.tried, tried);
    QCOMPARE(run.prompts, prompts);
    // The password is at hand before each connection: every login has one of its own, and a
    // send that gets no password makes none.
    QCOMPARE(run.connects, run.tried.size());
    QCOMPARE(run.promptsWhileConnected, 0);
    QCOMPARE(fake.stored(user), storedAfter);
    QVERIFY(queue.empty()); // every answer was asked for
}

void TestPasswords::promptWithoutKeyringSaysWhy()
{
    std::vector<PasswordPrompt> shown;
    KeyringPasswordSource source(user, std::make_unique<FakeKeyring>(QStringLiteral("none")),
                                 [&](const PasswordPrompt& prompt) {
                                     shown.push_back(prompt);
                                     return PasswordPromptAnswer{QStringLiteral("pw"), true};
                                 });
    const AccountPassword first = source.password();
    QCOMPARE(shown.size(), size_t(1));
    QVERIFY(!shown.front().rememberAvailable);
    QVERIFY(shown.front().rememberUnavailableReason.contains(QStringLiteral("chaveiro")));
    QVERIFY(shown.front().text.contains(user));
    QVERIFY(!first.remember); // ticked or not, there is nowhere to store it
    QVERIFY(!first.remembered);
    QVERIFY(!source.keyringAvailable());
}

void TestPasswords::forgetDropsKeyringAndMemory_data()
{
    QTest::addColumn<QString>("keyring");
    QTest::newRow("keyring") << "ok";
    QTest::newRow("memory (no keyring)") << "none";
    QTest::newRow("memory (keyring refuses to store)") << "read-only";
}

void TestPasswords::forgetDropsKeyringAndMemory()
{
    QFETCH(QString, keyring);
    auto store = std::make_unique<FakeKeyring>(keyring);
    FakeKeyring& fake = *store;
    int prompts = 0;
    KeyringPasswordSource source(user, std::move(store), [&](const PasswordPrompt&) {
        ++prompts;
        return PasswordPromptAnswer{QStringLiteral("right"), true};
    });
    Run run;
    QCOMPARE(send(source, QStringLiteral("right"), run), QStringLiteral("ok"));
    QCOMPARE(send(source, QStringLiteral("right"), run), QStringLiteral("ok"));
    QCOMPARE(prompts, 1); // remembered one way or the other

    source.forget();
    QVERIFY(fake.entries.empty());
    QCOMPARE(send(source, QStringLiteral("right"), run), QStringLiteral("ok"));
    QCOMPARE(prompts, 2);
}

void TestPasswords::otherFailuresAreNotRetried()
{
    // Only a refused password is worth asking again; the server's other troubles end the
    // attempt as they are, and nothing is stored or dropped.
    auto store = std::make_unique<FakeKeyring>(QStringLiteral("ok"));
    store->entries[user] = QStringLiteral("stored");
    FakeKeyring& fake = *store;
    int prompts = 0;
    KeyringPasswordSource source(user, std::move(store), [&](const PasswordPrompt&) {
        ++prompts;
        return PasswordPromptAnswer{QStringLiteral("x"), true};
    });
    int logins = 0;
    int connects = 0;
    QVERIFY_THROWS_EXCEPTION(MailReplyError,
                             logInWithPassword(
                                 source, [&] { ++connects; },
                                 [&](const QString&) {
                                     ++logins;
                                     throw MailReplyError(
                                         454, QStringLiteral("454 4.7.0 Temporary authentication failure"));
                                 }));
    QCOMPARE(logins, 1);
    QCOMPARE(connects, 1);
    QCOMPARE(prompts, 0);
    QCOMPARE(fake.entries.at(user), QStringLiteral("stored"));
}

QTEST_GUILESS_MAIN(TestPasswords)
#include "tst_passwords.moc"
