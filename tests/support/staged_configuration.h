// What a staging restore puts into a system-state staging folder for the
// backup's configuration: conf.dat with the sets' folder items, compressed
// as a backup sends its documents.
#pragma once

#include "platform/drives/drive_map.h"
#include "stores/database/database_file.h"

#include <gtest/gtest.h>
#include <wx/string.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

// zlib-compressed, gzip framing when asked.
inline std::string Deflated(const std::string& text, bool gzip = false)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzip ? 15 + 16 : 15, 8, Z_DEFAULT_STRATEGY),
              Z_OK);
    std::string packed(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    return packed;
}

// Writes folder's conf.dat (folder in Windows form) with the folder items
// of each set id.
inline void WriteStagedConfiguration(const wxString& folder, const std::map<std::int64_t, std::vector<wxString>>& sets)
{
    const wxString plainPath = folder + wxS("\\conf.plain");
    {
        wxSQLite3Database database;
        OpenDatabaseFile(database, plainPath);
        database.ExecuteUpdate("CREATE TABLE fsitems (set_id INTEGER NOT NULL, include INTEGER NOT NULL, "
                               "folder TEXT NOT NULL)");
        for (const auto& [set, folders] : sets)
            for (const wxString& item : folders)
                database.ExecuteUpdate(wxString::Format("INSERT INTO fsitems VALUES (%lld, 1, '%s')",
                                                        static_cast<long long>(set), item));
    }
    std::string plain;
    std::string staged;
    ASSERT_TRUE(ToPosixPath(plainPath.ToStdWstring(), plain));
    ASSERT_TRUE(ToPosixPath((folder + wxS("\\conf.dat")).ToStdWstring(), staged));
    std::ifstream file(plain, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    file.close();
    std::filesystem::remove(plain);
    std::ofstream(staged, std::ios::binary) << Deflated(bytes, true);
}
