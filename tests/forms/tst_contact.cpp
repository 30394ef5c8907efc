// SPDX-License-Identifier: GPL-3.0-or-later
#include "DovecotTestServer.h"
#include "FakeKeyring.h"
#include "forms/Unit1.h"
#include "forms/Unit3.h"
#include "forms/VarnelApplication.h"
#include "GuiTestBase.h"
#include "mail/MailErrors.h"
#include "RefusingPort.h"
#include "SmtpTestServer.h"
#include "TestCertificates.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

using varnel::mail::AccountPassword;
using varnel::mail::MailSettings;
using varnel::mail::test::DovecotTestServer;
using varnel::mail::test::FakeKeyring;
using varnel::mail::test::RefusingPort;
using varnel::mail::test::SmtpTestServer;
using varnel::mail::test::TestCertificates;
using varnel::test::FakeDialogs;

namespace {

// A password typed at the prompt, the same every time; counts the requests.
class FixedPassword final : public varnel::mail::PasswordSource
{
public:
    // Takes the text by value and moves it in; a test that wants a different password later
    // changes the public `value` instead of building a new source, since the window owns this
    // object by then.
    explicit FixedPassword(QString password) : value(std::move(password)) {}
    // The count goes up and the hook runs before `value` is read, so a hook sees the state of the
    // window at the moment of asking, and one that changed `value` would change the answer too.
    // Both flags of the result stay false, whichever password is given.
    AccountPassword password() override
    {
        ++calls;
        if (onAsk)
            onAsk();
        return {value, false, false};
    }
    QString value;
    // Compared with exact numbers: 0 where a send must be refused before the password is needed, 1
    // where a second click must not start another exchange, 3 after listing, sending and listing
    // again in one window.
    int calls = 0;
    std::function<void()> onAsk; // runs when the password is asked for
};

// Serves as the login of both test servers and as the key under which the fake keyring files the
// password. The expected refusal texts spell "tester" out instead of using this constant, so a
// change here has to be made in those data tables as well.
const QString accountUser = QStringLiteral("tester");
// What both test servers accept. Tests of a refused login use "errada", "velha" or "outra", which
// must stay different from this value and must not be part of any fixed error text, because some
// tests check that the password does not appear in the box.
const QString accountPassword = QStringLiteral("s3cret-Pw");
const QString contactAddress = QStringLiteral("autor@example.org");
// Given to the shared SMTP server in initTestCase() as a recipient to refuse. The login still
// succeeds with this address in `edtPara`, so it produces a failure that comes after
// authentication, unlike a wrong password.
const QString refusedAddress = QStringLiteral("recusado@example.org");

// Turns a field of the server's JSON record into a list that QCOMPARE can print and compare. A
// missing key or a value that is not an array gives an empty list, and an item that is not a
// string gives an empty string, as Qt's JSON conversions do.
QStringList stringList(const QJsonValue& value)
{
    QStringList list;
    for (const QJsonValue& item : value.toArray())
        list.append(item.toString());
    return list;
}

// The memo's rows as the cursor walks them on screen, line start to line end.
QStringList rowsOnScreen(const QPlainTextEdit& memo)
{
    QStringList rows;
    // A cursor of its own on the document: walking it neither moves the caret the user sees nor
    // changes the memo's selection.
    QTextCursor cursor(memo.document());
    cursor.movePosition(QTextCursor::Start);
    for (;;) {
        // Moving down leaves the cursor somewhere inside the next row, at about the same
        // horizontal place, so each pass has to go back to the row's start before it selects up to
        // the end. Without this step a row's first letters would be lost.
        cursor.movePosition(QTextCursor::StartOfLine);
        cursor.movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);
        rows.append(cursor.selectedText());
        // The walk is over when moving down fails or leaves the position where it was; the second
        // test keeps the loop from running for ever on the last row. For the text "a" and "b" on
        // two rows, the first pass adds "a" and moves, the second adds "b" and stops.
        const int before = cursor.position();
        cursor.clearSelection();
        if (!cursor.movePosition(QTextCursor::Down) || cursor.position() == before)
            break;
    }
    return rows;
}

// Enough for tests that look at the window and never reach a server: no port and no certificate
// file is set here. The two addresses matter even so, because the window fills its boxes and one
// label from them, and controls_data() expects exactly these values. serverSettings() builds on
// this.
MailSettings offlineSettings()
{
    MailSettings settings;
    settings.smtpHost = QStringLiteral("127.0.0.1");
    settings.pop3Host = QStringLiteral("127.0.0.1");
    settings.username = accountUser;
    settings.contactAddress = contactAddress;
    settings.defaultSenderAddress = QStringLiteral("usuario@example.org");
    return settings;
}

// The test's stand-in for every box, except the password prompt: the program's own, with
// its own modality, so a test can see what it holds back while it is up.
class RealPasswordPrompt final : public FakeDialogs
{
public:
    std::optional<varnel::ui::PasswordAnswer> askPassword(QWidget* parent,
                                                          const varnel::ui::PasswordRequest& request) override
    {
        passwordPrompts.push_back(request);
        varnel::ui::DialogSeam::install(nullptr);
        const auto answer = varnel::ui::DialogSeam::current().askPassword(parent, request);
        varnel::ui::DialogSeam::install(this);
        return answer;
    }
};

} // namespace

class ContactWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowFrame();
    void controls_data();
    void controls();
    void tabOrderOfShownControls();
    void labelLooks();
    void memoWrapsAtItsWidth();

    void framingEmptyMemo();
    void framingKeepsUserLinesBetweenMarkers_data();
    void framingKeepsUserLinesBetweenMarkers();
    void displayLinesFollowTheWrap();

    void sendSucceeds();
    void refusedBeforeConnecting_data();
    void refusedBeforeConnecting();
    void senderGoesOutAsTyped_data();
    void senderGoesOutAsTyped();
    void sendWithEmptyMemoHasThreeBodyLines();
    void sendKeepsTheMemosWrapping();
    void refusedSendKeepsTheMemo_data();
    void refusedSendKeepsTheMemo();
    void retryAfterFailureSendsBothSets();
    void unreachableServerSaysSoInTheStatusBar();
    void attachmentsGoOutOncePerSend();
    void cancelledFileDialogChangesNothing();
    void secondClickWhileWaitingIsIgnored();
    void fecharHidesAndKeepsTheText();

    void passwordHadBeforeConnecting();
    void storedPasswordRefused_data();
    void storedPasswordRefused();
    void withoutKeyringThePasswordLastsTheRun();
    void forgettingTheStoredPassword();
    void promptShowsWhyRememberIsOff_data();
    void promptShowsWhyRememberIsOff();
    void closingDuringAnExchangeEndsIt_data();
    void closingDuringAnExchangeEndsIt();
    void closingTheMainWindowDuringASendEndsTheProgram_data();
    void closingTheMainWindowDuringASendEndsTheProgram();
    void closingTheMainWindowDuringAPromptEndsTheProgram_data();
    void closingTheMainWindowDuringAPromptEndsTheProgram();
    void closingTheWindowWhileTheKeyringAsksSendsNothing();
    void modalityReturnsAfterASend();
    void endedAfterTheFinalDotMayHaveBeenSent_data();
    void endedAfterTheFinalDotMayHaveBeenSent();
    void passwordStoredOnceTheSessionIsOver();

    void listingEmptyMailbox();
    void listingThreeMessages();
    void listingWithWrongPasswordLeavesEmptyMemo();
    void listingThenSendThenListing();

private:
    // A `pop3Port` of 0 means no POP3 server for this window: the setting keeps its default, which
    // is enough for tests that only send. Listing tests pass the port of the Dovecot they started.
    std::unique_ptr<TUEmail> makeWindow(const QString& password = accountPassword, quint16 pop3Port = 0);
    // A window whose password comes from the given (fake) keyring through the prompt.
    std::unique_ptr<TUEmail> makeKeyringWindow(std::unique_ptr<FakeKeyring> keyring);
    // Settings pointing SMTP and POP3 at a server that accepts connections and never answers.
    MailSettings silentServerSettings(const QTcpServer& silent) const;
    MailSettings serverSettings() const;
    // Starts a Dovecot with these messages (message 1 first); skips the test when it cannot.
    std::unique_ptr<DovecotTestServer> startDovecot(const QList<QByteArray>& messages);
    // The window made no connection to the SMTP server since `before` (its record then): a
    // session of the test's own goes through, and the server's record shows it alone.
    void noSessionSince(const SmtpTestServer::Sessions& before);
    // The window's sessions since `before` were `count` and have all ended, by the server's
    // record: nothing more can arrive from them.
    void sessionsEndedSince(const SmtpTestServer& server, const SmtpTestServer::Sessions& before, int count);

    // Declared before the SMTP server and therefore destroyed after it, so the certificates
    // outlive the server that was given them.
    TestCertificates m_certificates;
    // One server for the whole run. Its message and session counts start at zero only for the
    // first test that uses it, so no test may compare them with a fixed number without adding the
    // count noted beforehand.
    std::unique_ptr<SmtpTestServer> m_smtp;
    std::unique_ptr<FakeDialogs> m_dialogs;
    // Set by makeWindow() and valid only while the window it returned is alive;
    // makeKeyringWindow() sets it to null because there is no FixedPassword in that case. Tests
    // that build their own TUEmail keep a local pointer instead.
    FixedPassword* m_password = nullptr; // owned by the window under test
};

// Runs once, before all tests; if a check fails here QtTest runs none of them. The fonts come
// first because later tests measure labels and wrapped text, and the certificates must exist
// before the server can be given its identity. The server knows one account and refuses one
// recipient, which is all the failure tests need of it.
void ContactWindowTest::initTestCase()
{
    varnel::test::installProgramFonts();
    QString error;
    QVERIFY2(m_certificates.generate(&error), qPrintable(error));
    SmtpTestServer::Options options;
    options.identity = m_certificates.localhost();
    options.user = accountUser;
    options.password = accountPassword;
    options.refusedRecipients = {refusedAddress};
    m_smtp = std::make_unique<SmtpTestServer>(options);
    QVERIFY2(m_smtp->start(&error), qPrintable(error));
}

void ContactWindowTest::init()
{
    m_dialogs = std::make_unique<FakeDialogs>();
}

void ContactWindowTest::cleanup()
{
    m_dialogs.reset();
}

// Points the window at the shared SMTP server. The certificate file lets the client accept a
// server whose certificate was made for this run. The POP3 port is left alone; a test that lists
// messages sets it itself.
MailSettings ContactWindowTest::serverSettings() const
{
    MailSettings settings = offlineSettings();
    settings.smtpPort = m_smtp->port();
    settings.extraCaCertificatesFile = m_certificates.caFile();
    settings.replyTimeoutMs = 20000;
    return settings;
}

// The raw pointer has to be taken before the source is moved into the window, as the unique_ptr is
// empty afterwards. The window then owns the object and `m_password` merely looks at it, so tests
// can change the password, count the requests or hook into them.
std::unique_ptr<TUEmail> ContactWindowTest::makeWindow(const QString& password, quint16 pop3Port)
{
    auto source = std::make_unique<FixedPassword>(password);
    m_password = source.get();
    MailSettings settings = serverSettings();
    if (pop3Port)
        settings.pop3Port = pop3Port;
    auto window = std::make_unique<TUEmail>(settings, std::move(source));
    window->show();
    // Only a warning: QVERIFY returns from the function without a value, so it cannot be used in a
    // helper that returns the window. Tests that depend on the window's being exposed check it
    // themselves.
    if (!QTest::qWaitForWindowExposed(window.get()))
        qWarning("contact window not exposed");
    return window;
}

// The order of the list is the order in which the messages are added, which listingThreeMessages()
// relies on when it expects the numbers 1 to 3. A failed start logs the reason and returns null,
// so the caller must check the pointer before asking for the port.
std::unique_ptr<DovecotTestServer> ContactWindowTest::startDovecot(const QList<QByteArray>& messages)
{
    DovecotTestServer::Options options;
    options.identity = m_certificates.localhost();
    options.user = accountUser;
    options.password = accountPassword;
    auto server = std::make_unique<DovecotTestServer>(options);
    for (const QByteArray& message : messages)
        server->addMessage(message);
    QString error;
    if (!server->start(&error)) {
        qWarning("Dovecot did not start: %s", qPrintable(error));
        return nullptr;
    }
    return server;
}

// Proves that something did not happen without waiting a fixed time for it. If 5 sessions had been
// opened before, the test's own makes 6; a connection made by the window would make 7 and fail the
// comparison. The check leaves the server's count one higher, so a session record taken before it
// is out of date afterwards.
void ContactWindowTest::noSessionSince(const SmtpTestServer::Sessions& before)
{
    // A connection of the window would have been accepted, and recorded, before this one.
    varnel::mail::MailConnection connection(varnel::mail::ConnectionOptions::fromSettings(serverSettings()));
    varnel::mail::SmtpClient client(connection);
    try {
        // The address and the TLS settings are those the window uses, so a failure to connect here
        // means the server is not answering, and the test says so instead of taking silence for
        // success.
        client.connectToServer(QStringLiteral("127.0.0.1"), m_smtp->port());
    } catch (const varnel::mail::MailError& e) {
        QFAIL(qPrintable(e.message()));
    }
    // The session must be closed politely from this side, or the wait below for its end would run
    // into its ten seconds.
    client.quit();
    QVERIFY(m_smtp->waitForSessionsEnded(before.opened + 1, 10000));
    QCOMPARE(m_smtp->sessions().opened, before.opened + 1);
}

