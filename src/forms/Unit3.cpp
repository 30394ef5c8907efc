// SPDX-License-Identifier: GPL-3.0-or-later
#include "Unit3.h"

#include "Dialogs.h"
#include "mail/HeaderParsing.h"
#include "mail/MailErrors.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

TUEmail* UEmail = nullptr;

namespace varnel::contact {

QString beginMarker()
{
    return QString(26, u'-') + QStringLiteral("  INÍCIO DA MENSAGEM  ") + QString(31, u'-');
}

QString endMarker()
{
    return QString(26, u'-') + QStringLiteral("  TÉRMINO DA MENSAGEM  ") + QString(31, u'-');
}

QString headerLine(const QString& senderName, const QString& senderAddress)
{
    return senderName + QStringLiteral("   ") + senderAddress;
}

QStringList memoDisplayLines(const QPlainTextEdit& memo)
{
    const QTextDocument* document = memo.document();
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document->documentLayout());
    QStringList lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        if (!block.next().isValid() && text.isEmpty())
            break; // the empty paragraph after a final line break is not a line
        if (layout)
            layout->ensureBlockLayout(block);
        const QTextLayout* blockLayout = block.layout();
        if (!blockLayout || blockLayout->lineCount() == 0) {
            lines.append(text);
            continue;
        }
        for (int i = 0; i < blockLayout->lineCount(); ++i) {
            const QTextLine line = blockLayout->lineAt(i);
            lines.append(text.mid(line.textStart(), line.textLength()));
        }
    }
    return lines;
}

void frameMemoMessage(QPlainTextEdit& memo, const QString& header)
{
    QTextCursor cursor(memo.document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::Start);
    // Each inserted line is a paragraph of its own, so a header wider than the memo
    // never has the marker pushed into the middle of it.
    cursor.insertText(header + u'\n' + beginMarker() + u'\n');
    cursor.movePosition(QTextCursor::End);
    // After a final line break the last paragraph is empty and is not a line yet: the
    // marker takes it instead of leaving an empty line above itself.
    if (!cursor.block().text().isEmpty())
        cursor.insertText(QStringLiteral("\n"));
    cursor.insertText(endMarker());
    cursor.endEditBlock();
}

} // namespace varnel::contact

namespace {

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    return label;
}

QLineEdit* makeEdit(QWidget* parent, const char* name, const QString& text, QRect geometry)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(geometry);
    return edit;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, QRect geometry)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    // A dialog's buttons would otherwise answer the Enter key typed in an edit box.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// Clears a busy flag however the scope is left.
class BusyScope
{
public:
    explicit BusyScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~BusyScope() { m_flag = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& m_flag;
};

// Closes the shared link however a handler ends, so the next connect finds it free.
class CloseOnExit
{
public:
    explicit CloseOnExit(varnel::mail::MailConnection& connection) : m_connection(connection) {}
    ~CloseOnExit() { m_connection.close(); }
    CloseOnExit(const CloseOnExit&) = delete;
    CloseOnExit& operator=(const CloseOnExit&) = delete;

private:
    varnel::mail::MailConnection& m_connection;
};

// An account without a server or a user name would only end in a password prompt and
// a "host not found": say what is missing before anything changes.
void requireConfigured(const QString& host, const QString& username, const char* hostKey)
{
    if (host.isEmpty())
        throw varnel::mail::MailError(
            QStringLiteral(
                "O servidor de e-mail não está configurado (chave %1 das configurações do Varnel).")
                .arg(QLatin1String(hostKey)));
    if (username.isEmpty())
        throw varnel::mail::MailError(QStringLiteral(
            "A conta de e-mail não está configurada (chave account/username das configurações do Varnel)."));
}

// The send goes to contact/address: without it there is no one to send to, and the server
// would say so only after the login, in its own words.
void requireContactAddress(const QStringList& recipients)
{
    if (recipients.isEmpty())
        throw varnel::mail::MailError(QStringLiteral(
            "O endereço do autor, para onde vão as mensagens de contato, não está configurado (chave "
            "contact/address das configurações do Varnel)."));
}

// The author answers to the sender's address: without a usable one the message would go out
// under an empty or broken From and MAIL FROM:<>, and no answer could reach the user.
void requireSenderAddress(const QString& address)
{
    if (address.trimmed().isEmpty())
        throw varnel::mail::MailCompositionError(QStringLiteral(
            "Informe o seu endereço de e-mail no campo \"Email\": é para ele que o autor vai responder."));
    if (!varnel::mail::isReplyableAddress(address))
        throw varnel::mail::MailCompositionError(
            QStringLiteral("O endereço de e-mail do campo \"Email\" não é válido: \"%1\". Escreva-o na forma "
                           "nome@provedor.com.br.")
                .arg(address));
}

constexpr Qt::WindowFlags contactWindowFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                               Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                               Qt::WindowCloseButtonHint;

} // namespace

