// The program's entry: the application object, then the program.
#include "errorreport.h"
#include "program.h"

int main(int argc, char** argv)
{
    rtl::Application app(argc, argv);
    return RunLotvel(QCoreApplication::arguments());
}