// The wait covers the lower bound and the comparison the upper one. With 5 sessions before and a
// `count` of 2, it waits until 7 have ended and then fails if 8 were opened. Counts are totals
// since the server started, hence the sum. A failure in here returns from this helper only; the
// test is marked failed, but its caller goes on.
void ContactWindowTest::sessionsEndedSince(const SmtpTestServer& server,
                                           const SmtpTestServer::Sessions& before, int count)
{
    QVERIFY(server.waitForSessionsEnded(before.opened + count, 10000));
    QCOMPARE(server.sessions().opened, before.opened + count);
}

// Minimum, maximum and current size are all the same, which is what makes the window impossible to
// resize. The properties are read before it is shown; the text set afterwards is there for the
// picture, so that the saved shot shows a filled form.
void ContactWindowTest::windowFrame()
{
    TUEmail window(offlineSettings(), std::make_unique<FixedPassword>(QString()));
    QCOMPARE(window.windowTitle(), QStringLiteral("..:: Varnel 1.0 2007 - Enviar e-mail de contato"));
    QCOMPARE(window.size(), QSize(421, 361));
    QCOMPARE(window.minimumSize(), QSize(421, 361));
    QCOMPARE(window.maximumSize(), QSize(421, 361));
    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(window.statusText().isEmpty());

    window.edtDE->setText(QStringLiteral("Maria Souza"));
    window.mmMensagem->setPlainText(
        QStringLiteral("Prezado autor,\nO programa calculou a depressão por endogamia "
                       "de todas as cultivares da planilha sem problemas."));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Centred on the screen, give or take the window frame.
    const QPoint offCentre = window.geometry().center() - window.screen()->availableGeometry().center();
    // The distance is the sum of the horizontal and vertical offsets: 3 to the left and 5 down
    // gives 8 and passes, 4 and 5 gives 9 and fails. The window frame and rounding to whole pixels
    // explain why it is not required to be 0.
    QVERIFY2(offCentre.manhattanLength() <= 8,
             qPrintable(QStringLiteral("%1,%2").arg(offCentre.x()).arg(offCentre.y())));
    // The picture is measured in device pixels, so its size is divided by the pixel ratio before
    // it is compared. On a screen with a ratio of 2 the image is 842 by 722 and still counts as
    // 421 by 361.
    const QImage shot = window.grab().toImage();
    QCOMPARE(shot.size() / shot.devicePixelRatio(), QSize(421, 361));
    varnel::test::saveShot(shot, QStringLiteral("contact-window"));
}

// One row per control, with its place inside the window in pixels. The expected texts are the
// values that offlineSettings() and the window's own presets give, so a change of the settings
// used by controls() shows up here.
void ContactWindowTest::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shown");

    // The name serves twice: as the row's tag in the test output and as the object name controls()
    // looks the widget up by. The values must follow the order of the columns added above, since
    // QtTest matches them by position.
    auto row = [](const char* name, QRect geometry, const QString& text, bool shown) {
        QTest::newRow(name) << QString::fromLatin1(name) << geometry << text << shown;
    };
    row("Label5", {8, 19, 18, 13}, QStringLiteral("DE:"), true);
    row("edtDE", {48, 16, 345, 21}, QStringLiteral("Orvaldi"), true);
    row("Label6", {8, 52, 25, 13}, QStringLiteral("Email"), true);
    row("edtEmailRemet", {48, 48, 345, 21}, QStringLiteral("usuario@example.org"), true);
    row("Label3", {8, 80, 52, 13}, QStringLiteral("Mensagem"), true);
    row("mmMensagem", {8, 96, 409, 153}, QString(), true);
    row("Label7", {48, 256, 314, 16}, QStringLiteral("Este e-mail de contato será enviado para autor  em:"),
        true);
    row("Label8", {72, 272, 237, 16}, QStringLiteral("<< autor@example.org >>"), true);
    row("btEnviar", {128, 296, 75, 33}, QStringLiteral("Enviar"), true);
    row("BitBtnFechar", {208, 296, 81, 33}, QStringLiteral("Fechar"), true);
    // Fills the foot of the window exactly: 334 + 27 is its height of 361, and the bar is as wide
    // as the window.
    row("StatusBar1", {0, 334, 421, 27}, QString(), true);
    // From here on the controls exist but are not shown. They are still part of the window's
    // working state: the recipient and subject of a message are read from two of these boxes, and
    // other tests attach files and list messages by calling the handlers of two of these buttons.
    row("Label1", {8, 88, 22, 13}, QStringLiteral("Para"), false);
    row("edtPara", {64, 88, 217, 21}, QStringLiteral("autor@example.org"), false);
    row("Label2", {8, 120, 38, 13}, QStringLiteral("Assunto"), false);
    row("edtAssunto", {64, 120, 217, 21}, QStringLiteral("Contato- Varnel 1.0 2007"), false);
    row("lbxAnexos", {288, 0, 121, 129}, QString(), false);
    row("btAnexar", {296, 24, 121, 25}, QStringLiteral("Anexar"), false);
    row("btBaixar", {336, 144, 75, 33}, QStringLiteral("Baixar"), false);
    row("Label4", {320, 96, 248, 13}, QStringLiteral("Não esquecer  de incluir no mesmo diretório as DLLs"),
        false);
}

// Runs once per control. The window is shown first, because a child widget does not count as
// visible while its window is hidden, whatever its own setting.
void ContactWindowTest::controls()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, shown);

    TUEmail window(offlineSettings(), std::make_unique<FixedPassword>(QString()));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto* widget = window.findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name));
    // Being a direct child matters for the numbers below: a widget's geometry is relative to its
    // parent, so inside some container the same rectangle would mean another place.
    QCOMPARE(widget->parentWidget(), &window);
    // Labels are held to their place and height but may be wider than designed, as the text is
    // measured in the font that is really there. Other controls must match the whole rectangle.
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        // Labels size themselves to their text like the original ones, so a substitute
        // font a little wider than the designed one never cuts a letter off.
        QCOMPARE(widget->pos(), geometry.topLeft());
        QCOMPARE(widget->height(), geometry.height());
        QVERIFY(widget->width() >= geometry.width());
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= widget->width());
    } else {
        QCOMPARE(widget->geometry(), geometry);
    }
    QCOMPARE(widget->isVisible(), shown);

    // Stays empty for the list box, whose branch checks the number of items instead; the
    // comparison below then holds because its expected text is empty as well. The status bar is
    // read through the window's statusText().
    QString actual;
    if (auto* label = qobject_cast<QLabel*>(widget))
        actual = label->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        actual = edit->text();
    else if (auto* button = qobject_cast<QPushButton*>(widget))
        actual = button->text();
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget))
        actual = memo->toPlainText();
    else if (auto* list = qobject_cast<QListWidget*>(widget))
        QCOMPARE(list->count(), 0);
    else if (widget == window.StatusBar1)
        actual = window.statusText();
    QCOMPARE(actual, text);

    // Push buttons in a QDialog become auto-default unless told otherwise, and Enter in a line
    // edit then presses one of them. Both properties have to be off for each button, the hidden
    // ones included.
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        // Enter typed in an edit box must not send the message.
        QVERIFY(!button->autoDefault());
        QVERIFY(!button->isDefault());
    }
}

// The Tab order is compared as a list of widgets, which catches a control that is missing, added
// or out of place. It begins with the memo, although the sender boxes stand above it on the
// screen.
void ContactWindowTest::tabOrderOfShownControls()
{
    TUEmail window(offlineSettings(), std::make_unique<FixedPassword>(QString()));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QList<QWidget*> expected{window.mmMensagem, window.btEnviar, window.BitBtnFechar, window.edtDE,
                                   window.edtEmailRemet};
    QList<QWidget*> order;
    QWidget* widget = window.mmMensagem;
    // Follows Qt's circular focus chain from the memo until it comes round again, keeping the
    // widgets a user can reach with Tab. The bound on the size stops the walk once one widget more
    // than expected was found: with 5 expected it gives up at 6, and the comparison then shows the
    // extra one.
    do {
        if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus))
            order.append(widget);
        widget = widget->nextInFocusChain();
    } while (widget != window.mmMensagem && order.size() <= expected.size());
    QCOMPARE(order, expected);

    // Tab leaves the memo instead of typing a tab character into it.
    window.mmMensagem->setFocus();
    // The key goes to the memo itself, which by default would take Tab as text. Both results are
    // checked: the focus has moved on and no character was typed.
    QTest::keyClick(window.mmMensagem, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window.btEnviar);
    QVERIFY(window.mmMensagem->toPlainText().isEmpty());
}

