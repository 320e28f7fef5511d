/*
 * Hands the command line unchanged to swunpack::swunpack, which does the work.
 */
#include "swunpack.h"

int main(int argc, char** argv)
{
    swunpack::swunpack(argc, argv);
}
