#include "main.h"

int appMain(int, char **)
{
    return 0;
}
