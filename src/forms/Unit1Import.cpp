#include "Unit1.h"

// The workbook import is added by its own change; until then the command does nothing.
void TForm1::BitBtn2Click(QObject*) {}

void releaseImportState() {}