// Font sizes are compared in pixels, which do not depend on the screen's resolution as points do;
// the layout is fixed in pixels, so the text has to be too. The window is not shown, so these
// looks must be in place once it is constructed.
void ContactWindowTest::labelLooks()
{
    TUEmail window(offlineSettings(), std::make_unique<FixedPassword>(QString()));
    QVERIFY(window.Label7->font().italic());
    QCOMPARE(window.Label7->font().pixelSize(), 13);
    QVERIFY(window.Label8->font().bold());
    QCOMPARE(window.Label8->font().pixelSize(), 13);
    QCOMPARE(window.Label8->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    QCOMPARE(window.Label5->font().pixelSize(), 11);
    QCOMPARE(window.btEnviar->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(window.BitBtnFechar->cursor().shape(), Qt::PointingHandCursor);
}

// These settings decide more than the look, because the rows the memo shows are the lines the
// message is sent with. A vertical scroll bar that is always there keeps the text width the same
// however long the text is, so rows do not break anew when framing adds lines.
void ContactWindowTest::memoWrapsAtItsWidth()
{
    TUEmail window(offlineSettings(), std::make_unique<FixedPassword>(QString()));
    QCOMPARE(window.mmMensagem->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(window.mmMensagem->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(window.mmMensagem->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

// With nothing typed, the frame is the header line and the two markers, with no blank row between
// them. The header of an empty name and an empty address is the three blanks that separate them.
// The marker lengths, 79 and 80, are fixed on purpose: they differ by one.
void ContactWindowTest::framingEmptyMemo()
{
    TUEmail window(offlineSettings(), std::make_unique<FixedPassword>(QString()));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    varnel::contact::frameMemoMessage(*window.mmMensagem, varnel::contact::headerLine({}, {}));
    const QStringList expected{QStringLiteral("   "), varnel::contact::beginMarker(),
                               varnel::contact::endMarker()};
    QCOMPARE(varnel::contact::memoDisplayLines(*window.mmMensagem), expected);
    QCOMPARE(varnel::contact::beginMarker().size(), 79);
    QCOMPARE(varnel::contact::endMarker().size(), 80);
}

// The rule these rows pin down is that one empty last line is dropped and other empty lines are
// kept. A final line break in "a\n" therefore adds nothing, while the blank line inside "a\n\nb"
// survives.
void ContactWindowTest::framingKeepsUserLinesBetweenMarkers_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("userLines");

    QTest::newRow("one line") << QStringLiteral("Olá") << QStringList{QStringLiteral("Olá")};
    QTest::newRow("two lines") << QStringLiteral("a\nb")
                               << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("final line break") << QStringLiteral("a\n") << QStringList{QStringLiteral("a")};
    QTest::newRow("empty line inside")
        << QStringLiteral("a\n\nb") << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")};
    // The memo holds two empty lines here; the last is dropped and one is left. That sets it apart
    // from an empty memo, which puts nothing between the markers.
    QTest::newRow("only a line break") << QStringLiteral("\n") << QStringList{QString()};
}

// Frames the typed text in place and reads the rows back from the memo, since the framing works on
// the widget and not on a string. The header comes first, then the begin marker, the user's lines
// and the end marker.
void ContactWindowTest::framingKeepsUserLinesBetweenMarkers()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, userLines);

    TUEmail window(offlineSettings(), std::make_unique<FixedPassword>(QString()));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.mmMensagem->setPlainText(typed);
    const QString header =
        varnel::contact::headerLine(QStringLiteral("Ana"), QStringLiteral("ana@example.org"));
    QCOMPARE(header, QStringLiteral("Ana   ana@example.org"));
    varnel::contact::frameMemoMessage(*window.mmMensagem, header);

    const QStringList expected = QStringList{header, varnel::contact::beginMarker()} + userLines +
                                 QStringList{varnel::contact::endMarker()};
    QCOMPARE(varnel::contact::memoDisplayLines(*window.mmMensagem), expected);
}

// Types one paragraph of sixty words without any line break, so that each break found comes from
// the memo's own wrapping. Joining the rows with nothing between them must give the paragraph
// back, which shows that the blank at a break stays at the end of the row it ends.
void ContactWindowTest::displayLinesFollowTheWrap()
{
    TUEmail window(offlineSettings(), std::make_unique<FixedPassword>(QString()));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QStringList words;
    for (int i = 0; i < 60; ++i)
        words.append(QStringLiteral("palavra%1").arg(i));
    const QString paragraph = words.join(u' ');
    window.mmMensagem->setPlainText(paragraph);

    const QStringList lines = varnel::contact::memoDisplayLines(*window.mmMensagem);
    QVERIFY2(lines.size() > 3, qPrintable(lines.join(u'|')));
    QCOMPARE(lines.join(QString()), paragraph); // broken, nothing lost or added
    const QFontMetrics metrics(window.mmMensagem->font());
    for (const QString& line : lines) {
        QVERIFY(line.front() != u' ');
        // Measured without the trailing blank, because the blank at which a row breaks may reach
        // past the edge without being seen. What is left has to fit the area the text is drawn in,
        // which is narrower than the memo by its scroll bar.
        QVERIFY(metrics.horizontalAdvance(line.trimmed()) <= window.mmMensagem->viewport()->width());
    }
}

// The whole way of one good send: the box shown, the state of the window after it, the message as
// the server received it, and a second try with the emptied boxes. The click returns when the send
// is over, because the handler waits for the network itself, so the checks can follow directly.
void ContactWindowTest::sendSucceeds()
{
    auto window = makeWindow();
    const int before = m_smtp->messages().size();
    window->edtDE->setText(QStringLiteral("Maria Souza"));
    window->edtEmailRemet->setText(QStringLiteral("maria@example.org"));
    window->mmMensagem->setPlainText(QStringLiteral("Olá, autor.\nGostaria de saber mais."));
    QString statusWhileBoxShown;
    // The status text is caught while the confirmation is up, to show that it is set before the
    // box opens. Read only afterwards, it could have been set late without anyone noticing.
    m_dialogs->onMessage = [&](const varnel::ui::MessageRequest&) {
        statusWhileBoxShown = window->statusText();
    };

    QTest::mouseClick(window->btEnviar, Qt::LeftButton);

    QVERIFY2(m_dialogs->errorTexts().isEmpty(), qPrintable(m_dialogs->errorTexts().join(u'\n')));
    QCOMPARE(m_dialogs->messages.size(), size_t(1));
    const varnel::ui::MessageRequest& box = m_dialogs->messages.front().request;
    QCOMPARE(box.caption, QStringLiteral("Confirmação"));
    QCOMPARE(box.icon, varnel::ui::MessageIcon::Information);
    QCOMPARE(box.text.split(u'\n'),
             QStringList({QStringLiteral("Email enviado com sucesso!"),
                          QStringLiteral("Entraremos em contato no máximo em 5 dias")}));
    QCOMPARE(statusWhileBoxShown, QStringLiteral("...:: Sucesso no envio de e-mail"));
    QCOMPARE(window->statusText(), QStringLiteral("...:: Sucesso no envio de e-mail"));
    QVERIFY(window->mmMensagem->toPlainText().isEmpty());
    QVERIFY(window->edtDE->text().isEmpty());
    QVERIFY(window->edtEmailRemet->text().isEmpty());
    // Recipient and subject belong to the form and stay for the next message; only what the user
    // typed about himself and the text are emptied.
    QCOMPARE(window->edtPara->text(), contactAddress);
    QCOMPARE(window->edtAssunto->text(), QStringLiteral("Contato- Varnel 1.0 2007"));
    QVERIFY(!window->IdSSLIOHandlerSocket1.isOpen());
    QCOMPARE(m_password->calls, 1);

    // The server files the message on its own side, so the test waits for the count to grow before
    // it reads. The old count is also the index of the new message: with 3 stored before, the new
    // one is at index 3.
    QVERIFY(m_smtp->waitForMessages(before + 1, 10000));
    const QJsonObject stored = m_smtp->messages().at(before);
    QCOMPARE(stored["mail_from"].toString(), QStringLiteral("maria@example.org"));
    QCOMPARE(stringList(stored["rcpt_tos"]), QStringList{contactAddress});
    QCOMPARE(stored["from_name"].toString(), QStringLiteral("Maria Souza"));
    QCOMPARE(stored["from_address"].toString(), QStringLiteral("maria@example.org"));
    QCOMPARE(stringList(stored["to"]), QStringList{contactAddress});
    QCOMPARE(stored["subject"].toString(), QStringLiteral("Contato- Varnel 1.0 2007"));
    QVERIFY(!stored["date"].toString().isEmpty());
    QCOMPARE(stored["content_type"].toString(), QStringLiteral("text/plain"));
    QCOMPARE(stringList(stored["defects"]), QStringList());
    const QStringList expectedBody{QStringLiteral("Maria Souza   maria@example.org"),
                                   varnel::contact::beginMarker(), QStringLiteral("Olá, autor."),
                                   QStringLiteral("Gostaria de saber mais."), varnel::contact::endMarker()};
    // Header, begin marker, the two typed lines and end marker, as the server decoded them. The
    // accented letters in the text show that the body's character set survived the trip.
    QCOMPARE(stringList(stored["body_lines"]), expectedBody);

    // The presets are not applied again: the sender boxes stay empty when shown again.
    window->BitBtnFecharClick();
    window->show();
    QVERIFY(window->edtDE->text().isEmpty());
    QVERIFY(window->edtEmailRemet->text().isEmpty());

    // "Enviar" with the emptied boxes is refused before connecting: no message under an
    // empty From and MAIL FROM:<>.
    QVERIFY(m_smtp->waitForSessionsEnded(1, 10000));
    // Taken after the sessions of the good send, so that noSessionSince() counts only what the
    // refused click might have opened.
    const SmtpTestServer::Sessions sessionsBefore = m_smtp->sessions();
    window->mmMensagem->setPlainText(QStringLiteral("de novo"));
    window->btEnviarClick();
    QCOMPARE(m_dialogs->errorTexts().size(), 1);
    QVERIFY2(m_dialogs->errorTexts().first().startsWith(QStringLiteral("Informe o seu endereço de e-mail")),
             qPrintable(m_dialogs->errorTexts().first()));
    QCOMPARE(m_password->calls, 1);
    QCOMPARE(window->mmMensagem->toPlainText(), QStringLiteral("de novo"));
    noSessionSince(sessionsBefore);
    QCOMPARE(m_smtp->messages().size(), before + 1);
}

// Whatever would make the send fail, or go out broken, is said before any connection is
// made, and nothing the user typed is lost or changed.
void ContactWindowTest::refusedBeforeConnecting_data()
{
    // Two kinds of row: a sender the program must turn down, with the settings complete, and a
    // single setting left out, with a valid sender. Just one thing is wrong in each row, so the
    // expected box does not depend on the order in which the program makes its checks.
    QTest::addColumn<bool>("listing");
    QTest::addColumn<QString>("unset"); // the setting left empty, if any
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("error"); // the error box's text

    const QString missing = QStringLiteral(
        "Informe o seu endereço de e-mail no campo \"Email\": é para ele que o autor vai responder.");
    const auto invalid = [](const char* address) {
        return QStringLiteral(
                   "O endereço de e-mail do campo \"Email\" não é válido: \"%1\". Escreva-o na forma "
                   "nome@provedor.com.br.")
            .arg(QLatin1String(address));
    };
    // The message names the key of the missing setting, so that whoever runs the program knows
    // what to fill in. The user name has a text of its own below, shared by sending and listing,
    // as both log in to the same account.
    const auto unconfigured = [](const char* key) {
        return QStringLiteral(
                   "O servidor de e-mail não está configurado (chave %1 das configurações do Varnel).")
            .arg(QLatin1String(key));
    };
    const QString noUser = QStringLiteral(
        "A conta de e-mail não está configurada (chave account/username das configurações do Varnel).");
    auto row = [](const char* name, bool listing, const char* unset, const QString& sender,
                  const QString& address, const QString& error) {
        QTest::newRow(name) << listing << QString::fromLatin1(unset) << sender << address << error;
    };
    const QString orvaldi = QStringLiteral("Orvaldi");

    row("empty address", false, "", orvaldi, "", missing);
    // Treated like an empty box, because the blanks around an address are taken off before it is
    // judged.
    row("blanks only", false, "", orvaldi, "   ", missing);
    row("no at sign", false, "", orvaldi, "maria", invalid("maria"));
    row("no domain", false, "", orvaldi, "maria@", invalid("maria@"));
    row("no local part", false, "", orvaldi, "@example.org", invalid("@example.org"));
    row("domain without a dot", false, "", orvaldi, "maria@example", invalid("maria@example"));
    // The box quotes the address without the blanks around it, while the edit box keeps what was
    // typed; refusedBeforeConnecting() checks both.
    row("domain without a dot, blanks around", false, "", orvaldi, "  maria@example ",
        invalid("maria@example"));
    row("blank inside", false, "", orvaldi, "ma ria@example.org", invalid("ma ria@example.org"));
    row("two at signs", false, "", orvaldi, "maria@@example.org", invalid("maria@@example.org"));
    row("two dots in a row", false, "", orvaldi, "maria..souza@example.org",
        invalid("maria..souza@example.org"));
    row("empty domain label", false, "", orvaldi, "maria@example..org", invalid("maria@example..org"));
    // The last part of the domain must not be a number, which turns down a bare IP address even
    // though it has dots in the right places.
    row("numeric top label", false, "", orvaldi, "maria@10.0.0.1", invalid("maria@10.0.0.1"));
    // A typed line break would add a header (here a hidden copy to someone else).
    row("line break in the name", false, "", "Ana\r\nBcc: vitima@example.org", "ana@example.org",
        QStringLiteral(
            "O nome do remetente contém uma quebra de linha ou outro caractere de controle; corrija "
            "antes de enviar."));
    // The following rows leave out one setting each. The port is set in all of them, so it is the
    // missing value and not a failed connection that has to stop the send.
    row("send, no SMTP host", false, "smtp/host", orvaldi, "usuario@example.org", unconfigured("smtp/host"));
    row("send, no user", false, "account/username", orvaldi, "usuario@example.org", noUser);
    row("send, no contact address", false, "contact/address", orvaldi, "usuario@example.org",
        QStringLiteral(
            "O endereço do autor, para onde vão as mensagens de contato, não está configurado (chave "
            "contact/address das configurações do Varnel)."));
    row("listing, no POP3 host", true, "pop3/host", orvaldi, "usuario@example.org",
        unconfigured("pop3/host"));
    row("listing, no user", true, "account/username", orvaldi, "usuario@example.org", noUser);
}

// The window is never shown; its handlers are called directly. Four things are checked for each
// row: one box with exactly the expected text, no request for the password, the boxes and memo as
// they were, and no connection on the server's side. An unframed memo shows that the check comes
// before the text is changed.
void ContactWindowTest::refusedBeforeConnecting()
{
    QFETCH(bool, listing);
    QFETCH(QString, unset);
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(QString, error);

    MailSettings settings = serverSettings();
    settings.pop3Port = m_smtp->port(); // a listing that connected would show in the server's record
    // An empty `unset` matches none of these names and leaves the settings complete, which is what
    // the rows about the sender need.
    if (unset == u"account/username")
        settings.username.clear();
    else if (unset == u"contact/address")
        settings.contactAddress.clear();
    else if (unset == u"smtp/host")
        settings.smtpHost.clear();
    else if (unset == u"pop3/host")
        settings.pop3Host.clear();
    auto source = std::make_unique<FixedPassword>(accountPassword);
    FixedPassword* password = source.get();
    TUEmail window(settings, std::move(source));
    const int before = m_smtp->messages().size();
    const SmtpTestServer::Sessions sessionsBefore = m_smtp->sessions();
    window.edtDE->setText(name);
    window.edtEmailRemet->setText(address);
    window.mmMensagem->setPlainText(QStringLiteral("texto"));

    // Sending and listing have separate checks, so the row says which handler to run. For the
    // listing the POP3 port leads to the SMTP server, which would record the attempt.
    listing ? window.btBaixarClick() : window.btEnviarClick();

    QCOMPARE(m_dialogs->errorTexts(), QStringList{error});
    QCOMPARE(password->calls, 0);
    QVERIFY(window.statusText().isEmpty());
    QCOMPARE(window.mmMensagem->toPlainText(), QStringLiteral("texto")); // nothing framed, nothing cleared
    QCOMPARE(window.edtDE->text(), name);
    QCOMPARE(window.edtEmailRemet->text(), address);
    noSessionSince(sessionsBefore);
    QCOMPARE(m_smtp->messages().size(), before);
}

// The sender as typed reaches the author: the address without the blanks a paste brings
// around it, the name whatever it holds, read back by an independent decoder (Python's).
void ContactWindowTest::senderGoesOutAsTyped_data()
{
    // `typed` goes into the box and `address` is what must arrive. They differ only where blanks,
    // a tab or a line break stand around the address, so these are the rows in which trimming is
    // tested.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("address");

    QTest::newRow("plus, apostrophe, subdomains") << "Orvaldi"
                                                  << "o'brien+varnel@campus.example.com.br"
                                                  << "o'brien+varnel@campus.example.com.br";
    QTest::newRow("hyphen and digits") << "Orvaldi"
                                       << "ana.lima-2@ufv-1.example.br"
                                       << "ana.lima-2@ufv-1.example.br";
    QTest::newRow("blanks around, as a paste brings them") << "Ana"
                                                           << " ana@example.test "
                                                           << "ana@example.test";
    QTest::newRow("tab and line break around") << "Ana"
                                               << "\tana@example.test\n"
                                               << "ana@example.test";
    // Would be read as "Ana" at the other end if it went out as it stands.
    QTest::newRow("name that looks like an encoded word") << "=?UTF-8?B?QW5h?="
                                                          << "ana@example.test"
                                                          << "ana@example.test";
    // A From line over 998 characters would be refused by the server.
    QTest::newRow("long name") << QStringList(150, QStringLiteral("Fulano")).join(u' ') << "f@example.test"
                               << "f@example.test";
}

// Checks the sender in three places that are filled separately: the envelope's MAIL FROM, the From
// header and the first line of the text. The long name is 150 times "Fulano" with 149 blanks
// between, 1049 characters, so it exceeds the 998 allowed on one line before the address is even
// added, and the header has to be folded.
void ContactWindowTest::senderGoesOutAsTyped()
{
    QFETCH(QString, name);
    QFETCH(QString, typed);
    QFETCH(QString, address);

    auto window = makeWindow();
    const int before = m_smtp->messages().size();
    window->edtDE->setText(name);
    window->edtEmailRemet->setText(typed);
    window->mmMensagem->setPlainText(QStringLiteral("texto"));

    window->btEnviarClick();

    QVERIFY2(m_dialogs->errorTexts().isEmpty(), qPrintable(m_dialogs->errorTexts().join(u'\n')));
    QCOMPARE(window->statusText(), QStringLiteral("...:: Sucesso no envio de e-mail"));
    QVERIFY(m_smtp->waitForMessages(before + 1, 10000));
    const QJsonObject stored = m_smtp->messages().at(before);
    QCOMPARE(stringList(stored["defects"]), QStringList());
    QCOMPARE(stored["mail_from"].toString(), address);
    QCOMPARE(stored["from_address"].toString(), address);
    QCOMPARE(stored["from_name"].toString(), name);
    // The memo's header line, however many rows it took, names the address as sent.
    const QStringList body = stringList(stored["body_lines"]);
    // The long header line is wrapped by the memo and arrives as several lines, so what stands
    // before the begin marker is joined again before it is compared. Nothing is put between the
    // pieces, since each keeps the blank it broke at. An index above 0 also rules out -1, the
    // result when the marker is not found.
    const qsizetype marker = body.indexOf(varnel::contact::beginMarker());
    QVERIFY(marker > 0);
    QCOMPARE(body.mid(0, marker).join(QString()), varnel::contact::headerLine(name, address));
}

// Neither a name nor a text is required, unlike the address. Without a name the header line starts
// with the three separating blanks, and these must reach the server rather than be trimmed on the
// way.
void ContactWindowTest::sendWithEmptyMemoHasThreeBodyLines()
{
    auto window = makeWindow();
    const int before = m_smtp->messages().size();
    window->edtDE->clear();
    window->edtEmailRemet->setText(QStringLiteral("x@example.org"));
    window->btEnviarClick();
    QVERIFY2(m_dialogs->errorTexts().isEmpty(), qPrintable(m_dialogs->errorTexts().join(u'\n')));
    QVERIFY(m_smtp->waitForMessages(before + 1, 10000));
    QCOMPARE(stringList(m_smtp->messages().at(before)["body_lines"]),
             QStringList({QStringLiteral("   x@example.org"), varnel::contact::beginMarker(),
                          varnel::contact::endMarker()}));
}

// Compares the rows on screen with the lines of the message received. Forty long words make a
// paragraph that must wrap, and "fim" after a typed break shows that a real line end is kept apart
// from a wrapped one.
void ContactWindowTest::sendKeepsTheMemosWrapping()
{
    auto window = makeWindow();
    const int before = m_smtp->messages().size();
    QStringList words;
    for (int i = 0; i < 40; ++i)
        words.append(QStringLiteral("melhoramento%1").arg(i));
    window->mmMensagem->setPlainText(words.join(u' ') + QStringLiteral("\nfim"));
    QStringList shownRows;
    // The confirmation box is the last moment at which the memo still holds the framed text, as a
    // successful send empties it. The rows are therefore read from inside the hook.
    m_dialogs->onMessage = [&](const varnel::ui::MessageRequest&) {
        shownRows = rowsOnScreen(*window->mmMensagem);
    };

    window->btEnviarClick();

    QVERIFY2(m_dialogs->errorTexts().isEmpty(), qPrintable(m_dialogs->errorTexts().join(u'\n')));
    QVERIFY(m_smtp->waitForMessages(before + 1, 10000));
    const QStringList body = stringList(m_smtp->messages().at(before)["body_lines"]);
    // Header, two markers and "fim" take one row each, 4 in all, so at least 7 rows mean that the
    // paragraph itself fills 3 or more.
    QVERIFY2(shownRows.size() > 6, qPrintable(shownRows.join(u'|'))); // the paragraph did wrap
    QCOMPARE(shownRows.first(), QStringLiteral("Orvaldi   usuario@example.org"));
    QCOMPARE(shownRows.at(1), varnel::contact::beginMarker()); // fits on one row
    QCOMPARE(shownRows.last(), varnel::contact::endMarker());
    // Each row goes out as a line of its own. The cursor's row ends before the blank at
    // which the row breaks, the line sent keeps that blank: compare without it.
    const auto withoutTrailingBlank = [](QString line) {
        // Takes off one blank at most. More would hide a difference in blanks the user typed
        // himself.
        if (line.endsWith(u' '))
            line.chop(1);
        return line;
    };
    // The sizes are compared first: a line too many or too few is reported as such, and the loop
    // below can then index both lists with the same number.
    QCOMPARE(body.size(), shownRows.size());
    for (qsizetype i = 0; i < body.size(); ++i)
        QCOMPARE(withoutTrailingBlank(body.at(i)), withoutTrailingBlank(shownRows.at(i)));
}

// The rows cover a refusal at each stage: at the login, at the recipient, and after the whole text
// was transmitted. An empty `dataReply` uses the shared server; a filled one makes the test start
// a server that gives this answer.
void ContactWindowTest::refusedSendKeepsTheMemo_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("recipient");
    QTest::addColumn<QString>("dataReply"); // the server's answer to the final "."; empty: 250
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("errorStart");

    // The box says what was refused, the server's line below it; the status bar says it too.
    const QString passwordRefused =
        QStringLiteral("O servidor recusou a senha da conta de e-mail tester (usuário ou senha incorretos).");
    const QString recipientRefused = QStringLiteral("O servidor recusou o destinatário \"%1\".").arg(refusedAddress);
    // The status bar has room for one line, so it gets this prefix and the first line of the
    // error, while the box also shows the server's reply on a second line. The expected reply ends
    // after the code where the rest of its wording is the server's own.
    const QString notSent = QStringLiteral("...:: E-mail não enviado: ");
    const QString messageRefused = QStringLiteral("O servidor recusou a mensagem.");
    const QString forNow = QStringLiteral(
        "O servidor recusou a mensagem. O servidor indicou uma falha temporária: tente de novo mais tarde.");
    const QString reply = QStringLiteral("\nResposta do servidor: ");
    QTest::newRow("wrong password") << QStringLiteral("errada") << contactAddress << ""
                                    << notSent + passwordRefused << passwordRefused + reply + "535 ";
    QTest::newRow("refused recipient") << accountPassword << refusedAddress << ""
                                       << notSent + recipientRefused << recipientRefused + reply + "550 ";
    // Refused after the final ".": a verdict, not a doubt; the message was not sent.
    QTest::newRow("message refused") << accountPassword << contactAddress
                                     << "554 5.7.1 Message content rejected" << notSent + messageRefused
                                     << messageRefused + reply + "554 5.7.1 Message content rejected";
    // A reply code beginning with 4 is a temporary failure in SMTP and one beginning with 5 a
    // final one. Only the temporary kind adds the advice to try again later.
    QTest::newRow("message refused for now")
        << accountPassword << contactAddress << "451 4.7.1 Greylisted, try again later" << notSent + forNow
        << forNow + reply + "451 4.7.1 Greylisted, try again later";
    QTest::newRow("message with a line too long")
        << accountPassword << contactAddress << "500 Line too long (see RFC5321 4.5.3.1.6)"
        << notSent + messageRefused << messageRefused + reply + "500 Line too long (see RFC5321 4.5.3.1.6)";
}

// A refused send leaves the memo framed, the sender boxes filled and the connection closed, so
// that the user can correct something and try again. The box must give a plain refusal, not the
// wording kept for messages whose fate is unknown.
void ContactWindowTest::refusedSendKeepsTheMemo()
{
    QFETCH(QString, password);
    QFETCH(QString, recipient);
    QFETCH(QString, dataReply);
    QFETCH(QString, status);
    QFETCH(QString, errorStart);

    // The test server stores the message it refuses at the final "." all the same: the count
    // of stored messages says nothing there, the words the user sees do.
    std::unique_ptr<SmtpTestServer> refusing;
    // Copies the shared server's options and changes nothing but the reply, so account, identity
    // and refused recipient stay the same. The server is owned by this function and declared
    // before the window, so the window is gone before the server is.
    if (!dataReply.isEmpty()) {
        SmtpTestServer::Options options = m_smtp->options();
        options.dataReply = dataReply;
        refusing = std::make_unique<SmtpTestServer>(options);
        QString startError;
        QVERIFY2(refusing->start(&startError), qPrintable(startError));
    }
    const SmtpTestServer& server = refusing ? *refusing : *m_smtp;
    MailSettings settings = serverSettings();
    settings.smtpPort = server.port();
    auto window = std::make_unique<TUEmail>(settings, std::make_unique<FixedPassword>(password));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const int before = server.messages().size();
    const SmtpTestServer::Sessions sessionsBefore = server.sessions();
    // The recipient box is hidden but still decides where the message goes, which lets a test
    // choose the refused address without a change of settings.
    window->edtPara->setText(recipient);
    window->mmMensagem->setPlainText(QStringLiteral("linha do usuário"));

    window->btEnviarClick();

    QCOMPARE(m_dialogs->messages.size(), size_t(1));
    QCOMPARE(m_dialogs->errorTexts().size(), 1);
    const QString shown = m_dialogs->errorTexts().first();
    QVERIFY2(shown.startsWith(errorStart), qPrintable(shown));
    QVERIFY2(!shown.contains(QStringLiteral("pode ter sido enviada")), qPrintable(shown));
    // The password tried must not be quoted to the user, neither by the program nor through the
    // reply it passes on.
    QVERIFY(!shown.contains(password));
    QCOMPARE(window->statusText(), status);
    QCOMPARE(window->mmMensagem->toPlainText().split(u'\n'),
             QStringList({QStringLiteral("Orvaldi   usuario@example.org"), varnel::contact::beginMarker(),
                          QStringLiteral("linha do usuário"), varnel::contact::endMarker()}));
    QCOMPARE(window->edtDE->text(), QStringLiteral("Orvaldi"));
    QCOMPARE(window->edtEmailRemet->text(), QStringLiteral("usuario@example.org"));
    QVERIFY(!window->IdSSLIOHandlerSocket1.isOpen());
    // Waits until the window's only session is over before messages are counted; counted earlier,
    // one still on its way could be missed.
    sessionsEndedSince(server, sessionsBefore, 1);
    if (!refusing)
        QCOMPARE(server.messages().size(), before);
}

// The framed text of the failed attempt stays in the memo and is framed again by the next. The
// message therefore has the new header outside and the old one inside, with two end markers in a
// row: 4 lines of frame after the first click on 2 typed lines, 8 lines in all after the second.
void ContactWindowTest::retryAfterFailureSendsBothSets()
{
    auto window = makeWindow(QStringLiteral("errada"));
    const int before = m_smtp->messages().size();
    window->edtDE->setText(QStringLiteral("Ana"));
    window->edtEmailRemet->setText(QStringLiteral("ana@example.org"));
    window->mmMensagem->setPlainText(QStringLiteral("primeira\nsegunda"));
    window->btEnviarClick();
    QCOMPARE(m_dialogs->errorTexts().size(), 1);

    // The user fixes the sender's name and tries again with the right password.
    window->edtDE->setText(QStringLiteral("Ana Lima"));
    // The window asks its source anew for the second send, so changing the value here is enough;
    // the count of 2 confirms that a refused password was not used again.
    m_password->value = accountPassword;
    window->btEnviarClick();
    QCOMPARE(m_dialogs->errorTexts().size(), 1);
    QVERIFY(m_smtp->waitForMessages(before + 1, 10000));
    QCOMPARE(stringList(m_smtp->messages().at(before)["body_lines"]),
             QStringList({QStringLiteral("Ana Lima   ana@example.org"), varnel::contact::beginMarker(),
                          QStringLiteral("Ana   ana@example.org"), varnel::contact::beginMarker(),
                          QStringLiteral("primeira"), QStringLiteral("segunda"), varnel::contact::endMarker(),
                          varnel::contact::endMarker()}));
    QCOMPARE(m_password->calls, 2);
}

// The port is held by an object that lives to the end of the test and refuses connections. The
// failure is thus immediate and does not depend on what else runs on the machine.
void ContactWindowTest::unreachableServerSaysSoInTheStatusBar()
{
    auto source = std::make_unique<FixedPassword>(accountPassword);
    MailSettings settings = serverSettings();
    const RefusingPort refusing;
    QVERIFY(refusing.port() != 0);
    settings.smtpPort = refusing.port();
    TUEmail window(settings, std::move(source));
    window.mmMensagem->setPlainText(QStringLiteral("texto"));

    window.btEnviarClick();

    QCOMPARE(m_dialogs->errorTexts().size(), 1);
    // Not left saying it is still trying: the first line of the error follows.
    QCOMPARE(window.statusText(),
             QStringLiteral("...:: E-mail não enviado: ") + m_dialogs->errorTexts().first().section(u'\n', 0, 0));
    QVERIFY2(window.statusText().contains(QStringLiteral("recusou a conexão")), qPrintable(window.statusText()));
    QVERIFY(!window.IdSSLIOHandlerSocket1.isOpen());
    // Header, begin marker, "texto" and end marker: the memo is framed before the connection is
    // tried, so the frame is there even though no server was reached.
    QCOMPARE(window.mmMensagem->toPlainText().split(u'\n').size(), 4);
}

void ContactWindowTest::attachmentsGoOutOncePerSend()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("dados.xls"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Holds control bytes and a line with a single dot. In SMTP such a line ends the message, so
    // it would cut the file short if it went out unencoded. The length is given because the bytes
    // are not plain text.
    const QByteArray content("\x01\x02 planilha\r\n.\r\nfim\x00\xff", 19);
    file.write(content);
    file.close();

    auto window = makeWindow();
    const int before = m_smtp->messages().size();
    // Each click on the attach handler uses up one queued answer, so a path must be queued before
    // every click.
    m_dialogs->openFileAnswers.push_back(path);
    window->btAnexarClick();
    QCOMPARE(m_dialogs->openFileFilters, std::vector<QString>{QString()});
    QCOMPARE(window->lbxAnexos->count(), 1);
    QCOMPARE(window->lbxAnexos->item(0)->text(), path);

    for (int send = 0; send < 2; ++send) {
        if (send > 0) {
            // A successful send empties the list: the next message carries only what is added.
            QCOMPARE(window->lbxAnexos->count(), 0);
            m_dialogs->openFileAnswers.push_back(path);
            window->btAnexarClick();
        }
        window->edtDE->setText(QStringLiteral("Ana"));
        window->edtEmailRemet->setText(QStringLiteral("ana@example.org"));
        window->mmMensagem->setPlainText(QStringLiteral("segue anexo"));
        window->btEnviarClick();
        QVERIFY2(m_dialogs->errorTexts().isEmpty(), qPrintable(m_dialogs->errorTexts().join(u'\n')));
        QVERIFY(m_smtp->waitForMessages(before + send + 1, 10000));
        const QJsonObject stored = m_smtp->messages().at(before + send);
        QCOMPARE(stored["content_type"].toString(), QStringLiteral("multipart/mixed"));
        QCOMPARE(stringList(stored["body_lines"]),
                 QStringList({QStringLiteral("Ana   ana@example.org"), varnel::contact::beginMarker(),
                              QStringLiteral("segue anexo"), varnel::contact::endMarker()}));
        const QJsonArray attachments = stored["attachments"].toArray();
        // Exactly one part, also in the second pass. The file name that arrives is the bare name
        // without the folder, and the decoded bytes must equal the file's content.
        QCOMPARE(attachments.size(), 1); // nothing of the first send is carried into the second
        const QJsonObject part = attachments.first().toObject();
        QCOMPARE(part["filename"].toString(), QStringLiteral("dados.xls"));
        QCOMPARE(part["content_type"].toString(), QStringLiteral("application/octet-stream"));
        QCOMPARE(QByteArray::fromBase64(part["data_base64"].toString().toLatin1()), content);
    }
    // With the list empty the next message is plain text again.
    QCOMPARE(window->lbxAnexos->count(), 0);
    // Needed again before each send: a successful one empties the sender's address, and without it
    // the program would refuse to send.
    window->edtEmailRemet->setText(QStringLiteral("ana@example.org"));
    window->mmMensagem->setPlainText(QStringLiteral("sem anexo"));
    window->btEnviarClick();
    QVERIFY2(m_dialogs->errorTexts().isEmpty(), qPrintable(m_dialogs->errorTexts().join(u'\n')));
    QVERIFY(m_smtp->waitForMessages(before + 3, 10000));
    QCOMPARE(m_smtp->messages().at(before + 2)["content_type"].toString(), QStringLiteral("text/plain"));
    QCOMPARE(m_smtp->messages().at(before + 2)["attachments"].toArray().size(), 0);
}

// Three clicks with a path, a cancel and the same path again. Three dialogs were opened and two
// entries are in the list, so a cancel adds nothing and removes nothing, and no box comments on
// it.
void ContactWindowTest::cancelledFileDialogChangesNothing()
{
    auto window = makeWindow();
    m_dialogs->openFileAnswers.push_back(QStringLiteral("/tmp/a.txt"));
    window->btAnexarClick();
    m_dialogs->openFileAnswers.push_back(std::nullopt);
    window->btAnexarClick();
    m_dialogs->openFileAnswers.push_back(QStringLiteral("/tmp/a.txt"));
    window->btAnexarClick();
    QCOMPARE(m_dialogs->openFileFilters.size(), size_t(3));
    QCOMPARE(window->lbxAnexos->count(), 2); // cancel added nothing; the same file twice is allowed
    QCOMPARE(window->lbxAnexos->item(1)->text(), QStringLiteral("/tmp/a.txt"));
    QVERIFY(m_dialogs->messages.empty());
}

// While it waits for the server the send processes events, so clicks can arrive in the middle of
// it. A second send or a listing started there must do nothing at all: no second password request,
// box, connection or message.
void ContactWindowTest::secondClickWhileWaitingIsIgnored()
{
    auto window = makeWindow();
    const int before = m_smtp->messages().size();
    const SmtpTestServer::Sessions sessionsBefore = m_smtp->sessions();
    window->mmMensagem->setPlainText(QStringLiteral("uma vez só"));
    bool firedDuringSend = false;
    // Runs from the events the network wait processes, as a second click would.
    QTimer::singleShot(0, window.get(), [&] {
        // Guards the test itself. The timer has to go off while the send is under way, seen by an
        // open connection or a status text already set; otherwise the clicks would come too early
        // and prove nothing.
        firedDuringSend = window->IdSSLIOHandlerSocket1.isOpen() || !window->statusText().isEmpty();
        QTest::mouseClick(window->btEnviar, Qt::LeftButton);
        window->btBaixarClick();
    });

    window->btEnviarClick();

    QVERIFY(firedDuringSend);
    QVERIFY2(m_dialogs->errorTexts().isEmpty(), qPrintable(m_dialogs->errorTexts().join(u'\n')));
    QCOMPARE(m_dialogs->messages.size(), size_t(1)); // one confirmation
    QCOMPARE(m_password->calls, 1);
    QCOMPARE(window->statusText(), QStringLiteral("...:: Sucesso no envio de e-mail"));
    sessionsEndedSince(*m_smtp, sessionsBefore, 1); // one connection, one message
    QCOMPARE(m_smtp->messages().size(), before + 1);
    // Header, marker, one typed line and marker. A second run that got as far as framing the memo
    // would have made it longer, even if it had sent nothing.
    QCOMPARE(stringList(m_smtp->messages().at(before)["body_lines"]).size(), 4);
}

// Closing hides the window and keeps the object, so a draft is still there when it is shown again.
// The presets are not put back over what was typed.
void ContactWindowTest::fecharHidesAndKeepsTheText()
{
    auto window = makeWindow();
    window->edtDE->setText(QStringLiteral("Ana"));
    window->mmMensagem->setPlainText(QStringLiteral("rascunho"));
    QTest::mouseClick(window->BitBtnFechar, Qt::LeftButton);
    QVERIFY(!window->isVisible());
    window->show();
    QCOMPARE(window->edtDE->text(), QStringLiteral("Ana"));
    QCOMPARE(window->mmMensagem->toPlainText(), QStringLiteral("rascunho"));
}

// Hands the keyring to the window in place of a password source, so the program's own way of
// finding the password is tested: first the keyring, then the prompt. A test that wants to look
// into the keyring takes a reference before the call; the object stays where it is when its owner
// changes.
std::unique_ptr<TUEmail> ContactWindowTest::makeKeyringWindow(std::unique_ptr<FakeKeyring> keyring)
{
    m_password = nullptr;
    auto window = std::make_unique<TUEmail>(serverSettings(), std::move(keyring));
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        qWarning("contact window not exposed");
    return window;
}

// Both protocols lead to the same silent port, so one server serves for sending and listing. The
// minute set for the reply is twice the 30 s after which the tests that run the whole program give
// up, so a window that only ends by its time-out fails there.
MailSettings ContactWindowTest::silentServerSettings(const QTcpServer& silent) const
{
    MailSettings settings = serverSettings();
    settings.smtpPort = silent.serverPort();
    settings.pop3Port = silent.serverPort();
    // Long enough that a time-out cannot be what ends the waits below.
    settings.replyTimeoutMs = 60000;
    return settings;
}

void ContactWindowTest::passwordHadBeforeConnecting()
{
    // No prompt, the program's or the keyring's, ever holds a connection idle: the password
    // is at hand before the connection is made, and a server that cannot be reached asks for it all
    // the same.
    {
        auto source = std::make_unique<FixedPassword>(accountPassword);
        FixedPassword* password = source.get();
        MailSettings settings = serverSettings();
        const RefusingPort refusing;
        settings.smtpPort = refusing.port();
        TUEmail window(settings, std::move(source));
        window.btEnviarClick();
        // Nothing listens on this port, and yet the password was asked for once. That is possible
        // only if asking comes before connecting.
        QCOMPARE(m_dialogs->errorTexts().size(), 1);
        QCOMPARE(password->calls, 1);
    }
    // Forgets the box of the unreachable server, so that the check for errors below sees only the
    // second send.
    m_dialogs->clear();
    auto window = makeWindow();
    const SmtpTestServer::Sessions sessionsBefore = m_smtp->sessions();
    // Both start with values that would fail the checks. If the hook were never run, the test
    // could not pass by accident; the tests below use the same pattern for their flags.
    bool linkOpenWhenAsked = true;
    int sessionsWhenAsked = -1;
    m_password->onAsk = [&] {
        linkOpenWhenAsked = window->IdSSLIOHandlerSocket1.isOpen();
        sessionsWhenAsked = m_smtp->sessions().opened;
    };
    window->btEnviarClick();
    QVERIFY2(m_dialogs->errorTexts().isEmpty(), qPrintable(m_dialogs->errorTexts().join(u'\n')));
    QCOMPARE(m_password->calls, 1);
    QVERIFY(!linkOpenWhenAsked);
    // The server's count at the moment of asking equals the one before the click, which confirms
    // from the other side what the client's own state says.
    QCOMPARE(sessionsWhenAsked, sessionsBefore.opened);
    sessionsEndedSince(*m_smtp, sessionsBefore, 1);
}

// A refused password costs a connection of its own: stored password refused, prompt, typed
// password tried, makes 2. Cancelling after the refusal leaves 1, and cancelling with nothing
// stored leaves 0, since no password means no connection. The keyring changes only in the row
// where a typed password was accepted and was to be remembered.
void ContactWindowTest::storedPasswordRefused_data()
{
    QTest::addColumn<QString>("stored"); // in the keyring; empty: nothing
    QTest::addColumn<QString>("answer"); // typed at the prompt; "<cancel>" cancels
    QTest::addColumn<bool>("remember");
    QTest::addColumn<bool>("afterRefusal"); // the prompt says the stored one was refused
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("storedAfter");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("error"); // start of the error box's text; empty: no box
    QTest::addColumn<int>("sessions");  // connections made: one per password tried

    const QString success = QStringLiteral("...:: Sucesso no envio de e-mail");
    const QString cancelled = QStringLiteral("...:: Envio cancelado: a senha não foi informada");
    const QString passwordRefused =
        QStringLiteral("O servidor recusou a senha da conta de e-mail tester (usuário ou senha incorretos).");
    const QString notSent = QStringLiteral("...:: E-mail não enviado: ") + passwordRefused;
    QTest::newRow("wrong one stored, right one remembered")
        << "velha" << accountPassword << true << true << true << accountPassword << success << "" << 2;
    QTest::newRow("wrong one stored, right one not remembered")
        << "velha" << accountPassword << false << true << true << "velha" << success << "" << 2;
    // The typed password was to be remembered but was refused, so the old entry stays. A password
    // is stored only after a server has accepted it.
    QTest::newRow("wrong one stored, typed one wrong too")
        << "velha"
        << "outra" << true << true << false << "velha" << notSent << passwordRefused << 2;
    QTest::newRow("wrong one stored, prompt cancelled")
        << "velha"
        << "<cancel>" << false << true << false << "velha" << cancelled << "" << 1;
    QTest::newRow("nothing stored, prompt cancelled")
        << ""
        << "<cancel>" << false << false << false << "" << cancelled << "" << 0;
}

// Runs one send with a single prepared answer at the prompt. The number of prompts must be 1 in
// each row: a refused typed password ends the send with an error instead of asking again.
void ContactWindowTest::storedPasswordRefused()
{
    QFETCH(QString, stored);
    QFETCH(QString, answer);
    QFETCH(bool, remember);
    QFETCH(bool, afterRefusal);
    QFETCH(bool, sent);
    QFETCH(QString, storedAfter);
    QFETCH(QString, status);
    QFETCH(QString, error);
    QFETCH(int, sessions);

    auto keyring = std::make_unique<FakeKeyring>();
    if (!stored.isEmpty())
        keyring->entries[accountUser] = stored;
    FakeKeyring& fake = *keyring;
    auto window = makeKeyringWindow(std::move(keyring));
    const int before = m_smtp->messages().size();
    const SmtpTestServer::Sessions sessionsBefore = m_smtp->sessions();
    // The prompt holds no connection idle, not even after the server refused the stored one.
    bool linkOpenWhenAsked = true;
    m_dialogs->onPassword = [&](const varnel::ui::PasswordRequest&) {
        linkOpenWhenAsked = window->IdSSLIOHandlerSocket1.isOpen();
    };
    // No value stands for a cancelled prompt, which is different from an empty password typed by
    // the user.
    if (answer == u"<cancel>")
        m_dialogs->passwordAnswers.push_back(std::nullopt);
    else
        m_dialogs->passwordAnswers.push_back(varnel::ui::PasswordAnswer{answer, remember});
    window->mmMensagem->setPlainText(QStringLiteral("texto"));

    window->btEnviarClick();

    QCOMPARE(m_dialogs->passwordPrompts.size(), size_t(1)); // asked again in the same send
    // The prompt has to say that the stored password was refused when that is why it appears, and
    // must not say so when nothing was stored. Comparing with the flag covers both directions.
    QCOMPARE(m_dialogs->passwordPrompts.front().prompt.contains(QStringLiteral("recusou")), afterRefusal);
    QVERIFY(m_dialogs->passwordPrompts.front().rememberAvailable);
    QVERIFY(!linkOpenWhenAsked);
    QCOMPARE(fake.stored(accountUser), storedAfter);
    QCOMPARE(window->statusText(), status);
    if (error.isEmpty()) {
        QVERIFY2(m_dialogs->errorTexts().isEmpty(), qPrintable(m_dialogs->errorTexts().join(u'\n')));
    } else {
        QCOMPARE(m_dialogs->errorTexts().size(), 1);
        QVERIFY2(m_dialogs->errorTexts().first().startsWith(error),
                 qPrintable(m_dialogs->errorTexts().first()));
    }
    QVERIFY(!window->IdSSLIOHandlerSocket1.isOpen());
    // With no connection expected there is no end of a session to wait for, so the helper that
    // makes one of its own is used instead.
    if (sessions > 0)
        sessionsEndedSince(*m_smtp, sessionsBefore, sessions);
    else
        noSessionSince(sessionsBefore);
    QCOMPARE(m_smtp->messages().size(), before + (sent ? 1 : 0));
    // Header, begin marker, the typed line and end marker. After a successful send the memo would
    // be empty, hence the condition.
    if (!sent) // the memo keeps what the send put into it, for the next attempt
        QCOMPARE(window->mmMensagem->toPlainText().split(u'\n').size(), 4);
}

// One answer is queued for two sends. The second send succeeds with just one prompt recorded, so
// the accepted password is kept in memory while the window lives, although it could not be stored.
// The prompt must also say why remembering is not offered.
void ContactWindowTest::withoutKeyringThePasswordLastsTheRun()
{
    auto window = makeKeyringWindow(std::make_unique<FakeKeyring>(QStringLiteral("none")));
    const int before = m_smtp->messages().size();
    m_dialogs->passwordAnswers.push_back(varnel::ui::PasswordAnswer{accountPassword, false});
    for (int send = 0; send < 2; ++send) {
        window->edtEmailRemet->setText(QStringLiteral("ana@example.org"));
        window->mmMensagem->setPlainText(QStringLiteral("envio %1").arg(send));
        window->btEnviarClick();
        QVERIFY2(m_dialogs->errorTexts().isEmpty(), qPrintable(m_dialogs->errorTexts().join(u'\n')));
        QVERIFY(m_smtp->waitForMessages(before + send + 1, 10000));
    }
    QCOMPARE(m_dialogs->passwordPrompts.size(), size_t(1));
    const varnel::ui::PasswordRequest& request = m_dialogs->passwordPrompts.front();
    QVERIFY(!request.rememberAvailable);
    QVERIFY2(request.rememberUnavailableReason.contains(QStringLiteral("chaveiro")),
             qPrintable(request.rememberUnavailableReason));
}

// Goes through the menu as a user would, then sends once more to show that the password is really
// gone: the prompt comes back, and without the words about a refusal, because forgetting is not a
// refusal.
void ContactWindowTest::forgettingTheStoredPassword()
{
    auto keyring = std::make_unique<FakeKeyring>();
    keyring->entries[accountUser] = accountPassword;
    FakeKeyring& fake = *keyring;
    auto window = makeKeyringWindow(std::move(keyring));

    // Offered in the window's context menu.
    QAction* forget = nullptr;
    // Has to be queued before the event is sent, because the menu runs while that call is still in
    // progress. The timer then finds it as the active popup, triggers the entry and closes it; an
    // open menu would keep the call from returning.
    QTimer::singleShot(0, window.get(), [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions()) {
                if (action->text() == QStringLiteral("Esquecer a senha guardada"))
                    forget = action;
            }
            if (forget)
                forget->trigger();
            menu->close();
        }
    });
    // A spot over a label, so the request concerns the window itself and not an edit box, which
    // has a context menu of its own.
    const QPoint at = window->Label7->geometry().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, window->mapToGlobal(at));
    QApplication::sendEvent(window.get(), &event);
    QVERIFY(forget);

    QVERIFY(fake.entries.empty());
    QCOMPARE(window->statusText(),
             QStringLiteral("...:: Senha guardada esquecida: será pedida no próximo acesso"));
    m_dialogs->passwordAnswers.push_back(varnel::ui::PasswordAnswer{accountPassword, false});
    window->btEnviarClick();
    QVERIFY2(m_dialogs->errorTexts().isEmpty(), qPrintable(m_dialogs->errorTexts().join(u'\n')));
    QCOMPARE(m_dialogs->passwordPrompts.size(), size_t(1));
    QVERIFY(!m_dialogs->passwordPrompts.front().prompt.contains(QStringLiteral("recusou")));
}