TUEmail::TUEmail(QWidget* parent)
    : TUEmail(varnel::mail::MailSettings::load(), std::make_unique<varnel::mail::KeychainSecretStore>(),
              parent)
{
}

TUEmail::TUEmail(varnel::mail::MailSettings settings, std::unique_ptr<varnel::mail::PasswordSource> passwords,
                 QWidget* parent)
    : QDialog(parent, contactWindowFlags), m_settings(std::move(settings)), m_passwords(std::move(passwords))
{
    buildControls();
}

TUEmail::TUEmail(varnel::mail::MailSettings settings, std::unique_ptr<varnel::mail::SecretStore> keyring,
                 QWidget* parent)
    : QDialog(parent, contactWindowFlags), m_settings(std::move(settings))
{
    using namespace varnel::mail;
    auto prompt = [this](const PasswordPrompt& shown) -> std::optional<PasswordPromptAnswer> {
        // A window closed while the keyring was being read asks nothing more.
        if (m_interruption != Interruption::None)
            return std::nullopt;
        const auto answer = varnel::ui::DialogSeam::current().askPassword(
            this, {shown.text, shown.rememberAvailable, shown.rememberUnavailableReason});
        if (!answer)
            return std::nullopt;
        return PasswordPromptAnswer{answer->password, answer->remember};
    };
    m_passwords =
        std::make_unique<KeyringPasswordSource>(m_settings.username, std::move(keyring), std::move(prompt));
    buildControls();
}

