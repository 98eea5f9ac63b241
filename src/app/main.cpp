#include <cstdio>

int main() {
    std::puts("mistvale " MV_VERSION);
    return 0;
}