void ContactWindowTest::promptShowsWhyRememberIsOff_data()
{
    QTest::addColumn<bool>("keyring");
    QTest::newRow("keyring") << true;
    QTest::newRow("no keyring") << false;
}

// Shows the real dialog twice, with and without a keyring, and works it from a timer. The reason
// for a disabled box has to be in its tool tip, and a box that works has none.
void ContactWindowTest::promptShowsWhyRememberIsOff()
{
    QFETCH(bool, keyring);

    // The program's own prompt, not the test's stand-in.
    m_dialogs.reset();
    const QString reason = QStringLiteral("Não há chaveiro do sistema disponível.");
    bool enabled = true;
    QString toolTip;
    bool found = false;
    // Queued before the prompt opens, as askPassword() returns only when it is closed; the timer
    // runs inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        auto* remember = dialog ? dialog->findChild<QCheckBox*>(QStringLiteral("remember")) : nullptr;
        auto* edit = dialog ? dialog->findChild<QLineEdit*>() : nullptr;
        // A dialog without the expected widgets is closed, so the test fails at `found` below
        // instead of waiting for ever.
        if (!remember || !edit) {
            if (dialog)
                dialog->close();
            return;
        }
        found = true;
        enabled = remember->isEnabled();
        toolTip = remember->toolTip();
        QTest::keyClicks(edit, QStringLiteral("abc"));
        QTest::mouseClick(remember, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    // The request holds the prompt's text, whether remembering is possible, and the reason if it
    // is not. The reason is empty when a keyring is there.
    const auto answer = varnel::ui::DialogSeam::current().askPassword(
        nullptr, {QStringLiteral("Senha da conta de e-mail tester:"), keyring, keyring ? QString() : reason});
    // Put back before the first check, because a failing check leaves the function at once.
    m_dialogs = std::make_unique<FakeDialogs>();

    QVERIFY(found);
    QVERIFY(answer);
    QCOMPARE(answer->password, QStringLiteral("abc"));
    QCOMPARE(enabled, keyring);
    QCOMPARE(answer->remember, keyring); // a click on a disabled box ticks nothing
    if (keyring)
        QVERIFY(toolTip.isEmpty());
    else
        QVERIFY2(toolTip.contains(reason), qPrintable(toolTip));
}

// "Fechar", "Escape" and "close" are three ways to the same end, and sending has to react alike to
// each. The text can say plainly that the message was not sent, because the server never got as
// far as receiving it.
void ContactWindowTest::closingDuringAnExchangeEndsIt_data()
{
    QTest::addColumn<bool>("listing");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("error");

    const QString sendStatus = QStringLiteral("...:: Envio interrompido: a janela foi fechada");
    const QString sendError =
        QStringLiteral("O envio foi interrompido porque a janela de contato foi fechada. "
                       "A mensagem não foi enviada.");
    QTest::newRow("send, Fechar") << false << "Fechar" << sendStatus << sendError;
    QTest::newRow("send, Escape") << false << "Escape" << sendStatus << sendError;
    QTest::newRow("send, title bar") << false << "close" << sendStatus << sendError;
    QTest::newRow("listing, Fechar")
        << true << "Fechar" << QStringLiteral("...:: Listagem interrompida: a janela foi fechada")
        << QStringLiteral(
               "A listagem das mensagens foi interrompida porque a janela de contato foi fechada.");
}

// The server accepts the connection at the TCP level and says nothing, so the exchange hangs until
// something ends it. Closing the window must do that at once, with the handler returning before
// the window's modal run does, and leave the window fit to be shown again.
void ContactWindowTest::closingDuringAnExchangeEndsIt()
{
    QFETCH(bool, listing);
    QFETCH(QString, how);
    QFETCH(QString, status);
    QFETCH(QString, error);

    // Accepts the connection and never answers: the TLS handshake waits.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    TUEmail window(silentServerSettings(silent), std::make_unique<FixedPassword>(accountPassword));
    window.mmMensagem->setPlainText(QStringLiteral("rascunho"));
    // Qt warns of a recursive call when a dialog is run while it is already running. Turning that
    // warning into a failure catches an attempt to show the window modally a second time from
    // within its own run.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("Recursive")));

    bool waiting = false;
    bool closedAtOnce = false;
    bool ended = false;
    // The outer timer starts once the window runs modally and calls the handler, which then waits.
    // The inner one, queued just before, goes off 300 ms later from the events that this wait
    // processes, and so closes the window in the middle of the exchange.
    QTimer::singleShot(0, &window, [&] {
        QTimer::singleShot(300, &window, [&] {
            waiting = window.isNetworkBusy() && window.IdSSLIOHandlerSocket1.isOpen();
            if (how == u"Fechar")
                QTest::mouseClick(window.BitBtnFechar, Qt::LeftButton);
            else if (how == u"Escape")
                QTest::keyClick(&window, Qt::Key_Escape);
            else
                window.close();
            // Read in the same step as the close, before any other event can run: the connection
            // is cut by closing and not by something that happens to come later.
            closedAtOnce = !window.IdSSLIOHandlerSocket1.isOpen();
        });
        listing ? window.btBaixarClick() : window.btEnviarClick();
        ended = true;
    });
    window.exec(); // as the main window shows it

    QVERIFY(waiting);
    QVERIFY(closedAtOnce); // not left to the time-out
    QVERIFY(ended);        // the exchange was over before the window's modal run ended
    QVERIFY(!window.isVisible());
    QVERIFY(!window.IdSSLIOHandlerSocket1.isOpen());
    QCOMPARE(m_dialogs->errorTexts(), QStringList{error});
    QCOMPARE(window.statusText(), status);
    if (!listing) // the memo keeps the lines the send added, as after any failed send
        QCOMPARE(window.mmMensagem->toPlainText().split(u'\n').size(), 4);

    // The window can be shown again at once.
    QTimer::singleShot(0, &window, [&] { window.BitBtnFecharClick(); });
    // The second run ends by the close handler and gives the ordinary result of a dismissed
    // dialog, so nothing of the interrupted exchange is left to block it.
    QCOMPARE(window.exec(), int(QDialog::Rejected));
}

namespace {

// Whether Qt holds a window's input back because a modal window is up: the window is told
// by WindowBlocked and WindowUnblocked, and a close request from the window manager is
// dropped while it is blocked.
class BlockWatch : public QObject
{
public:
    // Must be created before the modal window appears. It learns of changes only and starts from
    // "not blocked", so a block already in force would go unseen.
    explicit BlockWatch(QWidget& window) { window.installEventFilter(this); }
    bool blocked = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::WindowBlocked)
            blocked = true;
        else if (event->type() == QEvent::WindowUnblocked)
            blocked = false;
        // Passes each event on: the watch observes and must not alter how the window behaves.
        return false;
    }
};

} // namespace

