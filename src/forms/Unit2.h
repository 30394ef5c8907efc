#pragma once

#include <QWidget>

namespace varnel {
class CellStore;
}

// The chart window (filled in by its own change).
class TForm2 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm2(const varnel::CellStore& grid, QWidget* parent = nullptr);

private:
    const varnel::CellStore& m_grid;
};

extern TForm2* Form2;
