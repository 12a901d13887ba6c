#pragma once

// Deterministic sample data and sample files for the computation tests.

#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace TarnTestSamples {

// Uniform 16-bit samples over the whole range; mt19937's output sequence is
// fixed by the standard, so the data is the same everywhere.
inline std::vector<std::int16_t> Random(std::size_t count, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::vector<std::int16_t> samples(count);
    for (std::int16_t &s : samples)
        s = static_cast<std::int16_t>(static_cast<std::uint16_t>(generator() >> 16));
    return samples;
}

// Writes samples as little-endian int16 to path.
inline bool Write(const std::string &path, const std::vector<std::int16_t> &samples)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    for (std::int16_t s : samples) {
        const auto u = static_cast<std::uint16_t>(s);
        const unsigned char bytes[2] = {static_cast<unsigned char>(u & 0xff),
                                        static_cast<unsigned char>(u >> 8)};
        std::fwrite(bytes, 1, 2, file);
    }
    return std::fclose(file) == 0;
}

// A temporary directory for sample files, removed with the object.
class Files
{
public:
    bool Valid() const { return dir.isValid(); }

    // Writes samples to a new file in the directory and returns its path.
    std::string Add(const std::vector<std::int16_t> &samples)
    {
        const std::string path = dir.path().toStdString() + "/samples" + std::to_string(next++) + ".raw";
        return Write(path, samples) ? path : std::string();
    }

    std::string Missing() const { return dir.path().toStdString() + "/does-not-exist.raw"; }

private:
    QTemporaryDir dir;
    int next = 0;
};

} // namespace TarnTestSamples