void ContactWindowTest::closingTheMainWindowDuringASendEndsTheProgram_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Arquivo > Sair with the mouse") << "Sair";
    QTest::newRow("close request") << "close";
}

// The contact window is modal, and a modal window normally keeps the main window from being
// closed. The test runs the whole program to show that this hold is lifted while a send waits,
// that closing then ends the send first and the program after it, and that no box stands in the
// way.
void ContactWindowTest::closingTheMainWindowDuringASendEndsTheProgram()
{
    QFETCH(QString, how);

    auto* app = qobject_cast<VarnelApplication*>(QCoreApplication::instance());
    QVERIFY(app);
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    TUEmail window(silentServerSettings(silent), std::make_unique<FixedPassword>(accountPassword));
    TForm1 mainWindow;
    app->setMainWindow(&mainWindow);
    // The main window's menu entry opens the contact window through this global. It points at a
    // local object here and is therefore set back to null as soon as the program's loop has ended.
    UEmail = &window;
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    const BlockWatch watch(mainWindow);

    bool blockedBeforeSend = false;
    bool waiting = false;
    bool blockedDuringSend = true;
    bool closedAtOnce = false;
    bool ended = false;
    QElapsedTimer clock;
    // The triggered action shows the contact window modally and does not return until it is
    // closed. The next timer, at 100 ms, runs inside that; it notes that the main window is
    // blocked and starts the send. Its own timer goes off 300 ms later, in the middle of the wait.
    QTimer::singleShot(0, &mainWindow, [&] { mainWindow.Sobre1->trigger(); }); // "Contato"
    QTimer::singleShot(100, &window, [&] {
        blockedBeforeSend = watch.blocked && QApplication::activeModalWidget() == &window;
        QTimer::singleShot(300, &mainWindow, [&] {
            waiting = window.isNetworkBusy() && window.IdSSLIOHandlerSocket1.isOpen();
            blockedDuringSend = watch.blocked || QApplication::activeModalWidget();
            clock.start();
            if (how == u"Sair") {
                // As the user does it: the clicks go through Qt's input handling, which drops
                // them while the main window is blocked.
                QMenuBar* bar = mainWindow.MainMenu1;
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(mainWindow.Arquivo1->menuAction()).center());
                // A menu needs a moment to appear, and its entries have no place to click before
                // that. A failure here leaves only the timer's function, not the test, and the
                // later checks then fail too.
                QTRY_VERIFY_WITH_TIMEOUT(mainWindow.Arquivo1->isVisible(), 2000);
                QTest::mouseClick(mainWindow.Arquivo1, Qt::LeftButton, {},
                                  mainWindow.Arquivo1->actionGeometry(mainWindow.Sair1).center());
            } else {
                mainWindow.close();
            }
            closedAtOnce = !window.IdSSLIOHandlerSocket1.isOpen();
        });
        window.btEnviarClick();
        ended = true;
    });
    // Ends a program that does not end by itself. The exit code of 1 makes the comparison with 0
    // fail, so a hang is reported as a failure.
    QTimer::singleShot(30000, app, [app] { app->exit(1); }); // never taken when all is well
    const int result = app->exec();
    // An invalid clock means that the close was never reached; -1 then fails the range check below
    // instead of passing as a short time.
    const qint64 exitMs = clock.isValid() ? clock.elapsed() : -1;
    UEmail = nullptr;

    QCOMPARE(result, 0);
    QVERIFY(blockedBeforeSend); // shown modally, as ever
    QVERIFY(waiting);
    QVERIFY(!blockedDuringSend); // but not while the send waits
    QVERIFY(closedAtOnce);
    QVERIFY(ended);
    // Well below both the 30 s of the emergency exit and the 60 s of the reply time-out, so
    // neither of them can be what ended the program.
    QVERIFY2(exitMs >= 0 && exitMs < 5000, qPrintable(QString::number(exitMs)));
    QVERIFY(!window.IdSSLIOHandlerSocket1.isOpen());
    QVERIFY2(m_dialogs->messages.empty(), qPrintable(m_dialogs->messageTexts().join(u'\n')));
    // Nothing was typed here, so the frame alone is left: header, begin marker and end marker.
    QCOMPARE(window.mmMensagem->toPlainText().split(u'\n').size(), 3); // nothing of the memo lost
}

