/*
 * Only hands the command line to edidprobe_main, which the tests call directly.
 */
#include "edidprobe.h"

int main(int argc, char** argv)
{
    return edidprobe_main(argc, argv);
}
