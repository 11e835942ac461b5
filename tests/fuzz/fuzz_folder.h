// The private temporary folder a fuzz target writes its input files into,
// removed when the process ends.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

struct FuzzFolder {
    std::filesystem::path dir;
    explicit FuzzFolder(const char* prefix) {
        std::random_device seed;
        std::error_code ec;
        for (int attempt = 0; attempt < 100; ++attempt) {
            dir = std::filesystem::temp_directory_path(ec) / (prefix + std::to_string(seed()));
            if (std::filesystem::create_directory(dir, ec)) return;
        }
        std::fprintf(stderr, "%sno temporary folder\n", prefix);
        std::abort();
    }
    ~FuzzFolder() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    FuzzFolder(const FuzzFolder&) = delete;
    FuzzFolder& operator=(const FuzzFolder&) = delete;
};
