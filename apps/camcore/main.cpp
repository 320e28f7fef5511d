// The camera application. Everything is in the camcore library, so that the
// simulator's launcher runs exactly this program.
#include "camcore/camcore.h"

int main(int argc, char** argv)
{
    return camcore_main(argc, argv);
}
