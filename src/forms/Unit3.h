// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "mail/MailConnection.h"
#include "mail/MailMessage.h"
#include "mail/MailSettings.h"
#include "mail/PasswordSource.h"
#include "mail/Pop3Client.h"
#include "mail/SmtpClient.h"

#include <memory>
#include <optional>
#include <QDialog>
#include <QStringList>

class QEventLoop;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;

// Lines the contact message is framed with inside the memo.
namespace varnel::contact {

// "--------------------------  INÍCIO DA MENSAGEM  -------------------------------"
QString beginMarker();
// "--------------------------  TÉRMINO DA MENSAGEM  -------------------------------"
QString endMarker();
// The sender's name, three spaces, the sender's address.
QString headerLine(const QString& senderName, const QString& senderAddress);

// The memo's lines as the memo shows them: a paragraph wrapped at the memo's width
// gives one line per screen row. A last empty paragraph (text ending in a line
// break) is not a line.
QStringList memoDisplayLines(const QPlainTextEdit& memo);

// Puts the header line and the begin marker on top of the memo (each its own
// paragraph) and the end marker at its bottom. The user's lines are left as they are.
void frameMemoMessage(QPlainTextEdit& memo, const QString& header);

} // namespace varnel::contact

// The contact window: composes a short message to the author and sends it.
class TUEmail : public QDialog
{
    Q_OBJECT
public:
    // Reads the mail settings and takes the password from the desktop keyring, asking
    // the user when the keyring has none.
    explicit TUEmail(QWidget* parent = nullptr);
    TUEmail(varnel::mail::MailSettings settings, std::unique_ptr<varnel::mail::PasswordSource> passwords,
            QWidget* parent = nullptr);
    // The keyring's password source over the given store, asking through the window's prompt.
    TUEmail(varnel::mail::MailSettings settings, std::unique_ptr<varnel::mail::SecretStore> keyring,
            QWidget* parent = nullptr);

    // Components, in the window's declaration order (public so tests can drive them).
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* edtPara = nullptr;
    QLineEdit* edtAssunto = nullptr;
    QListWidget* lbxAnexos = nullptr;
    QPlainTextEdit* mmMensagem = nullptr;
    QPushButton* btAnexar = nullptr;
    QPushButton* btEnviar = nullptr;
    QPushButton* btBaixar = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    // The one TLS link, used by the SMTP and the POP3 client in turn.
    varnel::mail::MailConnection IdSSLIOHandlerSocket1;
    varnel::mail::MailMessage IdMessage;
    varnel::mail::SmtpClient IdSMTP{IdSSLIOHandlerSocket1};
    varnel::mail::Pop3Client IdPOP31{IdSSLIOHandlerSocket1};
    QLabel* Label4 = nullptr;
    QPushButton* BitBtnFechar = nullptr;
    QLineEdit* edtDE = nullptr;
    QLineEdit* edtEmailRemet = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;

    // The status bar's single text.
    QString statusText() const;
    // True while a send or a listing waits on the network.
    bool isNetworkBusy() const { return m_networkBusy; }

    // The program is ending: a send or a listing under way stops at once, closing its
    // connection, and shows nothing more.
    void programClosing();
    // Closing the window (any way) during a send or a listing ends its connection at once.
    void done(int result) override;
    // Shows the window modally until it is closed. While a send or a listing waits on the
    // network the other windows are not blocked, so that closing the main window (its
    // title bar, Alt+F4, "Sair") ends the program at once; the modality returns after.
    // Called again while the window is up (from the main window during a send), it only
    // brings the window to the front.
    int exec() override;

public slots:
    void btAnexarClick();
    void btBaixarClick();
    void btEnviarClick();
    void BitBtnFecharClick();
    // Drops the remembered password (keyring and memory); the next login asks for it.
    void forgetStoredPassword();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    enum class Interruption { None, WindowClosed, ProgramClosing };

    void buildControls();
    void setStatusText(const QString& text);
    void sendMessage();
    void listMailbox();
    // Runs a send or a listing as one click handler: an error ends it in the error box,
    // a cancelled password prompt or an interruption ends it with a status text instead.
    struct ExchangeTexts
    {
        QString cancelledStatus;    // the password prompt was cancelled
        QString interruptedStatus;  // the window was closed during the exchange
        QString interruptedMessage;
        QString failedStatusPrefix; // followed by the error's first line; empty: status kept
    };
    void runExchange(void (TUEmail::*exchange)(), const ExchangeTexts& texts);
    void interrupt(Interruption why);
    // Throws when the window or the program was closed while the password was being had.
    void leaveIfInterrupted() const;
    // Shows the window again, where it stands, with another modality (Qt takes a change
    // of modality only from a window being shown).
    void reshowWithModality(Qt::WindowModality modality);
    // Keeps the password the server accepted, once the session is over.
    void keepAcceptedPassword();
    void addPasswordActions(QMenu& menu);

    varnel::mail::MailSettings m_settings;
    std::unique_ptr<varnel::mail::PasswordSource> m_passwords;
    QLabel* m_statusLabel = nullptr;
    // Set while a send or a listing waits on the network: the waits process events, so
    // a second click could otherwise start a second exchange on the same link.
    bool m_networkBusy = false;
    Interruption m_interruption = Interruption::None;
    // The message and its final "." reached the server, whose verdict never came: it may
    // have been sent.
    bool m_outcomeUncertain = false;
    // The exchange got as far as the network: a failure then replaces its progress text.
    bool m_networkTried = false;
    std::optional<varnel::mail::AccountPassword> m_acceptedPassword;
    QEventLoop* m_modalLoop = nullptr; // exec() under way
    bool m_reshowing = false;
};

extern TUEmail* UEmail;
