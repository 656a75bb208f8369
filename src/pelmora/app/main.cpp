#include <cstdio>

int main(int argc, char** argv) {
    std::printf("Pelmora: the client's windows are not built yet; only the library foundation is.\n");
    return 0;
}
