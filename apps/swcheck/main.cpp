#include "swcheck.h"

int main(int argc, char** argv)
{
    return swcheck::swcheck_main(argc, argv);
}