void TUEmail::buildControls()
{
    setObjectName(QStringLiteral("UEmail"));
    const QString& contactAddress = m_settings.contactAddress;
    setWindowTitle(QStringLiteral("..:: Varnel 1.0 2007 - Enviar e-mail de contato"));
    setFixedSize(421, 361);
    setSizeGripEnabled(false);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    QFont windowFont(QStringLiteral("MS Sans Serif"));
    windowFont.setPixelSize(11);
    setFont(windowFont);

    Label1 = makeLabel(this, "Label1", QStringLiteral("Para"), QRect(8, 88, 22, 13));
    Label2 = makeLabel(this, "Label2", QStringLiteral("Assunto"), QRect(8, 120, 38, 13));
    Label3 = makeLabel(this, "Label3", QStringLiteral("Mensagem"), QRect(8, 80, 52, 13));
    edtPara = makeEdit(this, "edtPara", contactAddress, QRect(64, 88, 217, 21));
    edtAssunto =
        makeEdit(this, "edtAssunto", QStringLiteral("Contato- Varnel 1.0 2007"), QRect(64, 120, 217, 21));

    lbxAnexos = new QListWidget(this);
    lbxAnexos->setObjectName(QStringLiteral("lbxAnexos"));
    lbxAnexos->setGeometry(288, 0, 121, 129);
    lbxAnexos->setUniformItemSizes(true);

    mmMensagem = new QPlainTextEdit(this);
    mmMensagem->setObjectName(QStringLiteral("mmMensagem"));
    mmMensagem->setGeometry(8, 96, 409, 153);
    mmMensagem->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    mmMensagem->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    mmMensagem->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmMensagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mmMensagem->setTabChangesFocus(true);

    btAnexar = makeButton(this, "btAnexar", QStringLiteral("Anexar"), QRect(296, 24, 121, 25));
    btEnviar = makeButton(this, "btEnviar", QStringLiteral("Enviar"), QRect(128, 296, 75, 33));
    btEnviar->setCursor(Qt::PointingHandCursor);
    btBaixar = makeButton(this, "btBaixar", QStringLiteral("Baixar"), QRect(336, 144, 75, 33));

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setGeometry(0, 334, 421, 27);
    StatusBar1->setSizeGripEnabled(false);
    m_statusLabel = new QLabel(StatusBar1);
    m_statusLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StatusBar1->addWidget(m_statusLabel, 1);

    Label4 = makeLabel(this, "Label4", QStringLiteral("Não esquecer  de incluir no mesmo diretório as DLLs"),
                       QRect(320, 96, 248, 13));
    BitBtnFechar = makeButton(this, "BitBtnFechar", QStringLiteral("Fechar"), QRect(208, 296, 81, 33));
    BitBtnFechar->setCursor(Qt::PointingHandCursor);
    edtDE = makeEdit(this, "edtDE", QStringLiteral("Orvaldi"), QRect(48, 16, 345, 21));
    edtEmailRemet = makeEdit(this, "edtEmailRemet", m_settings.defaultSenderAddress, QRect(48, 48, 345, 21));
    Label5 = makeLabel(this, "Label5", QStringLiteral("DE:"), QRect(8, 19, 18, 13));
    Label6 = makeLabel(this, "Label6", QStringLiteral("Email"), QRect(8, 52, 25, 13));

    Label7 = makeLabel(this, "Label7", QStringLiteral("Este e-mail de contato será enviado para autor  em:"),
                       QRect(48, 256, 314, 16));
    QFont italic = windowFont;
    italic.setPixelSize(13);
    italic.setItalic(true);
    Label7->setFont(italic);

    Label8 = makeLabel(this, "Label8", QStringLiteral("<< ") + contactAddress + QStringLiteral(" >>"),
                       QRect(72, 272, 237, 16));
    Label8->setTextFormat(Qt::PlainText); // the address comes from the settings
    QFont bold = windowFont;
    bold.setPixelSize(13);
    bold.setBold(true);
    Label8->setFont(bold);
    QPalette navy = Label8->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    Label8->setPalette(navy);

    // Controls no one ever shows: the destination and subject keep their presets,
    // and attaching or listing the mailbox is reachable only from code.
    for (QWidget* hidden :
         {static_cast<QWidget*>(Label1), static_cast<QWidget*>(edtPara), static_cast<QWidget*>(Label2),
          static_cast<QWidget*>(edtAssunto), static_cast<QWidget*>(lbxAnexos),
          static_cast<QWidget*>(btAnexar), static_cast<QWidget*>(btBaixar), static_cast<QWidget*>(Label4)})
        hidden->setVisible(false);

    // The labels size themselves to their text: the sizes above fit the original font,
    // and a substitute a pixel or two wider must not cut the last letter off.
    for (QLabel* label : {Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8})
        label->resize(qMax(label->width(), label->sizeHint().width()), label->height());

    // Keyboard order of the whole window; the hidden ones are skipped by Qt.
    const QList<QWidget*> tabOrder{edtPara,  edtAssunto, lbxAnexos,    mmMensagem, btAnexar,
                                   btEnviar, btBaixar,   BitBtnFechar, edtDE,      edtEmailRemet};
    for (qsizetype i = 0; i + 1 < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i], tabOrder[i + 1]);
    for (QLabel* label : findChildren<QLabel*>())
        label->setFocusPolicy(Qt::NoFocus);

    connect(btAnexar, &QPushButton::clicked, this, &TUEmail::btAnexarClick);
    connect(btEnviar, &QPushButton::clicked, this, &TUEmail::btEnviarClick);
    connect(btBaixar, &QPushButton::clicked, this, &TUEmail::btBaixarClick);
    connect(BitBtnFechar, &QPushButton::clicked, this, &TUEmail::BitBtnFecharClick);

    // The memo's own menu, with the password's commands below the editing ones.
    mmMensagem->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mmMensagem, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const std::unique_ptr<QMenu> menu(mmMensagem->createStandardContextMenu(at));
        menu->addSeparator();
        addPasswordActions(*menu);
        menu->exec(mmMensagem->viewport()->mapToGlobal(at));
    });
}

