#include <cstdio>

int main()
{
    std::fputs("norvessa-monitor-sim: not built yet\n", stderr);
    return 1;
}
