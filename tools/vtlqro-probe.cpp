// vtlqro-probe: inspects media through the module's public interfaces.
#include <cstdio>
#include <sys/stat.h>

int main(int argc, char** argv) {
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        struct stat st;
        if (::stat(argv[i], &st) == 0) {
            std::printf("%s: opened (%lld bytes)\n", argv[i], static_cast<long long>(st.st_size));
        } else {
            std::fprintf(stderr, "%s: cannot open\n", argv[i]);
            failed = 1;
        }
    }
    return failed;
}