void ContactWindowTest::closingTheMainWindowDuringAPromptEndsTheProgram_data()
{
    // "ours": the program's password prompt; "keyring": the keyring's unlock prompt.
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("how");
    QTest::newRow("our prompt, Arquivo > Sair") << "ours"
                                                << "Sair";
    QTest::newRow("our prompt, close request") << "ours"
                                               << "close";
    QTest::newRow("keyring's prompt, Arquivo > Sair") << "keyring"
                                                      << "Sair";
    QTest::newRow("keyring's prompt, close request") << "keyring"
                                                     << "close";
}

// Like the test above, but closed while the password is still being asked for, before any
// connection exists. Whichever prompt is up, it must not block the main window, must disappear
// with the program, and must not be followed by a connection.
void ContactWindowTest::closingTheMainWindowDuringAPromptEndsTheProgram()
{
    QFETCH(QString, prompt);
    QFETCH(QString, how);

    auto* app = qobject_cast<VarnelApplication*>(QCoreApplication::instance());
    QVERIFY(app);
    m_dialogs.reset(); // uninstalls itself: before the next one installs itself
    m_dialogs = std::make_unique<RealPasswordPrompt>();
    // Nothing stored: the program asks. A locked keyring asks first, from its own loop of
    // events, as the keychain's read does while the desktop's unlock prompt is up.
    auto keyring = std::make_unique<FakeKeyring>();
    bool keyringAsking = false;
    if (prompt == u"keyring") {
        // Plays a locked keyring: the read does not return until the loop ends, while events go on
        // being processed. `keyringAsking` is true just for that time, which tells the watcher
        // below when to act and the final check that the read did return.
        keyring->onRead = [&] {
            keyringAsking = true;
            QEventLoop loop;
            QTimer::singleShot(20000, &loop, &QEventLoop::quit); // never taken when all is well
            loop.exec();
            keyringAsking = false;
        };
    }
    TUEmail window(serverSettings(), std::move(keyring));
    TForm1 mainWindow;
    app->setMainWindow(&mainWindow);
    UEmail = &window;
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    const BlockWatch watch(mainWindow);
    const SmtpTestServer::Sessions sessionsBefore = m_smtp->sessions();
    window.mmMensagem->setPlainText(QStringLiteral("rascunho"));

    bool asked = false;
    bool linkOpenWhileAsked = true;
    int sessionsWhileAsked = -1;
    bool blockedWhileAsked = true;
    bool ended = false;
    QElapsedTimer clock;
    QTimer watchForPrompt;
    connect(&watchForPrompt, &QTimer::timeout, &mainWindow, [&] {
        auto* shownPrompt = window.findChild<QDialog*>();
        // Waits for the prompt this row is about. The keyring's is known by its flag; the
        // program's own has to be found as a dialog below the contact window and be visible, as it
        // may exist before it is shown.
        if (!(prompt == u"keyring" ? keyringAsking : shownPrompt && shownPrompt->isVisible()))
            return;
        // Stopped before anything else: the clicks and the wait for the menu process events, and
        // another tick of the timer would run this function again inside itself.
        watchForPrompt.stop();
        asked = true;
        linkOpenWhileAsked = window.IdSSLIOHandlerSocket1.isOpen();
        sessionsWhileAsked = m_smtp->sessions().opened;
        blockedWhileAsked = watch.blocked;
        clock.start();
        if (how == u"Sair") {
            QMenuBar* bar = mainWindow.MainMenu1;
            QTest::mouseClick(bar, Qt::LeftButton, {},
                              bar->actionGeometry(mainWindow.Arquivo1->menuAction()).center());
            QTRY_VERIFY_WITH_TIMEOUT(mainWindow.Arquivo1->isVisible(), 2000);
            QTest::mouseClick(mainWindow.Arquivo1, Qt::LeftButton, {},
                              mainWindow.Arquivo1->actionGeometry(mainWindow.Sair1).center());
        } else {
            mainWindow.close();
        }
    });
    QTimer::singleShot(0, &mainWindow, [&] { mainWindow.Sobre1->trigger(); }); // "Contato"
    QTimer::singleShot(100, &window, [&] {
        // Started before the send, because the handler does not return while the prompt is up; the
        // ticks arrive from the prompt's own event loop.
        watchForPrompt.start(20);
        window.btEnviarClick();
        ended = true;
    });
    QTimer::singleShot(30000, app, [app] { app->exit(1); }); // never taken when all is well
    const int result = app->exec();
    const qint64 exitMs = clock.isValid() ? clock.elapsed() : -1;
    UEmail = nullptr;

    QCOMPARE(result, 0);
    QVERIFY(asked);
    QVERIFY(!linkOpenWhileAsked);                        // the prompt holds no connection idle
    QCOMPARE(sessionsWhileAsked, sessionsBefore.opened); // by the server's own record too
    QVERIFY(!blockedWhileAsked);                         // the main window takes the close
    QVERIFY(ended);                                      // the send was over before the program
    QVERIFY2(exitMs >= 0 && exitMs < 5000, qPrintable(QString::number(exitMs)));
    QVERIFY(!keyringAsking);
    const auto* leftPrompt = window.findChild<QDialog*>();
    QVERIFY(!leftPrompt || !leftPrompt->isVisible());
    QVERIFY2(m_dialogs->messages.empty(), qPrintable(m_dialogs->messageTexts().join(u'\n')));
    // When the keyring was interrupted, the program's own prompt must not come up after it, so 0
    // are recorded. Otherwise there was exactly the one that was closed.
    QCOMPARE(m_dialogs->passwordPrompts.size(), size_t(prompt == u"ours" ? 1 : 0));
    QCOMPARE(window.mmMensagem->toPlainText().split(u'\n').size(), 4); // nothing of the memo lost
    noSessionSince(sessionsBefore); // and no connection made after the close either
}

