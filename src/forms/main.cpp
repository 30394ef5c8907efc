#include "RarBar.h"
#include "StringGrid.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "VarnelApplication.h"

int main(int argc, char* argv[])
{
    VarnelApplication app(argc, argv);
    installFontSubstitutes();
    Form1 = app.adopt(new TForm1);
    Form2 = app.adopt(new TForm2(Form1->StringGrid1->store()));
    UEmail = app.adopt(new TUEmail);
    Form4 = app.adopt(new TForm4(Form1->StringGrid1->store()));
    app.setMainWindow(Form1);
    Form1->show();
    return app.exec();
}
