/*
 * Passes the command line to calwriter_main and exits with its result.
 */
#include "calwriter.h"

int main(int argc, char** argv)
{
    return calwriter_main(argc, argv);
}
