#include <cstdio>

int main(int argc, char** argv) {
    // Started by the library with one argument: "<parent window>;<data folder>".
    if (argc != 2) {
        std::fprintf(stderr, "usage: VelourUIExternal <parent window>;<data folder>\n");
        return 1;
    }
    std::fprintf(stderr, "VelourUIExternal: the browser host is not built yet.\n");
    return 1;
}
