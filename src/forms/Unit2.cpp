#include "Unit2.h"

TForm2* Form2 = nullptr;

TForm2::TForm2(const varnel::CellStore& grid, QWidget* parent) : QWidget(parent, Qt::Window), m_grid(grid)
{
    setWindowTitle(QStringLiteral("Form2"));
}
