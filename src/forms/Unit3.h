#pragma once

#include <QDialog>

// The contact window (filled in by its own change).
class TUEmail : public QDialog
{
    Q_OBJECT
public:
    explicit TUEmail(QWidget* parent = nullptr);
};

extern TUEmail* UEmail;