void TUEmail::addPasswordActions(QMenu& menu)
{
    QAction* forget =
        menu.addAction(QStringLiteral("Esquecer a senha guardada"), this, &TUEmail::forgetStoredPassword);
    forget->setEnabled(!m_networkBusy);
}

void TUEmail::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    addPasswordActions(menu);
    menu.exec(event->globalPos());
}

void TUEmail::forgetStoredPassword()
{
    varnel::ui::guarded([&] {
        m_passwords->forget();
        setStatusText(QStringLiteral("...:: Senha guardada esquecida: será pedida no próximo acesso"));
    });
}

QString TUEmail::statusText() const
{
    return m_statusLabel->text();
}

void TUEmail::setStatusText(const QString& text)
{
    m_statusLabel->setText(text);
    m_statusLabel->repaint(); // seen at once, even before the next network wait
}

void TUEmail::showEvent(QShowEvent* event)
{
    // Opens at the centre of the screen, not over the main window; shown again only to
    // change its modality, it stays where the user left it.
    if (!m_reshowing && !event->spontaneous()) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
}

void TUEmail::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // Hidden by code rather than minimised: the modal run is over.
    if (m_modalLoop && !m_reshowing && !event->spontaneous())
        m_modalLoop->exit();
}

int TUEmail::exec()
{
    if (m_modalLoop) {
        raise();
        activateWindow();
        return QDialog::Rejected;
    }
    setResult(QDialog::Rejected);
    setWindowModality(Qt::ApplicationModal);
    show();
    QEventLoop loop;
    m_modalLoop = &loop;
    const QPointer<TUEmail> alive(this);
    loop.exec(QEventLoop::DialogExec);
    if (!alive)
        return QDialog::Rejected;
    m_modalLoop = nullptr;
    if (isHidden()) // a later show() of its own is not modal, as after QDialog::exec()
        setWindowModality(Qt::NonModal);
    return result();
}

void TUEmail::reshowWithModality(Qt::WindowModality modality)
{
    if (!isVisible() || windowModality() == modality)
        return;
    const QPoint place = pos();
    QWidget* focused = focusWidget();
    m_reshowing = true;
    hide();
    setWindowModality(modality);
    move(place);
    show();
    m_reshowing = false;
    if (focused)
        focused->setFocus();
}

void TUEmail::btAnexarClick()
{
    varnel::ui::guarded([&] {
        if (const auto path = varnel::ui::DialogSeam::current().getOpenFileName(this, QString())) {
            auto* item = new QListWidgetItem(*path, lbxAnexos);
            item->setSizeHint(QSize(0, 13));
        }
    });
}

void TUEmail::btBaixarClick()
{
    runExchange(&TUEmail::listMailbox,
                {QStringLiteral("...:: Listagem cancelada: a senha não foi informada"),
                 QStringLiteral("...:: Listagem interrompida: a janela foi fechada"),
                 QStringLiteral("A listagem das mensagens foi interrompida porque a janela de contato foi "
                                "fechada."),
                 QString()});
}

