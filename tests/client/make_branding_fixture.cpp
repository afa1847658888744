// make_branding_fixture VERSION OUT: writes the branding module of the client
// tests, whose every text names its own id, so a test sees which text and
// which inserts a formatting function chose:
//   templates (result-code texts 1380-1859 but 1556 and 1557)  "t<id>[%1]"
//   report templates 1373 and 1374                             "t<id>[%1|%2|%3]"
//   other texts (units 1152-1177, inserts 1002, 1372, 1556, 1557)  "t<id>"
// and images, colours and the namespace folder's class id:
//   bitmap 100 (3 x 2), bitmap 102 (5 x 4), icon 2000 (32 x 32);
//   redirection of 101 to 102 (2 bytes) and of 100 to 102 with 4 bytes (ignored);
//   colour 1 (4 bytes: blue 0x10, green 0x20, red 0x30), colours 2 and 3 of
//   3 and 5 bytes; class id 55/13003 the bytes 0 to 15.
#include "platform/resources/resource_container.h"
#include "platform/resources/version_resource.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

void PutLittleEndian(std::vector<std::uint8_t>& bytes, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back(std::uint8_t(value >> (8 * i)));
}

// A 24-bit BMP file of one colour.
std::vector<std::uint8_t> Bitmap(int width, int height)
{
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    const int pixelBytes = rowBytes * height;
    std::vector<std::uint8_t> file{'B', 'M'};
    PutLittleEndian(file, 14 + 40 + pixelBytes, 4);
    PutLittleEndian(file, 0, 4);
    PutLittleEndian(file, 14 + 40, 4);
    PutLittleEndian(file, 40, 4);
    PutLittleEndian(file, std::uint32_t(width), 4);
    PutLittleEndian(file, std::uint32_t(height), 4);
    PutLittleEndian(file, 1, 2);
    PutLittleEndian(file, 24, 2);
    for (int i = 0; i < 6; ++i)
        PutLittleEndian(file, 0, 4);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column)
            file.insert(file.end(), {0x40, 0x80, 0xC0});
        file.insert(file.end(), size_t(rowBytes - width * 3), 0);
    }
    return file;
}

std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    std::uint64_t version = 0;
    {
        std::string parts = argv[1];
        for (int shift = 48; shift >= 0; shift -= 16) {
            version |= std::uint64_t(std::strtoul(parts.c_str(), nullptr, 10)) << shift;
            const size_t dot = parts.find('.');
            parts = dot == std::string::npos ? std::string("0") : parts.substr(dot + 1);
        }
    }
    ResourceContainerWriter writer;
    writer.Add(RT_VERSION, 1, BuildVersionResource(version, version));
    std::vector<std::uint8_t> versionBytes;
    PutLittleEndian(versionBytes, version, 8);
    writer.Add(54, 7002, versionBytes);
    writer.Add(53, 6000, {0, 0, 0, 0});
    writer.AddString(1004, L"vantor");
    writer.AddString(1847, L"%1");
    for (unsigned id : {1002u, 1372u, 1556u, 1557u})
        writer.AddString(id, Wide("t" + std::to_string(id)));
    for (unsigned id = 1152; id <= 1177; ++id)
        writer.AddString(id, Wide("t" + std::to_string(id)));
    for (unsigned id : {1373u, 1374u})
        writer.AddString(id, Wide("t" + std::to_string(id) + "[%1|%2|%3]"));
    for (unsigned id = 1380; id < 1860; ++id) {
        if (id != 1556 && id != 1557)
            writer.AddString(id, Wide("t" + std::to_string(id) + "[%1]"));
    }
    for (unsigned id : {1862u, 1863u, 1880u, 1881u, 1892u, 1893u, 1894u, 1895u, 1896u, 1897u, 1898u, 1899u})
        writer.AddString(id, Wide("t" + std::to_string(id) + "[%1]"));
    writer.Add(2, 100, Bitmap(3, 2));
    writer.Add(2, 102, Bitmap(5, 4));
    writer.Add(14, 2000, Bitmap(32, 32));
    writer.Add(52, 10101, {102, 0});
    writer.Add(52, 10100, {102, 0, 0, 0});
    writer.Add(51, 1, {0x10, 0x20, 0x30, 0xFF});
    writer.Add(51, 2, {0x10, 0x20, 0x30});
    writer.Add(51, 3, {0x10, 0x20, 0x30, 0xFF, 0xFF});
    std::vector<std::uint8_t> clsid;
    for (std::uint8_t i = 0; i < 16; ++i)
        clsid.push_back(i);
    writer.Add(55, 13003, clsid);

    const std::vector<std::uint8_t> bytes = writer.Build();
    const std::string path = argv[2];
    {
        std::ofstream out(path + ".tmp", std::ios::binary | std::ios::trunc);
        if (!out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size())))
            return 1;
    }
    using std::filesystem::perms;
    std::error_code error;
    std::filesystem::permissions(path + ".tmp", perms::owner_read | perms::owner_write | perms::group_read |
                                                    perms::others_read, error);
    if (!error)
        std::filesystem::rename(path + ".tmp", path, error);
    if (error) {
        std::cerr << path << ": " << error.message() << "\n";
        return 1;
    }
    return 0;
}