void ContactWindowTest::closingTheWindowWhileTheKeyringAsksSendsNothing()
{
    // The keyring gives the stored password after all, but the window was closed while it
    // asked: no connection is made, and the user is told the message did not go.
    auto keyring = std::make_unique<FakeKeyring>();
    keyring->entries[accountUser] = accountPassword;
    FakeKeyring& fake = *keyring;
    auto window = makeKeyringWindow(std::move(keyring));
    const SmtpTestServer::Sessions sessionsBefore = m_smtp->sessions();
    const int before = m_smtp->messages().size();
    // Closes the window from inside the read, after which the stored password is still returned.
    // The send therefore has a valid password and has to notice the close by itself before it
    // connects.
    fake.onRead = [&] { window->close(); };
    window->mmMensagem->setPlainText(QStringLiteral("texto"));

    window->btEnviarClick();

    QCOMPARE(fake.reads, 1);
    QCOMPARE(m_dialogs->errorTexts(),
             QStringList{QStringLiteral("O envio foi interrompido porque a janela de contato foi fechada. "
                                        "A mensagem não foi enviada.")});
    QCOMPARE(window->statusText(), QStringLiteral("...:: Envio interrompido: a janela foi fechada"));
    QVERIFY(!window->isVisible());
    noSessionSince(sessionsBefore);
    QCOMPARE(m_smtp->messages().size(), before);
}

// The counterpart of the tests that close the main window: once the send is over, the contact
// window must be modal again, still visible and in the same place.
void ContactWindowTest::modalityReturnsAfterASend()
{
    auto window = makeWindow();
    // makeWindow() has shown it as an ordinary window. It is hidden first, so that the modal run
    // below begins from a window that is not on the screen.
    window->hide();
    TForm1 mainWindow;
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    const BlockWatch watch(mainWindow);
    window->edtEmailRemet->setText(QStringLiteral("ana@example.org"));
    window->mmMensagem->setPlainText(QStringLiteral("texto"));
    bool freeDuringSend = false;
    bool blockedAfterSend = false;
    bool stillShownAfterSend = false;
    QPoint placeBefore;
    QPoint placeAfter;
    // The password request is a convenient moment inside the send: by then the hold on the main
    // window must already be lifted.
    m_password->onAsk = [&] { freeDuringSend = !watch.blocked && !QApplication::activeModalWidget(); };
    QTimer::singleShot(0, window.get(), [&] {
        // Qt applies a change of modality to a window only when it is hidden and shown again, and
        // that can move it. The position is compared so that the user does not see the window
        // jump.
        placeBefore = window->pos();
        window->btEnviarClick();
        placeAfter = window->pos();
        blockedAfterSend = watch.blocked && QApplication::activeModalWidget() == window.get();
        stillShownAfterSend = window->isVisible();
        // Ends the modal run; without it the call below would not return.
        window->BitBtnFecharClick();
    });
    window->exec();

    QVERIFY2(m_dialogs->errorTexts().isEmpty(), qPrintable(m_dialogs->errorTexts().join(u'\n')));
    QVERIFY(freeDuringSend);
    QVERIFY(stillShownAfterSend);
    QVERIFY(blockedAfterSend);
    QCOMPARE(placeAfter, placeBefore);
    QVERIFY(!window->isVisible());
    QVERIFY(!watch.blocked);
}

