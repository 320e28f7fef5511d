#include "grabtest.h"

int main(int argc, char** argv)
{
    return grabtest_main(argc, argv);
}