void TUEmail::runExchange(void (TUEmail::*exchange)(), const ExchangeTexts& texts)
{
    if (m_networkBusy)
        return; // the exchange under way goes on; this click is dropped
    BusyScope busy(m_networkBusy);
    m_interruption = Interruption::None;
    m_outcomeUncertain = false;
    m_networkTried = false;
    m_acceptedPassword.reset();
    // While the network is waited on, a modal window would keep the main window from being
    // closed; the modality returns once the exchange is over (unless the program is ending).
    const bool wasModal = m_modalLoop && isVisible() && windowModality() != Qt::NonModal;
    if (wasModal)
        reshowWithModality(Qt::NonModal);
    const QPointer<TUEmail> alive(this);
    varnel::ui::guarded([&] {
        try {
            (this->*exchange)();
        } catch (const varnel::mail::MailError& error) {
            keepAcceptedPassword();
            const QString uncertainStatus =
                QStringLiteral("...:: Envio incerto: a mensagem pode ter sido enviada");
            switch (m_interruption) {
            case Interruption::ProgramClosing:
                return; // nothing more is shown while the program ends
            case Interruption::WindowClosed:
                if (m_outcomeUncertain) {
                    setStatusText(uncertainStatus);
                    varnel::ui::showErrorBox(QStringLiteral(
                        "A janela de contato foi fechada depois de a mensagem inteira ter sido "
                        "transmitida, antes de o servidor confirmar o recebimento. A mensagem pode ter "
                        "sido enviada: confira antes de enviá-la de novo."));
                } else {
                    setStatusText(texts.interruptedStatus);
                    varnel::ui::showErrorBox(texts.interruptedMessage);
                }
                return;
            case Interruption::None:
                break;
            }
            if (dynamic_cast<const varnel::mail::MailPasswordUnavailable*>(&error)) {
                setStatusText(texts.cancelledStatus); // the user's own choice: no error box
                return;
            }
            if (m_outcomeUncertain)
                setStatusText(uncertainStatus);
            else if (m_networkTried && !texts.failedStatusPrefix.isEmpty())
                setStatusText(texts.failedStatusPrefix + error.message().section(u'\n', 0, 0));
            throw;
        }
    });
    if (alive && wasModal && m_modalLoop && m_interruption != Interruption::ProgramClosing)
        reshowWithModality(Qt::ApplicationModal);
}

void TUEmail::keepAcceptedPassword()
{
    if (!m_acceptedPassword || m_interruption == Interruption::ProgramClosing)
        return;
    const varnel::mail::AccountPassword accepted = *std::exchange(m_acceptedPassword, std::nullopt);
    // The link is closed by now: a keyring that asks the user something holds no session.
    IdSSLIOHandlerSocket1.close();
    m_passwords->accepted(accepted);
}

void TUEmail::interrupt(Interruption why)
{
    if (why == Interruption::ProgramClosing || m_interruption == Interruption::None)
        m_interruption = why;
    // The wait under way sees its connection gone and ends at once.
    IdSSLIOHandlerSocket1.close();
}

void TUEmail::leaveIfInterrupted() const
{
    // A close that came while the password was being had: no connection is made.
    if (m_interruption != Interruption::None)
        throw varnel::mail::MailError(QStringLiteral("O acesso ao servidor de e-mail foi interrompido."));
}

void TUEmail::programClosing()
{
    if (m_networkBusy)
        interrupt(Interruption::ProgramClosing);
}

void TUEmail::done(int result)
{
    if (m_networkBusy)
        interrupt(Interruption::WindowClosed);
    QDialog::done(result);
    if (m_modalLoop)
        m_modalLoop->exit();
}

void TUEmail::listMailbox()
{
    using namespace varnel::mail;
    requireConfigured(m_settings.pop3Host, m_settings.username, "pop3/host");
    mmMensagem->clear();
    CloseOnExit closeLink(IdSSLIOHandlerSocket1);
    IdSSLIOHandlerSocket1.setOptions(ConnectionOptions::fromSettings(m_settings));
    // The password is had before connecting: no prompt holds a connection idle.
    m_acceptedPassword = logInWithPassword(
        *m_passwords,
        [&] {
            leaveIfInterrupted();
            setStatusText(QStringLiteral("...:: Conectando ao POP3 do Gmail ..."));
            IdPOP31.connectToServer(m_settings.pop3Host, m_settings.pop3Port);
        },
        [&](const QString& password) { IdPOP31.login(m_settings.username, password); });
    setStatusText(QStringLiteral("...:: Conectado ao POP3 do Gmail --- Baixando Mensagens..."));

    const int count = IdPOP31.messageCount();
    mmMensagem->appendPlainText(QStringLiteral("Emails:") + QString::number(count));
    for (int number = 1; number <= count; ++number) {
        IdPOP31.retrieveHeaderInto(number, IdMessage);
        // Whatever the server sent stays one line of plain text in the memo.
        mmMensagem->appendPlainText(QStringLiteral("Email Nº:") + QString::number(number) +
                                    QStringLiteral(" De:") + renderSender(IdMessage) +
                                    QStringLiteral(" Tema:") + toSingleLine(IdMessage.subject));
        IdMessage.clear();
    }
    IdPOP31.quit();
    keepAcceptedPassword();
    setStatusText(QStringLiteral("...:: E-mails baixados - Desconectado do servidor POP3 do Gmail..."));
}

