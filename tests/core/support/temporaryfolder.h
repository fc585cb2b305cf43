#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// A new empty folder, removed with all it holds when the fixture goes.
struct TemporaryFolder
{
    TemporaryFolder()
    {
        std::random_device random;
        path =
            std::filesystem::temp_directory_path() / ("quillcast-test-" + std::to_string(random()));
        std::filesystem::create_directory(path);
    }
    ~TemporaryFolder() { std::filesystem::remove_all(path); }

    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;

    // What is inside, as the UTF-8 text that the program's paths are.
    std::string utf8(const std::filesystem::path &inside) const
    {
        const std::u8string name = (path / inside).u8string();
        return std::string(name.begin(), name.end());
    }

    std::filesystem::path path;
};

inline std::string contentsOf(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

inline void writeContents(const std::filesystem::path &path, const std::string &contents)
{
    std::ofstream(path, std::ios::binary) << contents;
}

// The names of what the folder holds, in no order.
inline std::vector<std::string> namesIn(const std::filesystem::path &folder)
{
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry &entry :
         std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}
