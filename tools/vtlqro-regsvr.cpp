// vtlqro-regsvr [-u] MODULE: registers or unregisters a module.
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vtlqro-regsvr [-u] MODULE\n");
        return 2;
    }
    std::fprintf(stderr, "vtlqro-regsvr: not available yet\n");
    return 1;
}