void TUEmail::btEnviarClick()
{
    runExchange(&TUEmail::sendMessage,
                {QStringLiteral("...:: Envio cancelado: a senha não foi informada"),
                 QStringLiteral("...:: Envio interrompido: a janela foi fechada"),
                 QStringLiteral("O envio foi interrompido porque a janela de contato foi fechada. "
                                "A mensagem não foi enviada."),
                 QStringLiteral("...:: E-mail não enviado: ")});
}

void TUEmail::sendMessage()
{
    using namespace varnel::mail;
    requireConfigured(m_settings.smtpHost, m_settings.username, "smtp/host");
    requireContactAddress(parseAddressList(edtPara->text()));
    const QString senderName = edtDE->text();
    // A pasted address often brings blanks around it; they are no part of it.
    const QString senderAddress = edtEmailRemet->text().trimmed();
    requireSenderAddress(senderAddress);

    // Built afresh at every send: nothing of an earlier send (its attachments above
    // all) is carried into this one.
    IdMessage = MailMessage{};
    IdMessage.fromAddress = senderAddress;
    IdMessage.fromName = senderName;
    IdMessage.recipients = parseAddressList(edtPara->text());
    IdMessage.subject = edtAssunto->text();
    // A line break typed into a header field is refused before the memo is touched.
    checkHeaderFields(IdMessage);

    varnel::contact::frameMemoMessage(*mmMensagem, varnel::contact::headerLine(senderName, senderAddress));
    IdMessage.bodyLines = varnel::contact::memoDisplayLines(*mmMensagem);
    for (int i = 0; i < lbxAnexos->count(); ++i)
        IdMessage.attachmentPaths.append(lbxAnexos->item(i)->text());
    IdMessage.date = QDateTime::currentDateTime();
    const QByteArray mime = composeMime(IdMessage);

    CloseOnExit closeLink(IdSSLIOHandlerSocket1);
    IdSSLIOHandlerSocket1.setOptions(ConnectionOptions::fromSettings(m_settings));
    // The password is had before connecting: no prompt holds a connection idle.
    m_acceptedPassword = logInWithPassword(
        *m_passwords,
        [&] {
            leaveIfInterrupted();
            setStatusText(QStringLiteral("...:: Tentando conectar ao servidor SMTP..."));
            m_networkTried = true;
            IdSMTP.connectToServer(m_settings.smtpHost, m_settings.smtpPort);
        },
        [&](const QString& password) { IdSMTP.authenticateLogin(m_settings.username, password); });
    setStatusText(QStringLiteral("...:: Conectado ao servidor SMTP de envio de mensagens"));
    try {
        IdSMTP.send(IdMessage.fromAddress, IdMessage.recipients, mime);
    } catch (const MailError& error) {
        IdSMTP.quit();
        if (IdSMTP.stage() != SmtpClient::Stage::AwaitingAcceptance)
            throw;
        // The server holds the whole message and may well have taken it.
        m_outcomeUncertain = true;
        if (m_interruption != Interruption::None)
            throw;
        throw MailError(QStringLiteral("A conexão terminou depois de a mensagem inteira ter sido transmitida, "
                                       "antes de o servidor confirmar o recebimento. A mensagem pode ter "
                                       "sido enviada: confira antes de enviá-la de novo.\n") +
                        error.message());
    }
    IdSMTP.quit();
    keepAcceptedPassword();

    setStatusText(QStringLiteral("...:: Sucesso no envio de e-mail"));
    varnel::ui::showMessage(
        this, QStringLiteral("Email enviado com sucesso!\nEntraremos em contato no máximo em 5 dias"),
        varnel::ui::MessageIcon::Information, QStringLiteral("Confirmação"));
    mmMensagem->clear();
    edtDE->clear();
    edtEmailRemet->clear();
    // The files went out with this message; the next one starts without them.
    lbxAnexos->clear();
}

void TUEmail::BitBtnFecharClick()
{
    close();
}
