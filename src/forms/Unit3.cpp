#include "Unit3.h"

TUEmail* UEmail = nullptr;

TUEmail::TUEmail(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("..:: Varnel 1.0 2007 - Enviar e-mail de contato"));
}
