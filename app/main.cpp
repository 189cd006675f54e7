// Program start: the interface language first, then the five windows in
// their order, then the message loop until the main window closes.
#include "AfComPort.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "errorreport.h"
#include "maptexts.h"

int main(int argc, char** argv)
{
    rtl::Application app(argc, argv);
    SetMapLanguage(2);

    TForm1 form1;
    TForm2 form2;
    TForm3 form3;
    TForm4 form4(std::make_unique<TAfComPort>());
    TForm5 form5;
    form1.SetWindows(&form2, &form3, &form4, &form5);

    form1.show();
    return app.exec();
}
