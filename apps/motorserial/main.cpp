#include "motorserial.h"

int main(int argc, char** argv)
{
    return motorserial_main(argc, argv);
}