// After the final dot the client cannot know whether the server kept the message, so the text must
// neither claim success nor failure. The reason differs between a closed window and a connection
// that ended; the last row also expects the advice to check first and the server's address, with
// %1 standing for a port known only later.
void ContactWindowTest::endedAfterTheFinalDotMayHaveBeenSent_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("error");
    QTest::newRow("window closed")
        << "close"
        << "A janela de contato foi fechada depois de a mensagem inteira ter sido transmitida, antes de o "
           "servidor confirmar o recebimento. A mensagem pode ter sido enviada";
    QTest::newRow("no verdict in time")
        << "time-out"
        << "A conexão terminou depois de a mensagem inteira ter sido transmitida, antes de o servidor "
           "confirmar o recebimento. A mensagem pode ter sido enviada";
    QTest::newRow("server hangs up without a verdict")
        << "drop"
        << "A conexão terminou depois de a mensagem inteira ter sido transmitida, antes de o servidor "
           "confirmar o recebimento. A mensagem pode ter sido enviada: confira antes de enviá-la de novo.\n"
           "O servidor 127.0.0.1:%1 fechou a conexão.";
}

// The three rows end the wait for the server's verdict in different ways: the window is closed,
// the time-out runs out, or the server hangs up. The server has stored the message in each case,
// which is what makes "not sent" a wrong answer.
void ContactWindowTest::endedAfterTheFinalDotMayHaveBeenSent()
{
    QFETCH(QString, how);
    QFETCH(QString, error);

    // A server that stores the message at once and answers its final "." 30 s later, or
    // never: it hangs up.
    SmtpTestServer::Options options = m_smtp->options();
    options.acceptDelaySeconds = 30;
    if (how == u"drop")
        options.mode = SmtpTestServer::Mode::DropAfterDot;
    SmtpTestServer slow(options);
    QString startError;
    QVERIFY2(slow.start(&startError), qPrintable(startError));
    if (how == u"drop")
        error = error.arg(slow.port());
    MailSettings settings = serverSettings();
    settings.smtpPort = slow.port();
    // Two seconds make the time-out row quick. The other rows get 20 s, more than the 15 s allowed
    // for the test, so a time-out cannot stand in for the event they are about.
    settings.replyTimeoutMs = how == u"time-out" ? 2000 : 20000;
    TUEmail window(settings, std::make_unique<FixedPassword>(accountPassword));
    window.mmMensagem->setPlainText(QStringLiteral("rascunho"));

    bool storedWhenClosed = false;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    if (how == u"close") {
        connect(&poll, &QTimer::timeout, &window, [&] {
            // Closes the window only once the server has the message, which is when the final dot
            // has been sent. After 15 s it closes all the same, so the test cannot hang, and the
            // flag then tells that the message never came.
            if (!slow.messages().isEmpty() || clock.elapsed() > 15000) {
                poll.stop();
                storedWhenClosed = !slow.messages().isEmpty();
                window.close();
            }
        });
    }
    QTimer::singleShot(0, &window, [&] {
        poll.start(50);
        window.btEnviarClick();
        // Ends the modal run in the rows where the send came to its end without a close. In the
        // "close" row the window is closed already.
        window.close();
    });
    window.exec();

    QVERIFY(clock.elapsed() < 15000); // ended by the close or the time-out, not the server
    if (how == u"close")
        QVERIFY(storedWhenClosed);
    QCOMPARE(m_dialogs->errorTexts().size(), 1);
    QVERIFY2(m_dialogs->errorTexts().first().startsWith(error), qPrintable(m_dialogs->errorTexts().first()));
    QVERIFY(!m_dialogs->errorTexts().first().contains(QStringLiteral("não foi enviada")));
    QCOMPARE(window.statusText(), QStringLiteral("...:: Envio incerto: a mensagem pode ter sido enviada"));
    QVERIFY(!window.IdSSLIOHandlerSocket1.isOpen());
    // Exactly one copy: the client did not send the message again by itself after losing the
    // answer.
    QCOMPARE(slow.messages().size(), 1); // the server did take it
}

// Writing to a keyring may bring up a prompt and take its time, so it has to wait until the
// connection is closed. The hook notes the state at the moment of writing; the first half does so
// after a good send, the second after a send that failed later than the login.
void ContactWindowTest::passwordStoredOnceTheSessionIsOver()
{
    auto keyring = std::make_unique<FakeKeyring>();
    FakeKeyring& fake = *keyring;
    auto window = makeKeyringWindow(std::move(keyring));
    const int before = m_smtp->messages().size();
    m_dialogs->passwordAnswers.push_back(varnel::ui::PasswordAnswer{accountPassword, true});
    int writes = 0;
    bool linkOpenAtWrite = true;
    int storedAtWrite = -1;
    fake.onWrite = [&] {
        ++writes;
        linkOpenAtWrite = window->IdSSLIOHandlerSocket1.isOpen();
        // The server's count at this moment, compared with the one before the send, shows that the
        // message was accepted before the keyring was touched.
        storedAtWrite = int(m_smtp->messages().size());
    };
    window->mmMensagem->setPlainText(QStringLiteral("texto"));

    window->btEnviarClick();

    QVERIFY2(m_dialogs->errorTexts().isEmpty(), qPrintable(m_dialogs->errorTexts().join(u'\n')));
    QCOMPARE(writes, 1);
    QVERIFY(!linkOpenAtWrite);              // not while an authenticated session waits
    QCOMPARE(storedAtWrite, before + 1);    // the message was through first
    QCOMPARE(fake.stored(accountUser), accountPassword);

    // Kept too when the server refuses something after the login went through.
    fake.entries.clear();
    writes = 0;
    m_dialogs->passwordAnswers.push_back(varnel::ui::PasswordAnswer{accountPassword, true});
    window->edtEmailRemet->setText(QStringLiteral("ana@example.org"));
    window->edtPara->setText(refusedAddress);
    window->btEnviarClick();
    QCOMPARE(m_dialogs->errorTexts().size(), 1);
    QCOMPARE(writes, 1);
    QVERIFY(!linkOpenAtWrite);
    QCOMPARE(fake.stored(accountUser), accountPassword);
}

namespace {

// Three forms of header the listing must cope with: a name and a subject in encoded words, a bare
// address without a name, and a quoted name in a message without a subject. listingThreeMessages()
// has the line expected for each.
const QByteArray threeMessages[] = {
    "From: =?UTF-8?Q?Jo=C3=A3o_Silva?= <joao@example.org>\r\nTo: tester@example.org\r\n"
    "Subject: =?UTF-8?B?U2VtZW50ZXMgZGUgbWlsaG8=?=\r\n\r\nCorpo um.\r\n",
    "From: maria@example.org\r\nSubject: Sem nome\r\n\r\nCorpo dois.\r\n",
    "From: \"Pedro\" <pedro@example.org>\r\nDate: Mon, 2 Jul 2007 10:00:00 -0300\r\n\r\nSem assunto.\r\n",
};

} // namespace

// An empty mailbox is a success: the memo shows a count of 0 in place of the old text, and no box
// appears. The message object is filled only by messages that are read, so its subject is
// untouched here.
void ContactWindowTest::listingEmptyMailbox()
{
    auto server = startDovecot({});
    QVERIFY(server);
    auto window = makeWindow(accountPassword, server->port());
    window->mmMensagem->setPlainText(QStringLiteral("texto digitado antes"));
    window->IdMessage.subject = QStringLiteral("do último envio");

    window->btBaixarClick();

    QVERIFY2(m_dialogs->messages.empty(), qPrintable(m_dialogs->messageTexts().join(u'\n')));
    QCOMPARE(window->mmMensagem->toPlainText(), QStringLiteral("Emails:0"));
    QCOMPARE(window->statusText(),
             QStringLiteral("...:: E-mails baixados - Desconectado do servidor POP3 do Gmail..."));
    QCOMPARE(window->IdMessage.subject, QStringLiteral("do último envio")); // nothing was read into it
    QVERIFY(!window->IdSSLIOHandlerSocket1.isOpen());
    QCOMPARE(m_password->calls, 1);
}

// The memo is replaced, not added to, so the draft is gone afterwards. Each line gives the number,
// the sender and the subject, decoded; a missing subject leaves nothing after "Tema:". The message
// object, used for reading as well as for sending, has to be empty at the end, including the body
// set here.
void ContactWindowTest::listingThreeMessages()
{
    auto server = startDovecot({threeMessages[0], threeMessages[1], threeMessages[2]});
    QVERIFY(server);
    auto window = makeWindow(accountPassword, server->port());
    window->mmMensagem->setPlainText(QStringLiteral("rascunho perdido\nsegunda linha"));
    window->IdMessage.subject = QStringLiteral("do último envio");
    window->IdMessage.bodyLines = QStringList{QStringLiteral("corpo")};

    window->btBaixarClick();

    QVERIFY2(m_dialogs->messages.empty(), qPrintable(m_dialogs->messageTexts().join(u'\n') + server->log()));
    QCOMPARE(
        window->mmMensagem->toPlainText().split(u'\n'),
        QStringList({QStringLiteral("Emails:3"),
                     QStringLiteral("Email Nº:1 De:João Silva <joao@example.org> Tema:Sementes de milho"),
                     QStringLiteral("Email Nº:2 De:maria@example.org Tema:Sem nome"),
                     QStringLiteral("Email Nº:3 De:Pedro <pedro@example.org> Tema:")}));
    QCOMPARE(window->statusText(),
             QStringLiteral("...:: E-mails baixados - Desconectado do servidor POP3 do Gmail..."));
    QVERIFY(window->IdMessage.isEmpty());
    QVERIFY(window->IdMessage.bodyLines.isEmpty());
    QVERIFY(!window->IdSSLIOHandlerSocket1.isOpen());
}

// The memo is emptied and the status bar keeps the text set when the listing began, which differs
// from a refused send, where the memo is kept and the status says what went wrong. The password
// tried must not appear in the box.
void ContactWindowTest::listingWithWrongPasswordLeavesEmptyMemo()
{
    auto server = startDovecot({threeMessages[1]});
    QVERIFY(server);
    auto window = makeWindow(QStringLiteral("errada"), server->port());
    window->mmMensagem->setPlainText(QStringLiteral("texto"));

    window->btBaixarClick();

    QCOMPARE(m_dialogs->errorTexts().size(), 1);
    QVERIFY(!m_dialogs->errorTexts().first().contains(QStringLiteral("errada")));
    QCOMPARE(window->statusText(), QStringLiteral("...:: Conectando ao POP3 do Gmail ..."));
    QVERIFY(window->mmMensagem->toPlainText().isEmpty());
    QVERIFY(!window->IdSSLIOHandlerSocket1.isOpen());
}

// The same window changes between the two protocols, which share one connection object, so each
// exchange has to leave it closed and ready for the other.
void ContactWindowTest::listingThenSendThenListing()
{
    auto server = startDovecot({threeMessages[1]});
    QVERIFY(server);
    auto window = makeWindow(accountPassword, server->port());
    const QStringList listing{QStringLiteral("Emails:1"),
                              QStringLiteral("Email Nº:1 De:maria@example.org Tema:Sem nome")};
    const int before = m_smtp->messages().size();

    window->btBaixarClick();
    QCOMPARE(window->mmMensagem->toPlainText().split(u'\n'), listing);

    // The listing stays in the memo and goes out as the message's text.
    window->btEnviarClick();
    QVERIFY2(m_dialogs->errorTexts().isEmpty(), qPrintable(m_dialogs->errorTexts().join(u'\n')));
    QCOMPARE(window->statusText(), QStringLiteral("...:: Sucesso no envio de e-mail"));
    QVERIFY(m_smtp->waitForMessages(before + 1, 10000));
    // Skips the header line and the begin marker and takes the two lines of the listing that stand
    // before the end marker.
    QCOMPARE(stringList(m_smtp->messages().at(before)["body_lines"]).mid(2, 2), listing);

    window->btBaixarClick();
    QCOMPARE(m_dialogs->errorTexts().size(), 0);
    QCOMPARE(window->mmMensagem->toPlainText().split(u'\n'), listing);
    QCOMPARE(window->statusText(),
             QStringLiteral("...:: E-mails baixados - Desconectado do servidor POP3 do Gmail..."));
    // One request for each of the three exchanges: a password from this source is not kept between
    // them. The last listing also works with the sender boxes emptied by the send, since a listing
    // has no need of them.
    QCOMPARE(m_password->calls, 3);
}

// The program's own application object: closing the main window goes through it.
int main(int argc, char* argv[])
{
    // Has to be this class and not a plain QApplication, because two tests cast the running
    // instance to it and fail if that gives null. It is created before the test object, so it also
    // outlives it.
    VarnelApplication app(argc, argv);
    // Asks Qt to reckon with 96 dots per inch whatever the screen reports, as the tests compare
    // sizes and places in pixels.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    ContactWindowTest test;
    // The result is the number of failed tests, so the process ends with 0 only if none failed.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_contact.moc"
